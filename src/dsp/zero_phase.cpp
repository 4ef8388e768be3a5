#include "dsp/zero_phase.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zv {

namespace {

// Two doubles at a time (SSE2 on every x86-64, NEON on ARM).
typedef double Pair __attribute__((vector_size(16)));

template <std::size_t L>
using Lanes = std::conditional_t<L == 1, double, Pair>;

template <std::size_t L>
double lane(const Lanes<L>& v, std::size_t l) {
    if constexpr (L == 1) {
        return v;
    } else {
        return v[l];
    }
}

template <std::size_t L>
Lanes<L> splat(double v) {
    if constexpr (L == 1) {
        return v;
    } else {
        return Pair{v, v};
    }
}

// L cascades of N sections each (transposed direct form II), run side by
// side in the L lanes of a vector with their states. N fixed at compile time
// lets the compiler keep coefficients and states in registers.
template <std::size_t N, std::size_t L>
struct Sections {
    using V = Lanes<L>;
    static constexpr std::size_t lanes = L;
    static constexpr std::size_t delay = 0;
    std::array<std::size_t, L> members;  // which cascades of the bank
    std::array<V, N> b0, b1, b2, a1, a2, zi0, zi1, z0, z1;

    Sections(std::span<const SosCascade> bank, std::array<std::size_t, L> which) : members(which) {
        for (std::size_t l = 0; l < L; ++l) {
            const SosCascade& sos = bank[which[l]];
            const auto zi = sos_steady_state(sos);
            for (std::size_t s = 0; s < N; ++s) {
                set(b0[s], l, sos[s].b[0]);
                set(b1[s], l, sos[s].b[1]);
                set(b2[s], l, sos[s].b[2]);
                set(a1[s], l, sos[s].a[1]);
                set(a2[s], l, sos[s].a[2]);
                set(zi0[s], l, zi[s][0]);
                set(zi1[s], l, zi[s][1]);
            }
        }
    }
    static void set(V& v, std::size_t l, double value) {
        if constexpr (L == 1) {
            v = value;
        } else {
            v[l] = value;
        }
    }
    void start(V first) {
        for (std::size_t s = 0; s < N; ++s) {
            z0[s] = zi0[s] * first;
            z1[s] = zi1[s] * first;
        }
    }
    V step(V v) {
        for (std::size_t s = 0; s < N; ++s) {
            const V y = b0[s] * v + z0[s];
            z0[s] = (b1[s] * v + z1[s]) - a1[s] * y;
            z1[s] = b2[s] * v - a2[s] * y;
            v = y;
        }
        return v;
    }
};

// One cascade of any number of sections.
struct AnySections {
    using V = double;
    static constexpr std::size_t lanes = 1;
    static constexpr std::size_t delay = 0;
    std::array<std::size_t, 1> members;
    SosCascade sos;
    std::vector<std::array<double, 2>> zi, z;

    AnySections(std::span<const SosCascade> bank, std::array<std::size_t, 1> which)
        : members(which), sos(bank[which[0]]), zi(sos_steady_state(sos)), z(zi.size()) {}
    void start(double first) {
        for (std::size_t s = 0; s < z.size(); ++s) z[s] = {zi[s][0] * first, zi[s][1] * first};
    }
    double step(double v) {
        for (std::size_t s = 0; s < sos.size(); ++s) {
            const double y = sos[s].b[0] * v + z[s][0];
            z[s][0] = (sos[s].b[1] * v + z[s][1]) - sos[s].a[1] * y;
            z[s][1] = sos[s].b[2] * v - sos[s].a[2] * y;
            v = y;
        }
        return v;
    }
};

// One cascade of four sections whose two halves run in the two lanes, one
// sample apart: at each step the first half takes the new input while the
// second half takes what the first half gave one step earlier. The result is
// the cascade's exact arithmetic, delayed by one sample (delay = 1): a step
// fed the input of position p + 1 gives the output of position p.
struct SkewedFour {
    using V = double;
    static constexpr std::size_t lanes = 1;
    static constexpr std::size_t delay = 1;
    std::array<std::size_t, 1> members;
    Sections<2, 2> halves;
    double carry = 0.0;  // the first half's latest output
    double first_gain = 1.0;  // DC gain of the first half

