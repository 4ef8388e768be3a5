// Real FFTs of one fixed length through FFTW, and the analysis window of the
// spectral denoisers.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

typedef struct fftwf_plan_s* fftwf_plan;

namespace zv {

/// A forward and an inverse real FFT of length n with their own buffers. The
/// plans are made and destroyed under a process-wide lock, since FFTW's
/// planner is not thread-safe; executing them is, so each thread may run its
/// own RealFft at the same time.
class RealFft {
public:
    explicit RealFft(std::size_t n);

    std::size_t size() const { return n_; }
    std::size_t bins() const { return n_ / 2 + 1; }
    /// The n time samples: the input of forward(), the output of inverse().
    float* time() { return time_.get(); }
    /// The n/2 + 1 bins: the output of forward(), the input of inverse().
    std::complex<float>* spectrum() { return spectrum_.get(); }

    void forward();
    /// Unnormalised: the result is n times the original signal. Overwrites
    /// the spectrum.
    void inverse();

private:
    struct FreeBuffer {
        void operator()(void* p) const;
    };
    struct DestroyPlan {
        void operator()(fftwf_plan p) const;
    };
    using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, DestroyPlan>;

    std::size_t n_;
    std::unique_ptr<float, FreeBuffer> time_;
    std::unique_ptr<std::complex<float>, FreeBuffer> spectrum_;
    // Declared after the buffers, so destroyed before them.
    Plan forward_;
    Plan inverse_;
};

/// The symmetric Hann window: w[k] = 0.5 - 0.5 cos(2 pi k / (n - 1)); both
/// end values are 0. A window of length 1 is {1}.
std::vector<float> hann_window(std::size_t n);

}  // namespace zv
