#pragma once

// The handler's view of the outside: small abstract classes, one per role, that
// production implements over GTK, WebKit and the launcher's modules and that tests
// implement as fakes, so the handler is plain C++.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "launcher/core/events.hpp"
#include "loop/loop_types.hpp"

using WindowId = shell::WindowId;

class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;
    virtual WindowId id() const = 0;
    virtual void show() = 0;  // visible, not minimised, focused
    virtual void hide() = 0;
    virtual std::string title() const = 0;
    // A modal warning with one OK button, parented to the window.
    virtual void warn(const std::string& title, const std::string& text) = 0;
    // Says a status to a screen reader as the window's own notification, with nothing
    // shown: Debian 12's reader speaks no change in the page's live regions, so every
    // status the launcher puts in the page is also said this way.
    virtual void announce(const std::string& text) = 0;
};

class PageViewPort {
public:
    virtual ~PageViewPort() = default;
    // Runs script text in the page's main frame; errors are dropped.
    virtual void run_script(const std::string& script) = 0;
    virtual void clear_website_data() = 0;
    // The access cookie that the page view holds for a game's address, if any.
    virtual std::optional<std::string> access_cookie(const std::string& game_url) = 0;
    // The window was shown or brought forward (tray, a second start), or hidden: a page
    // that could not load is tried again when shown, and nothing is tried while hidden.
    virtual void window_shown() {}
    virtual void window_hidden() {}
    // Does what the page view planned for `now` (a try of the portal, the bar over a page
    // that hangs) and says when it plans something next.
    virtual std::optional<std::chrono::steady_clock::time_point> run_due(std::chrono::steady_clock::time_point) {
        return std::nullopt;
    }
};

class TrayPort {
public:
    virtual ~TrayPort() = default;
    virtual void set_games(const GamesList& games) = 0;
    virtual void set_smooth_motion(bool on) = 0;
};

// The open sign-in window: its web view and the game waiting for it.
class SignInPort {
public:
    virtual ~SignInPort() = default;
    virtual WindowId window_id() const = 0;
    virtual const Game& game() const = 0;
    virtual std::optional<std::string> access_cookie(const std::string& game_url) = 0;
};

// The player's two preferences and its cache.
class SettingsPort {
public:
    virtual ~SettingsPort() = default;
    virtual Status set_smooth_motion(bool on) = 0;
    virtual bool smooth_motion() = 0;
    virtual Status set_auto_scale(bool on) = 0;
    virtual bool auto_scale() = 0;
    virtual void clear_player_cache() = 0;
};

// One game's way from a Play to a running player, and the sign-in it may need first.
struct PlayRequest {
    Game game;
    std::optional<std::string> cookie;
    bool after_sign_in = false;
    StartingId id = 0;
    std::chrono::system_clock::time_point play_time;
};

class GamesPort {
public:
    virtual ~GamesPort() = default;
    // False when the play could not be started at all (the reason is already posted).
    virtual bool play(PlayRequest request, const Player& player, EventsProxy events) = 0;
    virtual Result<std::unique_ptr<SignInPort>> open_sign_in(Game game, const std::string& login_address,
                                                             EventsProxy events) = 0;
};

// Held by a report send for as long as it runs, however it ends: the handler keeps only
// a weak reference, so a send that ends without posting its outcome still lets the next one go.
using ReportRunning = std::shared_ptr<const void>;

class ReportsPort {
public:
    virtual ~ReportsPort() = default;
    virtual void start_report(event::Report report, EventsProxy events, ReportRunning running) = 0;
    virtual void start_report_preview(event::ReportPreview preview, EventsProxy events) = 0;
};

// What the launcher asks of the desktop around it.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    virtual void log(const std::string& message) = 0;
    // The tray icon, or nothing when none could be made (the reason is printed).
    virtual std::unique_ptr<TrayPort> make_tray(EventsProxy events) = 0;
    // Hands an address to the desktop's browser or mail program.
    virtual void open_outside(const std::string& address) = 0;
};

class PlayersPort {
public:
    virtual ~PlayersPort() = default;
    // Asks every running player to end and waits for them (killing the stubborn ones).
    virtual void close_all() = 0;
};