    SkewedFour(std::span<const SosCascade> bank, std::array<std::size_t, 1> which)
        : members(which), halves(halves_of(bank[which[0]])) {
        const SosCascade& sos = bank[which[0]];
        for (std::size_t s = 0; s < 2; ++s) {
            first_gain *= (sos[s].b[0] + sos[s].b[1] + sos[s].b[2]) / (sos[s].a[0] + sos[s].a[1] + sos[s].a[2]);
        }
    }
    // The two halves as two cascades of two sections, with the steady
    // states of the whole cascade.
    static Sections<2, 2> halves_of(const SosCascade& sos) {
        const SosCascade parts[] = {{sos[0], sos[1]}, {sos[2], sos[3]}};
        Sections<2, 2> h(parts, {0, 1});
        const auto zi = sos_steady_state(sos);
        for (std::size_t s = 0; s < 2; ++s) {
            h.zi0[s] = Pair{zi[s][0], zi[2 + s][0]};
            h.zi1[s] = Pair{zi[s][1], zi[2 + s][1]};
        }
        return h;
    }
    // The steady state for a constant input `first`; the first step then
    // gives the second half's steady output and leaves it unchanged.
    void start(double first) {
        halves.start(Pair{first, first});
        carry = first * first_gain;
    }
    double step(double v) {
        const Pair y = halves.step(Pair{v, carry});
        carry = y[0];
        return y[1];
    }
};

void check_length(std::size_t n, std::size_t edge) {
    if (n <= edge) {
        throw std::invalid_argument("The length of the input vector x must be greater than padlen, which is " +
                                    std::to_string(edge) + ".");
    }
}

template <class F, std::size_t... G>
void each_index(F&& f, std::index_sequence<G...>) {
    (f(std::integral_constant<std::size_t, G>{}), ...);
}

// The sweeps of sosfiltfilt_mix for a fixed tuple of groups of cascades (the
// cascades of a group have the same number of sections and run in lanes).
// Outside the channel each group runs on its own, since its edge length is
// its own; inside, all run in one loop. Every cascade's forward result has a
// slot: slot 0 is the channel itself, the others lie in `scratch`. A group
// with a delay is fed one position ahead (and primed with its first input).
// The backward sweep stops at the channel's first sample, since what lies
// before it is dropped anyway.
template <class... G>
void mix(std::tuple<G...>& groups, std::span<const SosCascade> bank, std::span<const double> weights, float* x,
         std::size_t n, std::size_t stride, std::vector<float>& scratch) {
    constexpr auto all = std::make_index_sequence<sizeof...(G)>{};
    constexpr std::size_t slots = (G::lanes + ...);
    constexpr std::array<std::size_t, sizeof...(G)> first_slot = [] {
        std::array<std::size_t, sizeof...(G)> at{};
        std::size_t next = 0, g = 0;
        ((at[g++] = next, next += G::lanes), ...);
        return at;
    }();
    std::array<std::size_t, sizeof...(G)> edge{};
    each_index([&](auto g) { edge[g] = zero_phase_edge(bank[std::get<g>(groups).members[0]]); }, all);
    const std::size_t widest = *std::max_element(edge.begin(), edge.end());
    check_length(n, widest);

    // The samples the odd extensions reflect, saved before the forward sweep
    // overwrites the channel. Positions run from -widest to n + widest - 1.
    std::vector<double> head(widest + 1), tail(widest + 1);
    for (std::size_t m = 0; m <= widest; ++m) {
        head[m] = x[m * stride];
        tail[m] = x[(n - 1 - m) * stride];
    }
    const auto N = static_cast<std::ptrdiff_t>(n);
    auto outside = [&](std::ptrdiff_t p) {  // the extension at position p
        return p < 0 ? 2.0 * head[0] - head[static_cast<std::size_t>(-p)]
                     : 2.0 * tail[0] - tail[static_cast<std::size_t>(p - N + 1)];
    };
    auto group_of = [&](auto g) -> auto& { return std::get<decltype(g)::value>(groups); };

    // Forward: the extension before the channel, the channel, the extension
    // after it (whose results start the backward sweep). Positions beyond
    // the extension feed a delayed group's last step, whose input is unused.
    each_index([&](auto g) {
        auto& c = group_of(g);
        using C = std::decay_t<decltype(c)>;
        const auto e = static_cast<std::ptrdiff_t>(edge[g]);
        c.start(splat<C::lanes>(outside(-e)));
        if constexpr (C::delay == 1) c.step(splat<C::lanes>(outside(-e)));
        for (std::ptrdiff_t p = -e; p < 0; ++p) {
            const std::ptrdiff_t q = p + static_cast<std::ptrdiff_t>(C::delay);
            c.step(splat<C::lanes>(q < 0 ? outside(q) : static_cast<double>(x[0])));
        }
    }, all);
    scratch.resize((slots - 1) * n);
    for (std::size_t j = 0; j < n; ++j) {
        const double here = x[j * stride];
        const double next = j + 1 < n ? static_cast<double>(x[(j + 1) * stride]) : outside(N);
        float* keep = scratch.data() + j * (slots - 1);  // keep[s - 1] for slot s >= 1
        each_index([&](auto g) {
            auto& c = group_of(g);
            using C = std::decay_t<decltype(c)>;
            const auto y = c.step(splat<C::lanes>(C::delay == 1 ? next : here));
            for (std::size_t l = 0; l < C::lanes; ++l) {
                const std::size_t slot = first_slot[g] + l;
                const float out = static_cast<float>(lane<C::lanes>(y, l));
                if (slot == 0) {
                    x[j * stride] = out;
                } else {
                    keep[slot - 1] = out;
                }
            }
        }, all);
    }
    std::array<std::vector<float>, sizeof...(G)> ends;  // lanes interleaved
    each_index([&](auto g) {
        auto& c = group_of(g);
        using C = std::decay_t<decltype(c)>;
        const auto e = static_cast<std::ptrdiff_t>(edge[g]);
        ends[g].resize(edge[g] * C::lanes);
        for (std::ptrdiff_t p = N; p < N + e; ++p) {
            const std::ptrdiff_t q = p + static_cast<std::ptrdiff_t>(C::delay);
            const auto y = c.step(splat<C::lanes>(q < N + e ? outside(q) : 0.0));
            for (std::size_t l = 0; l < C::lanes; ++l) {
                ends[g][static_cast<std::size_t>(p - N) * C::lanes + l] = static_cast<float>(lane<C::lanes>(y, l));
            }
        }
    }, all);

    // Backward: each group from its own end through the extension, then all
    // together through the channel, summing into it.
    auto gather = [](const float* values, auto lanes) {
        constexpr std::size_t L = decltype(lanes)::value;
        Lanes<L> v{};
        for (std::size_t l = 0; l < L; ++l) {
            if constexpr (L == 1) {
                v = values[l];
            } else {
                v[l] = values[l];
            }
        }
        return v;
    };
    // The forward result of group g's cascades at position p (p >= 0).
    auto forward_at = [&](auto g, std::ptrdiff_t p) {
        using C = std::decay_t<decltype(group_of(g))>;
        constexpr std::integral_constant<std::size_t, C::lanes> lanes{};
        if (p >= N) return gather(ends[g].data() + static_cast<std::size_t>(p - N) * C::lanes, lanes);
        std::array<float, C::lanes> v;
        const auto j = static_cast<std::size_t>(p);
        for (std::size_t l = 0; l < C::lanes; ++l) {
            const std::size_t slot = first_slot[g] + l;
            v[l] = slot == 0 ? x[j * stride] : scratch[j * (slots - 1) + slot - 1];
        }
        return gather(v.data(), lanes);
    };
    each_index([&](auto g) {
        auto& c = group_of(g);
        using C = std::decay_t<decltype(c)>;
        const auto e = static_cast<std::ptrdiff_t>(edge[g]);
        c.start(forward_at(g, N + e - 1));
        if constexpr (C::delay == 1) c.step(forward_at(g, N + e - 1));
        for (std::ptrdiff_t p = N + e - 1; p >= N; --p) c.step(forward_at(g, p - static_cast<std::ptrdiff_t>(C::delay)));
    }, all);
    std::array<double, slots> w{};
    each_index([&](auto g) {
        const auto& c = group_of(g);
        for (std::size_t l = 0; l < c.lanes; ++l) w[first_slot[g] + l] = weights[c.members[l]];
    }, all);
    std::array<float, slots> here{}, next{};  // forward results at j and j - 1
    for (std::size_t s = 0; s < slots; ++s) {
        next[s] = s == 0 ? x[(n - 1) * stride] : scratch[(n - 1) * (slots - 1) + s - 1];
    }
    for (std::size_t j = n; j-- > 0;) {
        here = next;
        if (j > 0) {
            const float* keep = scratch.data() + (j - 1) * (slots - 1);
            next[0] = x[(j - 1) * stride];
            for (std::size_t s = 1; s < slots; ++s) next[s] = keep[s - 1];
        }
        double sum = 0.0;
        each_index([&](auto g) {
            auto& c = group_of(g);
            using C = std::decay_t<decltype(c)>;
            constexpr std::integral_constant<std::size_t, C::lanes> lanes{};
            const float* in = (C::delay == 1 ? next : here).data() + first_slot[g];
            const auto y = c.step(gather(in, lanes));
            for (std::size_t l = 0; l < C::lanes; ++l) sum += w[first_slot[g] + l] * lane<C::lanes>(y, l);
        }, all);
        x[j * stride] = static_cast<float>(sum);
    }
}

}  // namespace

