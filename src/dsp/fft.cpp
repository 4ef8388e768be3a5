/*
 * Pairs a forward and an inverse FFTW plan with the two buffers they are bound to, so a caller
 * fills one buffer, executes and reads the other. The smart pointers' deleters return buffers and
 * plans to FFTW, and making or destroying a plan passes through one shared mutex, while execution
 * takes no lock.
 */
#include "dsp/fft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <numbers>

namespace zv {

namespace {
std::mutex& planner_lock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

void RealFft::FreeBuffer::operator()(void* p) const { fftwf_free(p); }

void RealFft::DestroyPlan::operator()(fftwf_plan p) const {
    std::lock_guard guard(planner_lock());
    fftwf_destroy_plan(p);
}

// bins() reads n_, which is already set here because it is declared before the buffers.
RealFft::RealFft(std::size_t n)
    : n_(n),
      time_(static_cast<float*>(fftwf_malloc(sizeof(float) * n))),
      spectrum_(reinterpret_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * bins()))) {
    if (!time_ || !spectrum_) throw std::bad_alloc();
    auto* spec = reinterpret_cast<fftwf_complex*>(spectrum_.get());
    {
        std::lock_guard guard(planner_lock());
        forward_.reset(fftwf_plan_dft_r2c_1d(static_cast<int>(n), time_.get(), spec, FFTW_ESTIMATE));
        inverse_.reset(fftwf_plan_dft_c2r_1d(static_cast<int>(n), spec, time_.get(), FFTW_ESTIMATE));
    }
    if (!forward_ || !inverse_)
        throw std::runtime_error("FFTW could not plan a transform of length " + std::to_string(n));
}

void RealFft::forward() { fftwf_execute(forward_.get()); }
void RealFft::inverse() { fftwf_execute(inverse_.get()); }
std::vector<float> hann_window(std::size_t n) {
    // The formula would divide zero by zero for n = 1. For n = 5 it gives 0, 0.5, 1, 0.5, 0.
    if (n == 1) return {1.0f};
    std::vector<float> w(n);
    for (std::size_t k = 0; k < n; ++k) {
        w[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / static_cast<double>(n - 1)));
    }
    return w;
}

}  // namespace zv
