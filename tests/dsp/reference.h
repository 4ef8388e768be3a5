// Runs tests/dsp/reference.py (numpy/scipy) on signals and reads its answers.
// Requests are gathered and sent in one run, since starting scipy is slow.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/process.h"
#include "support/support.h"

namespace zv::test {

class Reference {
public:
    /// Queues a request; its answer is answers()[the returned index].
    std::size_t add(const std::string& command, std::span<const float> input,
                    const std::vector<std::string>& params) {
        Json request{{"cmd", command}, {"params", params}, {"input", nullptr}};
        if (!input.empty()) {
            const auto path = (dir_ / ("in" + std::to_string(requests_.size()) + ".f32")).string();
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(input.data()),
                      static_cast<std::streamsize>(input.size() * sizeof(float)));
            request["input"] = host_path(path);
        }
        requests_.push_back(std::move(request));
        return requests_.size() - 1;
    }

    /// Runs every queued request once and gives the answers in order.
    const Json& answers() {
        if (!answers_.is_null()) return answers_;
        answers_ = Json::array();
        const auto path = (dir_ / "requests.json").string();
        std::ofstream(path) << requests_.dump();
        const auto r = run_process(
            {reference_python(), (source_dir() / "tests/dsp/reference.py").string(), path});
        Json parsed = Json::parse(r.output, nullptr, false);
        if (!r.started || r.exit_code != 0 || !parsed.is_array() || parsed.size() != requests_.size()) {
            ADD_FAILURE() << "reference.py failed (exit " << r.exit_code << ")";
            return answers_;
        }
        answers_ = std::move(parsed);
        return answers_;
    }

    std::vector<double> signal(std::size_t index) {
        const auto& a = answers();
        return index < a.size() ? a[index].get<std::vector<double>>() : std::vector<double>{};
    }

private:
    ScratchDir dir_;
    Json requests_ = Json::array();
    Json answers_;
};

/// The reference's answer to a single request.
inline std::vector<double> reference_signal(const std::string& command, std::span<const float> input,
                                            const std::vector<std::string>& params) {
    Reference ref;
    return ref.signal(ref.add(command, input, params));
}

/// Seeded Gaussian noise of `n` samples with standard deviation `sigma`.
inline std::vector<float> noise(std::size_t n, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, sigma);
    std::vector<float> x(n);
    for (auto& v : x) v = static_cast<float>(dist(rng));
    return x;
}

/// Largest absolute difference between two signals of the same length.
template <class A, class B>
double max_abs_diff(const A& a, const B& b) {
    EXPECT_EQ(a.size(), b.size());
    double d = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        d = std::max(d, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    }
    return d;
}

}  // namespace zv::test
