#pragma once

// The event handler: everything that touches the window, the page view or the tray
// happens here, on the main thread, one event at a time.

#include <chrono>
#include <memory>
#include <variant>

#include "launcher/core/events.hpp"
#include "launcher/core/ports.hpp"
#include "launcher/core/rate_limit.hpp"
#include "launcher/core/starting.hpp"
#include "loop/loop_types.hpp"

// Everything the loop owns for the whole run.
struct LoopState {
    std::unique_ptr<MainWindowPort> window;
    std::unique_ptr<PageViewPort> page;
    EventsProxy events;
    Player player;
    Starting starting;
    std::unique_ptr<TrayPort> tray;
    std::unique_ptr<SignInPort> sign_in;
    bool activated = false;
    // Games starting at once, at most; a Play beyond is dropped.
    static constexpr std::size_t most_starting = 8;
    bool plays_dropped = false;  // since the last Play that started
    // One report thread at a time; its ReportDone ends it, and so does the thread's end
    // without one (it holds the other side of this).
    std::weak_ptr<const void> report_sending;
    // Addresses handed to the desktop's browser or mail program: however a page asks,
    // it cannot start them in a loop.
    RateLimit outside_opens{5, std::chrono::seconds(1)};

    std::unique_ptr<SettingsPort> settings;
    std::unique_ptr<GamesPort> games;
    std::unique_ptr<ReportsPort> reports;
    std::unique_ptr<DesktopPort> desktop;
    std::unique_ptr<PlayersPort> players;
};

using HandlerEvent = std::variant<shell::Activation, shell::CloseRequested, shell::Reopen, shell::Wake, LauncherEvent>;

void handle(LoopState& state, HandlerEvent event, shell::ControlFlow& flow,
            std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