std::size_t zero_phase_edge(const SosCascade& sos) { return 3 * (2 * sos.size() + 1); }

std::size_t zero_phase_margin(const SosCascade& sos, double tolerance) {
    double radius = 0.0;  // of the slowest pole
    for (const Biquad& s : sos) {
        // Poles: the roots of z^2 + a1 z + a2.
        const double a1 = s.a[1] / s.a[0];
        const double a2 = s.a[2] / s.a[0];
        const double disc = a1 * a1 - 4.0 * a2;
        const double r = disc < 0.0 ? std::sqrt(a2)
                                    : std::max(std::abs(-a1 + std::sqrt(disc)), std::abs(-a1 - std::sqrt(disc))) / 2.0;
        radius = std::max(radius, r);
    }
    if (!(radius < 1.0)) throw std::invalid_argument("the filter is not stable");
    const double settle = radius > 0.0 ? std::ceil(std::log(tolerance) / std::log(radius)) : 1.0;
    return static_cast<std::size_t>(settle) + zero_phase_edge(sos);
}

std::vector<std::array<double, 2>> sos_steady_state(const SosCascade& sos) {
    std::vector<std::array<double, 2>> zi(sos.size());
    double scale = 1.0;
    for (std::size_t i = 0; i < sos.size(); ++i) {
        const auto& b = sos[i].b;
        const auto& a = sos[i].a;
        // With input 1 held, the output settles at the DC gain h and the
        // states at the values that keep it there.
        const double h = (b[0] + b[1] + b[2]) / (a[0] + a[1] + a[2]);
        zi[i] = {scale * (b[1] + b[2] - (a[1] + a[2]) * h), scale * (b[2] - a[2] * h)};
        scale *= h;
    }
    return zi;
}

