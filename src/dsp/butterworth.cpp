#include "dsp/butterworth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace zv {

namespace {

using Complex = std::complex<double>;
using Roots = std::vector<Complex>;

struct Zpk {
    Roots z;
    Roots p;
    double k = 1.0;
};

// Normalised analog Butterworth low-pass: poles evenly spaced on the left half
// of the unit circle, no zeros.
Zpk analog_prototype(int order) {
    Zpk f;
    for (int m = -order + 1; m < order; m += 2) {
        f.p.push_back(-std::exp(Complex(0.0, std::numbers::pi * m / (2.0 * order))));
    }
    return f;
}

Complex product(const Roots& r, Complex offset, double sign) {
    Complex prod(1.0, 0.0);
    for (const auto& v : r) prod *= offset + sign * v;
    return prod;
}

void to_lowpass(Zpk& f, double wo) {
    const auto degree = static_cast<int>(f.p.size() - f.z.size());
    for (auto& v : f.z) v *= wo;
    for (auto& v : f.p) v *= wo;
    f.k *= std::pow(wo, degree);
}

void to_highpass(Zpk& f, double wo) {
    const auto degree = f.p.size() - f.z.size();
    const Complex gain = product(f.z, 0.0, -1.0) / product(f.p, 0.0, -1.0);
    for (auto& v : f.z) v = wo / v;
    for (auto& v : f.p) v = wo / v;
    f.z.insert(f.z.end(), degree, Complex(0.0, 0.0));
    f.k *= gain.real();
}

void to_bandpass(Zpk& f, double wo, double bw) {
    const auto degree = f.p.size() - f.z.size();
    auto transform = [&](const Roots& r) {
        Roots out;
        out.reserve(2 * r.size());
        for (const auto& v : r) out.push_back(v * (bw / 2) + std::sqrt(v * v * (bw * bw / 4) - wo * wo));
        for (const auto& v : r) out.push_back(v * (bw / 2) - std::sqrt(v * v * (bw * bw / 4) - wo * wo));
        return out;
    };
    f.z = transform(f.z);
    f.p = transform(f.p);
    f.z.insert(f.z.end(), degree, Complex(0.0, 0.0));
    f.k *= std::pow(bw, static_cast<double>(degree));
}

// Bilinear transform with the sampling frequency 2 that the edges are
// normalised to (so s = 4 (z - 1) / (z + 1)).
void bilinear(Zpk& f) {
    constexpr double fs2 = 4.0;
    const auto degree = f.p.size() - f.z.size();
    const Complex gain = product(f.z, fs2, -1.0) / product(f.p, fs2, -1.0);
    for (auto& v : f.z) v = (fs2 + v) / (fs2 - v);
    for (auto& v : f.p) v = (fs2 + v) / (fs2 - v);
    f.z.insert(f.z.end(), degree, Complex(-1.0, 0.0));
    f.k *= gain.real();
}

bool is_real(Complex v) { return v.imag() == 0.0; }

// Keeps one root of each conjugate pair (the one with positive imaginary part)
// followed by the real roots, as exact values.
Roots conjugate_halves(const Roots& r) {
    Roots upper;
    Roots real;
    for (const auto& v : r) {
        const double tol = 100 * std::numeric_limits<double>::epsilon() * std::abs(v);
        if (std::abs(v.imag()) <= tol) {
            real.emplace_back(v.real(), 0.0);
        } else if (v.imag() > 0) {
            upper.push_back(v);
        }
    }
    auto by_real = [](Complex a, Complex b) {
        return a.real() != b.real() ? a.real() < b.real() : std::abs(a.imag()) < std::abs(b.imag());
    };
    std::stable_sort(upper.begin(), upper.end(), by_real);
    std::stable_sort(real.begin(), real.end(), by_real);
    upper.insert(upper.end(), real.begin(), real.end());
    return upper;
}

// The pole nearest to the unit circle: its section goes last.
std::size_t worst_pole(const Roots& p) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (std::abs(1.0 - std::abs(p[i])) < std::abs(1.0 - std::abs(p[best]))) best = i;
    }
    return best;
}

// The root of `from` nearest to `to` among the real ones (or among all).
std::size_t nearest(const Roots& from, Complex to, bool real_only) {
    std::size_t best = from.size();
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (real_only && !is_real(from[i])) continue;
        if (best == from.size() || std::abs(from[i] - to) < std::abs(from[best] - to)) best = i;
    }
    if (best == from.size()) throw std::logic_error("no zero left to pair with a pole");
    return best;
}

