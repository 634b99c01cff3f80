#pragma once

// A token bucket: a burst of `burst` actions at once, then one more for every `interval`
// that passes. The handler limits how often the page can open outside programs with it.

#include <algorithm>
#include <chrono>

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    RateLimit(int burst, Clock::duration interval) : burst_(burst), interval_(interval) {}

    // Whether an action may happen at `now`; if so, it is counted.
    bool take(Clock::time_point now) {
        if (!started_) {
            started_ = true;
            tokens_ = burst_;
            refilled_ = now;
        } else if (now > refilled_) {
            const auto earned = (now - refilled_) / interval_;
            if (tokens_ + earned >= burst_) {
                tokens_ = burst_;
                refilled_ = now;
            } else {
                // Keep the part of an interval that has not earned a token yet.
                tokens_ += int(earned);
                refilled_ += earned * interval_;
            }
        }
        if (tokens_ == 0) return false;
        --tokens_;
        return true;
    }

private:
    int burst_;
    Clock::duration interval_;
    bool started_ = false;
    int tokens_ = 0;
    Clock::time_point refilled_{};
};
