// The gain envelope that the look-ahead stages share: a value per sample that
// never exceeds that sample's limit, glides toward each coming limit over the
// look-ahead instead of stepping, and recovers by a rule of the caller's.
//
// For each sample j: held[j] = min(the smallest limit in j .. j + reach - 1,
// recover(held[j - 1])); the envelope at j is the mean of held over
// j - glide + 1 .. j. Every held value in that mean covers sample j in its
// window (reach >= glide), so the envelope at j is at most limit[j], and it
// has reached a coming limit reach - glide samples before that limit.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace zv {

template <class Recover>
class LookaheadEnvelope {
public:
    /// `start` is the value before the first sample (the resting value);
    /// `reach` is raised to `glide` when it is shorter.
    LookaheadEnvelope(std::size_t glide, std::size_t reach, double start, Recover recover)
        : glide_(glide > 0 ? glide : 1),
          reach_(reach > glide_ ? reach : glide_),
          held_(start),
          recent_(glide_, start),
          recover_(recover) {
        sum_ = start * static_cast<double>(glide_);
    }

    /// How many samples after a sample its envelope comes out.
    std::size_t delay() const { return reach_ - 1; }

    /// Takes the limit of the next sample; gives the envelope of the sample
    /// delay() places earlier.
    double add(double limit) {
        // The smallest limit in the window ending here (a rising queue).
        while (!window_.empty() && window_.back().second >= limit) window_.pop_back();
        window_.emplace_back(count_, limit);
        if (window_.front().first + reach_ <= count_) window_.pop_front();
        ++count_;
        const double recovered = recover_(held_);
        held_ = window_.front().second < recovered ? window_.front().second : recovered;
        // The mean of the last `glide` held values, summed afresh once
        // per turn so that rounding does not drift over hours.
        sum_ += held_ - recent_[next_];
        recent_[next_] = held_;
        if (++next_ == glide_) {
            next_ = 0;
            sum_ = 0.0;
            for (double v : recent_) sum_ += v;
        }
        return sum_ / static_cast<double>(glide_);
    }

private:
    std::size_t glide_;
    std::size_t reach_;
    double held_;
    std::deque<std::pair<std::size_t, double>> window_;
    std::size_t count_ = 0;
    std::vector<double> recent_;
    std::size_t next_ = 0;
    double sum_ = 0.0;
    Recover recover_;
};

}  // namespace zv
