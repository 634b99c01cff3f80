/*
 * Turns each event of the launcher's loop into calls on the window, page, tray, sign-in window and
 * services held in LoopState. A call of handle first ends overdue starting notes, then dispatches
 * on the event type, handing launcher events on to handle_launcher_event, and finally settles how
 * long the loop may sleep. Starting a game registers its address in state.starting; the id from
 * there travels with the play request, so that a later StartingEnded event can take the right note
 * down.
 */
#include "handler.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace page_calls {

// The key goes through script_string, so a quote in it cannot end the literal: a"b gives
// launchGame("a\"b"). The ?. turns the call into nothing when the page has no window.interop.
std::string launch_game(const std::string& key) { return "window.interop?.launchGame(" + script_string(key) + ")"; }
std::string smooth_motion(bool on) { return std::string("window.nimboSmoothMotion?.(") + (on ? "true" : "false") + ")"; }
std::string auto_scale(bool on) { return std::string("window.nimboAutoScale?.(") + (on ? "true" : "false") + ")"; }
// The JSON texts come from our own report threads and go in unchanged.
std::string report_done(const std::string& json) { return "window.nimboReportDone?.(" + json + ")"; }
std::string report_preview(const std::string& json) { return "window.nimboReportPreview?.(" + json + ")"; }
// With the replace handler, invalid UTF-8 in the key becomes U+FFFD; the default strict handler
// would throw from dump.
std::string open_report(const std::string& key) {
    return "window.nimboReport?.(" +
           nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace page_calls

namespace {

using Clock = std::chrono::steady_clock;

void print_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void play(LoopState& state, Game game, Clock::time_point now) {
    // Wall-clock time for the play request, taken before any other work; the steady `now` serves
    // only the deadline.
    const auto play_time = std::chrono::system_clock::now();
    const auto begun = state.starting.begin(game.url, now);
    // The address is starting already, so the note is shown again and no second player is asked
    // for.
    if (!begun.begun) {
        show_starting(*state.page, game.url, game.name, true);
        return;
    }
    auto cookie = state.page->access_cookie(game.url);
    // Copied here because game is moved into the play call, while the note still needs both
    // afterwards.
    const std::string url = game.url;
    const auto name = game.name;
    if (state.services->play(std::move(game), std::move(cookie), false, state.player, state.events.clone(),
                             begun.id, play_time)) {
        show_starting(*state.page, url, name, true);
    } else {
        // Removing the entry at once lets the user try this address again without waiting for the
        // 30-second limit.
        state.starting.end(begun.id);
        show_starting(*state.page, url, std::nullopt, false);
    }
}

// Starts the game that was waiting for a sign-in. The sign-in leaves state first, so a repeated
// SignedIn event finds null and returns. When the address is already starting, no player is
// requested, but the sign-in window still closes.
void signed_in(LoopState& state, Clock::time_point now) {
    auto sign_in = std::move(state.sign_in);
    if (!sign_in) return;
    const auto play_time = std::chrono::system_clock::now();
    Game game = sign_in->game();
    const auto begun = state.starting.begin(game.url, now);
    if (begun.begun) {
        // The cookie comes from the sign-in window rather than the main page, so it must be read
        // before sign_in is reset.
        auto cookie = sign_in->access_cookie(game.url);
        const std::string url = game.url;
        const auto name = game.name;
        if (state.services->play(std::move(game), std::move(cookie), true, state.player, state.events.clone(),
                                 begun.id, play_time)) {
            show_starting(*state.page, url, name, true);
        } else {
            state.starting.end(begun.id);
        }
    }
    // Dropping the state closes the sign-in window and its web view.
    sign_in.reset();
}

void set_setting(LoopState& state, OnOff value, bool smooth) {
    auto& services = *state.services;
    // Tests whether the event carries a value, not whether that value is on; without one, the
    // stored setting is only reported back.
    if (value) {
        Status saved = smooth ? services.set_smooth_motion(*value) : services.set_auto_scale(*value);
        if (!saved) {
            print_line(std::string(smooth ? "Couldn't save Smooth Motion: " : "Couldn't save Lower resolution when slow: ") +
                       saved.error());
        }
    }
    // Read back after the save, so that a failed save returns the page and the tray to the setting
    // in force.
    const bool stored = smooth ? services.smooth_motion() : services.auto_scale();
    state.page->run_script(smooth ? page_calls::smooth_motion(stored) : page_calls::auto_scale(stored));
    if (smooth && state.tray) state.tray->set_smooth_motion(stored);
}

// Of these branches only Quit changes flow; the others leave the wait that handle has set. The
// event is held by value, so a branch may move its parts out.
void handle_launcher_event(LoopState& state, LauncherEvent event, shell::ControlFlow& flow, Clock::time_point now) {
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Play>) {
                play(state, std::move(e.game), now);
            } else if constexpr (std::is_same_v<E, event::StartingEnded>) {
                // An id that has expired or ended gives nothing. If a game expires as id 1 and
                // begins again as id 2, a late end for 1 leaves the note of 2 alone.
                if (auto url = state.starting.end(e.id)) show_starting(*state.page, *url, std::nullopt, false);
            } else if constexpr (std::is_same_v<E, event::Games>) {
                if (state.tray) state.tray->set_games(e.list);
            } else if constexpr (std::is_same_v<E, event::LaunchGame>) {
                state.page->run_script(page_calls::launch_game(e.key));
            } else if constexpr (std::is_same_v<E, event::Open>) {
                state.services->open_outside(e.address);
            } else if constexpr (std::is_same_v<E, event::SignIn>) {
                auto opened = state.services->open_sign_in(std::move(e.game), e.login_address, state.events.clone());
                if (opened) {
                    state.sign_in = std::move(opened.value());
                } else {
                    // Posted as an event so that the failure takes the Message branch, which shows
                    // the window before it warns.
                    state.events.post(event::Message{"Couldn't show the sign-in: " + opened.error()});
                }
            } else if constexpr (std::is_same_v<E, event::SignedIn>) {
                signed_in(state, now);
            } else if constexpr (std::is_same_v<E, event::Clear>) {
                state.page->clear_website_data();
                state.services->clear_player_cache();
            } else if constexpr (std::is_same_v<E, event::SmoothMotion>) {
                set_setting(state, e.value, true);
            } else if constexpr (std::is_same_v<E, event::AutoScale>) {
                set_setting(state, e.value, false);
            } else if constexpr (std::is_same_v<E, event::Message>) {
                state.window->show();
                state.window->warn(state.window->title(), e.text);
            } else if constexpr (std::is_same_v<E, event::Report>) {
                state.services->start_report(std::move(e), state.events.clone());
            } else if constexpr (std::is_same_v<E, event::ReportDone>) {
                state.page->run_script(page_calls::report_done(e.json));
            } else if constexpr (std::is_same_v<E, event::ReportPreview>) {
                state.services->start_report_preview(std::move(e), state.events.clone());
            } else if constexpr (std::is_same_v<E, event::ReportPreviewDone>) {
                state.page->run_script(page_calls::report_preview(e.json));
            } else if constexpr (std::is_same_v<E, event::OpenReport>) {
                state.window->show();
                state.page->run_script(page_calls::open_report(e.key));
            } else if constexpr (std::is_same_v<E, event::Show>) {
                state.window->show();
            } else if constexpr (std::is_same_v<E, event::Quit>) {
                // With the services from make_services this can block for about 5 seconds while
                // players close, and the loop handles nothing meanwhile.
                state.services->close_all_players();
                flow = shell::ControlFlow::exit(0);
            }
        },
        event);
}

}  // namespace

