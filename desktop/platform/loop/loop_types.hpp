#pragma once

// What the window shell delivers besides posted events, and what the handler tells it
// to do next. Free of GTK so that plain code (and its tests) can use it.

#include <chrono>
#include <cstdint>

namespace shell {

using WindowId = std::uint64_t;
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the same clock GLib's ready times use

struct Activation {};
struct CloseRequested {
    WindowId window;
};
struct Reopen {};
struct Wake {};  // a deadline passed with nothing else to deliver

class ControlFlow {
public:
    enum class Kind { wait, wait_until, exit };

    static ControlFlow wait() { return ControlFlow(Kind::wait, {}, 0); }
    static ControlFlow wait_until(Clock::time_point when) { return ControlFlow(Kind::wait_until, when, 0); }
    static ControlFlow exit(int code) { return ControlFlow(Kind::exit, {}, code); }

    Kind kind() const { return kind_; }
    Clock::time_point deadline() const { return deadline_; }
    int exit_code() const { return exit_code_; }

    friend bool operator==(const ControlFlow&, const ControlFlow&) = default;

private:
    ControlFlow(Kind kind, Clock::time_point deadline, int code) : kind_(kind), deadline_(deadline), exit_code_(code) {}
    Kind kind_;
    Clock::time_point deadline_;
    int exit_code_;
};

}  // namespace shell