Complex take(Roots& r, std::size_t i) {
    Complex v = r[i];
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
    return v;
}

// Section with up to two zeros and two poles; a missing root counts as 0.
Biquad section(Complex z1, Complex z2, Complex p1, Complex p2) {
    Biquad s;
    s.b = {1.0, -(z1 + z2).real(), (z1 * z2).real()};
    s.a = {1.0, -(p1 + p2).real(), (p1 * p2).real()};
    return s;
}

// Pairs each pole (and its conjugate) with the nearest zeros, starting from
// the pole closest to the unit circle, which ends up in the last section.
SosCascade to_sections(Zpk f) {
    if (f.p.size() < f.z.size()) f.p.insert(f.p.end(), f.z.size() - f.p.size(), Complex(0.0, 0.0));
    if (f.z.size() < f.p.size()) f.z.insert(f.z.end(), f.p.size() - f.z.size(), Complex(0.0, 0.0));
    const std::size_t n_sections = (f.p.size() + 1) / 2;
    if (f.p.size() % 2 == 1) {
        f.p.emplace_back(0.0, 0.0);
        f.z.emplace_back(0.0, 0.0);
    }
    Roots z = conjugate_halves(f.z);
    Roots p = conjugate_halves(f.p);

    SosCascade sos(n_sections);
    for (std::size_t si = n_sections; si-- > 0;) {
        const Complex p1 = take(p, worst_pole(p));
        const auto reals_left = std::count_if(p.begin(), p.end(), is_real);
        if (is_real(p1) && reals_left == 0) {
            // The last real pole: a first-order section (padded at the origin).
            const Complex z1 = take(z, nearest(z, p1, true));
            sos[si] = section(z1, 0.0, p1, 0.0);
            continue;
        }
        Complex p2 = std::conj(p1);
        if (is_real(p1)) {
            Roots real_poles;
            std::vector<std::size_t> index;
            for (std::size_t i = 0; i < p.size(); ++i) {
                if (is_real(p[i])) {
                    real_poles.push_back(p[i]);
                    index.push_back(i);
                }
            }
            p2 = take(p, index[worst_pole(real_poles)]);
        }
        const Complex z1 = take(z, nearest(z, p1, false));
        if (!is_real(z1)) {
            sos[si] = section(z1, std::conj(z1), p1, p2);
        } else {
            const Complex z2 = take(z, nearest(z, p1, true));
            sos[si] = section(z1, z2, p1, p2);
        }
    }
    for (auto& c : sos[0].b) c *= f.k;
    return sos;
}

void check_edge(double wn) {
    if (!(wn > 0.0 && wn < 1.0)) {
        throw std::invalid_argument("Digital filter critical frequencies must be 0 < Wn < 1 (got " +
                                    std::to_string(wn) + ")");
    }
}

// Pre-warps a normalised edge (1.0 = Nyquist) for the bilinear transform.
double prewarp(double wn) { return 4.0 * std::tan(std::numbers::pi * wn / 2.0); }

}  // namespace

std::optional<SosCascade> _design_band_sos(double sr, const BandEdges& band, int order) {
    if (!band.low && !band.high) return std::nullopt;
    if (order < 1) throw std::invalid_argument("filter order must be at least 1");
    const double nyquist = 0.5 * sr;
    Zpk f = analog_prototype(order);
    if (band.low && band.high) {
        const double lo = *band.low / nyquist;
        const double hi = *band.high / nyquist;
        check_edge(lo);
        check_edge(hi);
        if (!(lo < hi)) throw std::invalid_argument("the low band edge must lie below the high edge");
        const double w_lo = prewarp(lo);
        const double w_hi = prewarp(hi);
        to_bandpass(f, std::sqrt(w_lo * w_hi), w_hi - w_lo);
    } else if (band.high) {
        const double hi = *band.high / nyquist;
        check_edge(hi);
        to_lowpass(f, prewarp(hi));
    } else {
        const double lo = *band.low / nyquist;
        check_edge(lo);
        to_highpass(f, prewarp(lo));
    }
    bilinear(f);
    return to_sections(std::move(f));
}

}  // namespace zv