std::vector<double> sosfiltfilt(const SosCascade& sos, std::span<const double> x) {
    const std::size_t n = x.size();
    const std::size_t edge = zero_phase_edge(sos);
    check_length(n, edge);
    std::vector<double> ext(n + 2 * edge);
    for (std::size_t m = 1; m <= edge; ++m) {
        ext[edge - m] = 2.0 * x[0] - x[m];
        ext[n + edge - 1 + m] = 2.0 * x[n - 1] - x[n - 1 - m];
    }
    std::copy(x.begin(), x.end(), ext.begin() + static_cast<std::ptrdiff_t>(edge));

    const SosCascade one[] = {sos};
    AnySections c(one, {0});
    c.start(ext.front());
    for (auto& v : ext) v = c.step(v);
    c.start(ext.back());
    for (std::size_t i = ext.size(); i-- > 0;) ext[i] = c.step(ext[i]);
    return {ext.begin() + static_cast<std::ptrdiff_t>(edge), ext.end() - static_cast<std::ptrdiff_t>(edge)};
}

void sosfiltfilt_mix(std::span<const SosCascade> bank, std::span<const double> weights, float* x, std::size_t n,
                     std::size_t stride, std::vector<float>& scratch) {
    if (bank.empty() || weights.size() != bank.size()) {
        throw std::invalid_argument("a filter bank needs one weight per cascade");
    }
    auto sections = [&](std::size_t k) { return bank.size() > k ? bank[k].size() : 0; };
    if (bank.size() == 3 && sections(0) == 2 && sections(1) == 4 && sections(2) == 2) {
        // The equaliser's bank: low-pass and high-pass side by side in two
        // lanes, the band-pass's two halves in two more.
        std::tuple<Sections<2, 2>, SkewedFour> groups{Sections<2, 2>(bank, {0, 2}), SkewedFour(bank, {1})};
        return mix(groups, bank, weights, x, n, stride, scratch);
    }
    if (bank.size() == 1 && sections(0) == 2) {
        std::tuple<Sections<2, 1>> groups{Sections<2, 1>(bank, {0})};
        return mix(groups, bank, weights, x, n, stride, scratch);
    }
    if (bank.size() == 1 && sections(0) == 4) {
        std::tuple<Sections<4, 1>> groups{Sections<4, 1>(bank, {0})};
        return mix(groups, bank, weights, x, n, stride, scratch);
    }
    // Any other bank: one cascade at a time, summed.
    std::vector<float> sum(n, 0.0f), one(n), unused;
    for (std::size_t k = 0; k < bank.size(); ++k) {
        for (std::size_t j = 0; j < n; ++j) one[j] = x[j * stride];
        std::tuple<AnySections> groups{AnySections(bank, {k})};
        mix(groups, bank, weights, one.data(), n, 1, unused);
        for (std::size_t j = 0; j < n; ++j) sum[j] += one[j];
    }
    for (std::size_t j = 0; j < n; ++j) x[j * stride] = sum[j];
}

}  // namespace zv
