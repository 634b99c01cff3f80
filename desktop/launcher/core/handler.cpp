#include "launcher/core/handler.hpp"

#include <algorithm>

#include "launcher/core/announcements.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/core/log.hpp"
#include "launcher/core/page_calls.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// What every event's case gets: the state, the loop's next step and the time.
struct Context {
    LoopState& state;
    shell::ControlFlow& flow;
    Clock::time_point now;
};

void show_starting(LoopState& state, const std::string& url, const std::optional<std::string>& name, bool on) {
    state.page->run_script(page_calls::starting(url, name, on));
}

// A Play, first time or after a sign-in. A game already starting only gets its note
// shown again. The cookie is read only for a game that really starts, since reading it
// waits for the web engine.
template <typename CookieSource>
void start_game(LoopState& state, Game game, CookieSource& cookies, bool after_sign_in, Clock::time_point now) {
    const auto& starting = state.starting.games();
    const bool already = std::any_of(starting.begin(), starting.end(),
                                     [&](const StartingGame& started) { return started.url == game.url; });
    // Each start is a thread and a player, and a failed one a dialog: however many a
    // page asks for, only so many at once. One line tells of a run of dropped plays; the
    // page, which marked the game as starting at the press, lets it go as after a failed start.
    if (!already && starting.size() >= LoopState::most_starting) {
        if (!state.plays_dropped) {
            state.desktop->log("Too many games starting at once: Play of " + game.url + " dropped");
            state.plays_dropped = true;
        }
        if (!after_sign_in) show_starting(state, game.url, std::nullopt, false);
        return;
    }
    if (!already) state.plays_dropped = false;
    const auto play_time = std::chrono::system_clock::now();
    const auto begun = state.starting.begin(game.url, now, game.name);
    if (!begun.begun) {
        if (!after_sign_in) show_starting(state, game.url, game.name, true);
        return;
    }
    const std::string url = game.url;
    const auto name = game.name;
    auto cookie = cookies.access_cookie(url);
    PlayRequest request{std::move(game), std::move(cookie), after_sign_in, begun.id, play_time};
    if (state.games->play(std::move(request), state.player, state.events.clone())) {
        show_starting(state, url, name, true);
        // Said once, as the start begins; a note shown again is not said again.
        state.window->announce(announcements::starting(name));
    } else {
        state.starting.end(begun.id);
        if (!after_sign_in) show_starting(state, url, std::nullopt, false);
    }
}

void set_setting(LoopState& state, OnOff value, bool smooth) {
    auto& settings = *state.settings;
    if (value) {
        Status saved = smooth ? settings.set_smooth_motion(*value) : settings.set_auto_scale(*value);
        if (!saved) {
            print_line(
                std::string(smooth ? "Couldn't save Smooth Motion: " : "Couldn't save Lower resolution when slow: ") +
                saved.error());
        }
    }
    const bool stored = smooth ? settings.smooth_motion() : settings.auto_scale();
    state.page->run_script(smooth ? page_calls::smooth_motion(stored) : page_calls::auto_scale(stored));
    if (smooth && state.tray) state.tray->set_smooth_motion(stored);
}

// Every way the window comes forward; the page view tries a failed portal again then.
void show_window(LoopState& state) {
    state.window->show();
    if (state.page) state.page->window_shown();
}

// The window shell's own events.

void on(Context c, shell::Activation) {
    auto& state = c.state;
    if (state.activated) {
        show_window(state);
        return;
    }
    state.activated = true;
    state.tray = state.desktop->make_tray(state.events.clone());
    state.desktop->log("Running");
}

void on(Context c, shell::CloseRequested e) {
    auto& state = c.state;
    if (state.sign_in && state.sign_in->window_id() == e.window) {
        state.sign_in.reset();  // the waiting game is dropped with it
    } else if (e.window != state.window->id()) {
        // A sign-in window that closed before its close request was taken: the request
        // is not the main window's.
    } else if (!state.tray) {
        c.flow = shell::ControlFlow::exit(0);
    } else {
        state.window->hide();
        if (state.page) state.page->window_hidden();
    }
}

void on(Context c, shell::Reopen) { show_window(c.state); }

void on(Context, shell::Wake) {
    // Only the expiry pass that every event gets.
}

// The launcher's events.

void on(Context c, event::Play e) { start_game(c.state, std::move(e.game), *c.state.page, false, c.now); }

