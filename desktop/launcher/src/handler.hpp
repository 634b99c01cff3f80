#pragma once

// The event handler: everything that touches the window, the page view or the tray
// happens here, on the main thread, one event at a time.

#include <memory>
#include <optional>
#include <variant>

#include "events.hpp"
#include "gtk/loop_types.hpp"
#include "players.hpp"
#include "ports.hpp"
#include "single_instance.hpp"
#include "starting.hpp"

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
    std::optional<single_instance::Lock> lock;
    std::unique_ptr<Services> services;
};

using HandlerEvent =
    std::variant<shell::Activation, shell::CloseRequested, shell::Reopen, shell::Wake, LauncherEvent>;

void handle(LoopState& state, HandlerEvent event, shell::ControlFlow& flow,
            std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The scripts the handler runs in the page.
namespace page_calls {
std::string launch_game(const std::string& key);
std::string smooth_motion(bool on);
std::string auto_scale(bool on);
std::string report_done(const std::string& json);
std::string report_preview(const std::string& json);
std::string open_report(const std::string& key);
}  // namespace page_calls