void handle(LoopState& state, HandlerEvent event, shell::ControlFlow& flow, Clock::time_point now) {
    // Starting notes end by their deadline even when nothing else happens.
    for (const auto& expired : state.starting.expire(now)) show_starting(*state.page, expired.url, std::nullopt, false);
    // Drops the wait left by the previous event; the dispatch below may replace it with an exit.
    flow = shell::ControlFlow::wait();

    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, shell::Activation>) {
                // The tray is made on the first activation, so state.tray is null until then;
                // later activations just show the window.
                if (!state.activated) {
                    state.activated = true;
                    state.tray = state.services->make_tray(state.events.clone());
                    state.services->log("Running");
                } else {
                    state.window->show();
                }
            } else if constexpr (std::is_same_v<E, shell::CloseRequested>) {
                // Checked before the main window's cases, because closing the sign-in must neither
                // hide nor end the launcher.
                if (state.sign_in && state.sign_in->window_id() == e.window) {
                    // Without a tray, closing the main window ends the loop; with one, the window
                    // hides and the launcher runs on.
                    state.sign_in.reset();
                } else if (!state.tray) {
                    flow = shell::ControlFlow::exit(0);
                } else {
                    state.window->hide();
                }
            } else if constexpr (std::is_same_v<E, shell::Reopen>) {
                state.window->show();
            } else if constexpr (std::is_same_v<E, shell::Wake>) {
                // Only the expiry pass above.
            } else {
                handle_launcher_event(state, std::move(e), flow, now);
            }
        },
        event);

    // The wake-up covers games that this very event began, so a note whose player never
    // reports ends at its deadline even when nothing else happens.
    if (flow.kind() != shell::ControlFlow::Kind::exit) {
        // A game begun at second 100 has its deadline at 130, so the loop wakes then and the
        // expiry pass removes it. An exit is never overwritten by this wait.
        if (auto deadline = state.starting.earliest_deadline()) flow = shell::ControlFlow::wait_until(*deadline);
    }
}
