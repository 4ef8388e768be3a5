#include "dsp/zero_phase.h"

#include <stdexcept>
#include <string>

namespace zv {

namespace {

// Runs one sample through the cascade (transposed direct form II).
template <std::size_t N>
struct Cascade {
    std::array<Biquad, N> s;
    std::array<std::array<double, 2>, N> z;

    double step(double v) {
        for (std::size_t i = 0; i < N; ++i) {
            const double y = s[i].b[0] * v + z[i][0];
            z[i][0] = s[i].b[1] * v - s[i].a[1] * y + z[i][1];
            z[i][1] = s[i].b[2] * v - s[i].a[2] * y;
            v = y;
        }
        return v;
    }
};

struct DynamicCascade {
    std::vector<Biquad> s;
    std::vector<std::array<double, 2>> z;

    double step(double v) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double y = s[i].b[0] * v + z[i][0];
            z[i][0] = s[i].b[1] * v - s[i].a[1] * y + z[i][1];
            z[i][1] = s[i].b[2] * v - s[i].a[2] * y;
            v = y;
        }
        return v;
    }
};

template <class C>
void start(C& c, const std::vector<std::array<double, 2>>& zi, double first) {
    for (std::size_t i = 0; i < zi.size(); ++i) c.z[i] = {zi[i][0] * first, zi[i][1] * first};
}

// Forward pass over the odd extension of x into `fwd`, then the backward pass
// whose samples inside the original range go to `emit(index, value)`.
template <class C, class Input, class Store, class Emit>
void run_filtfilt(C& c, const std::vector<std::array<double, 2>>& zi, std::size_t n, std::size_t edge,
                  Input x, std::vector<Store>& fwd, Emit emit) {
    const std::size_t total = n + 2 * edge;
    fwd.resize(total);
    const double x0 = x(0);
    const double xl = x(n - 1);
    auto ext = [&](std::size_t i) {
        if (i < edge) return 2.0 * x0 - x(edge - i);
        if (i < n + edge) return x(i - edge);
        return 2.0 * xl - x(2 * n + edge - 2 - i);
    };
    start(c, zi, ext(0));
    for (std::size_t i = 0; i < total; ++i) fwd[i] = static_cast<Store>(c.step(ext(i)));

    start(c, zi, static_cast<double>(fwd[total - 1]));
    for (std::size_t i = total; i-- > 0;) {
        const double y = c.step(static_cast<double>(fwd[i]));
        if (i >= edge && i < n + edge) emit(i - edge, y);
    }
}

template <class Input, class Store, class Emit>
void filtfilt(const SosCascade& sos, std::size_t n, Input x, std::vector<Store>& fwd, Emit emit) {
    const std::size_t edge = zero_phase_edge(sos);
    if (n <= edge) {
        throw std::invalid_argument("The length of the input vector x must be greater than padlen, which is " +
                                    std::to_string(edge) + ".");
    }
    const auto zi = sos_steady_state(sos);
    // Fixed-size cascades for the equaliser's two shapes let the compiler
    // keep every state in registers.
    if (sos.size() == 2) {
        Cascade<2> c{{sos[0], sos[1]}, {}};
        run_filtfilt(c, zi, n, edge, x, fwd, emit);
    } else if (sos.size() == 4) {
        Cascade<4> c{{sos[0], sos[1], sos[2], sos[3]}, {}};
        run_filtfilt(c, zi, n, edge, x, fwd, emit);
    } else {
        DynamicCascade c{sos, std::vector<std::array<double, 2>>(sos.size())};
        run_filtfilt(c, zi, n, edge, x, fwd, emit);
    }
}

}  // namespace

std::size_t zero_phase_edge(const SosCascade& sos) { return 3 * (2 * sos.size() + 1); }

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
    std::vector<double> out(x.size());
    std::vector<double> fwd;
    filtfilt(
        sos, x.size(), [&](std::size_t i) { return x[i]; }, fwd,
        [&](std::size_t i, double y) { out[i] = y; });
    return out;
}

void sosfiltfilt_add(const SosCascade& sos, const float* x, std::size_t n, std::size_t stride,
                     double gain, std::span<float> acc, std::vector<float>& scratch) {
    filtfilt(
        sos, n, [&](std::size_t i) { return static_cast<double>(x[i * stride]); }, scratch,
        [&](std::size_t i, double y) { acc[i] = static_cast<float>(acc[i] + gain * y); });
}

}  // namespace zv