void on(Context c, event::StartingEnded e) {
    if (auto url = c.state.starting.end(e.id)) show_starting(c.state, *url, std::nullopt, false);
}

void on(Context c, event::Games e) {
    if (c.state.tray) c.state.tray->set_games(e.list);
}

void on(Context c, event::LaunchGame e) { c.state.page->run_script(page_calls::launch_game(e.key)); }

void on(Context c, event::Open e) {
    if (c.state.outside_opens.take(c.now)) c.state.desktop->open_outside(e.address);
}

void on(Context c, event::SignIn e) {
    auto& state = c.state;
    auto opened = state.games->open_sign_in(std::move(e.game), e.login_address, state.events.clone());
    if (opened) {
        state.sign_in = std::move(opened.value());
    } else {
        state.events.post(event::Message{i18n::fill(i18n::tr("Couldn't show the sign-in: %s"), {opened.error()})});
    }
}

void on(Context c, event::SignedIn e) {
    if (!c.state.sign_in || c.state.sign_in->window_id() != e.window) return;
    auto sign_in = std::move(c.state.sign_in);
    start_game(c.state, sign_in->game(), *sign_in, true, c.now);
    // Dropping the state closes the sign-in window and its web view.
}

void on(Context c, event::Clear) {
    c.state.page->clear_website_data();
    c.state.settings->clear_player_cache();
}

void on(Context c, event::SmoothMotion e) { set_setting(c.state, e.value, true); }

void on(Context c, event::AutoScale e) { set_setting(c.state, e.value, false); }

void on(Context c, event::Message e) {
    show_window(c.state);
    c.state.window->warn(c.state.window->title(), e.text);
}

void on(Context c, event::Report e) {
    auto& state = c.state;
    if (!state.report_sending.expired()) {
        // The report library's own outcome for a server that asks to wait.
        constexpr const char* busy = R"({"status":"busy"})";
        state.page->run_script(page_calls::report_done(busy));
        state.window->announce(announcements::report_outcome(busy));
        return;
    }
    auto running = std::make_shared<const bool>(true);
    state.report_sending = running;
    state.window->announce(announcements::sending());
    state.reports->start_report(std::move(e), state.events.clone(), std::move(running));
}

void on(Context c, event::ReportDone e) {
    c.state.report_sending.reset();
    c.state.page->run_script(page_calls::report_done(e.json));
    c.state.window->announce(announcements::report_outcome(e.json));
}

void on(Context c, event::ReportPreview e) {
    c.state.reports->start_report_preview(std::move(e), c.state.events.clone());
}

void on(Context c, event::ReportPreviewDone e) { c.state.page->run_script(page_calls::report_preview(e.json)); }

void on(Context c, event::OpenReport e) {
    show_window(c.state);
    c.state.page->run_script(page_calls::open_report(e.key));
}

void on(Context c, event::Show) { show_window(c.state); }

void on(Context c, event::PortalLoaded) {
    // A new document knows nothing of the games still starting.
    for (const auto& game : c.state.starting.games()) show_starting(c.state, game.url, game.name, true);
}

void on(Context, event::PagePlanned) {
    // Only the page view's pass below, which every event gets.
}

void on(Context c, event::Quit) {
    c.state.players->close_all();
    c.flow = shell::ControlFlow::exit(0);
}

}  // namespace

void handle(LoopState& state, HandlerEvent event, shell::ControlFlow& flow, Clock::time_point now) {
    // Starting notes end by their deadline even when nothing else happens.
    for (const auto& expired : state.starting.expire(now)) show_starting(state, expired.url, std::nullopt, false);
    flow = shell::ControlFlow::wait();

    const Context context{state, flow, now};
    std::visit(
        [&](auto& e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, LauncherEvent>) {
                std::visit([&](auto& launcher_event) { on(context, std::move(launcher_event)); }, e);
            } else {
                on(context, std::move(e));
            }
        },
        event);

    // The wake-up covers games that this very event began, so a note whose player never
    // reports ends at its deadline even when nothing else happens.
    if (flow.kind() != shell::ControlFlow::Kind::exit) {
        auto deadline = state.starting.earliest_deadline();
        // The page view's planned tries share the loop's one wait.
        if (state.page) {
            if (auto planned = state.page->run_due(now); planned && (!deadline || *planned < *deadline)) {
                deadline = planned;
            }
        }
        if (deadline) flow = shell::ControlFlow::wait_until(*deadline);
    }
}
