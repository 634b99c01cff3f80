// The event handler, driven by events with fake window, page, tray and services.

#include "launcher/core/handler.hpp"
#include "launcher/core/page_calls.hpp"
#include "launcher/core/starting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fakes below hold a reference to one Record, so calls made through different ports land in a
// single list and their relative order can be checked. Page scripts, page view calls and
// announcements have lists of their own, which lets a test compare the whole of calls without
// those mixed in.
struct Record {
    std::vector<std::string> calls;
    std::vector<std::string> scripts;
    bool smooth = false;
    bool auto_scale = false;
    bool save_fails = false;
    bool tray_possible = true;
    bool play_result = true;
    // Filled on each call to FakeGames::play, also when play_result makes that call fail, so its
    // size counts attempts and not successes.
    std::vector<Game> played;
    std::vector<std::string> page_calls;
    std::vector<std::string> said;  // what the window announced to a screen reader
    // What FakePage::run_due returns on each pass until a test changes it; empty means the page
    // has nothing planned.
    std::optional<Clock::time_point> page_plan;
    // Starts at 2 because FakeWindow has id 1. Each FakeSignIn takes the next number as it is
    // built, so a test can name windows 2, 3 and 4 in advance. An open that fails builds nothing
    // and uses up no id.
    WindowId next_sign_in_window = 2;
    std::vector<ReportRunning> reports_running;  // what each report thread holds
};

// Stands for the main window under the fixed id 1, which is what the tests put in CloseRequested
// to mean this window.
class FakeWindow : public MainWindowPort {
public:
    explicit FakeWindow(Record& r) : r_(r) {}
    WindowId id() const override { return 1; }
    void show() override { r_.calls.push_back("show"); }
    void hide() override { r_.calls.push_back("hide"); }
    std::string title() const override { return "Title v1"; }
    void warn(const std::string& title, const std::string& text) override {
        r_.calls.push_back("warn " + title + ": " + text);
    }
    void announce(const std::string& text) override { r_.said.push_back(text); }
    Record& r_;
};

// Its calls go to page_calls and not to calls, because run_due is reached on each handled event
// and would otherwise break the exact comparisons of calls.
class FakePage : public PageViewPort {
public:
    explicit FakePage(Record& r) : r_(r) {}
    void run_script(const std::string& script) override { r_.scripts.push_back(script); }
    void clear_website_data() override { r_.calls.push_back("clear web data"); }
    // The fixed value shows up in the text that FakeGames::play records, so a test can tell this
    // cookie from the "signed" one of a sign-in window.
    std::optional<std::string> access_cookie(const std::string&) override { return "CF_Authorization=x"; }
    void window_shown() override { r_.page_calls.push_back("shown"); }
    void window_hidden() override { r_.page_calls.push_back("hidden"); }
    std::optional<Clock::time_point> run_due(Clock::time_point) override {
        r_.page_calls.push_back("due");
        return r_.page_plan;
    }
    Record& r_;
};

class FakeTray : public TrayPort {
public:
    explicit FakeTray(Record& r) : r_(r) {}
    void set_games(const GamesList& games) override {
        r_.calls.push_back("tray games " + std::to_string(games.size()));
    }
    void set_smooth_motion(bool on) override { r_.calls.push_back(std::string("tray check ") + (on ? "on" : "off")); }
    Record& r_;
};

// Its life is what the tests watch: the destructor records the closing, so calls shows whether a
// window was closed and whether that came before or after a play.
class FakeSignIn : public SignInPort {
public:
    // Takes its id from the Record as a side effect, so ids follow the order in which windows are
    // built.
    FakeSignIn(Record& r, Game game) : r_(r), game_(std::move(game)), id_(r.next_sign_in_window++) {}
    ~FakeSignIn() override { r_.calls.push_back("sign-in closed"); }
    WindowId window_id() const override { return id_; }
    const Game& game() const override { return game_; }
    std::optional<std::string> access_cookie(const std::string&) override { return "signed"; }
    Record& r_;
    Game game_;
    WindowId id_;
};

class FakeDesktop : public DesktopPort {
public:
    explicit FakeDesktop(Record& r) : r_(r) {}
    void log(const std::string& message) override { r_.calls.push_back("log " + message); }
    std::unique_ptr<TrayPort> make_tray(EventsProxy) override {
        r_.calls.push_back("make tray");
        // The attempt is recorded before this check, so "make tray" appears in calls even when no
        // tray results. A null tray is the case in which closing the main window ends the
        // launcher.
        if (!r_.tray_possible) return nullptr;
        return std::make_unique<FakeTray>(r_);
    }
    void open_outside(const std::string& address) override { r_.calls.push_back("open " + address); }
    Record& r_;
};

class FakeGames : public GamesPort {
public:
    explicit FakeGames(Record& r) : r_(r) {}
    bool play(PlayRequest request, const Player&, EventsProxy) override {
        // The text is built before the game is moved from on a later line. It carries the id, the
        // cookie ("-" when there is none) and the sign-in flag, so one string comparison checks
        // the whole request.
        r_.calls.push_back("play " + request.game.url + " id " + std::to_string(request.id) + " cookie " +
                           request.cookie.value_or("-") + (request.after_sign_in ? " after sign-in" : ""));
        r_.played.push_back(std::move(request.game));
        return r_.play_result;
    }
    Result<std::unique_ptr<SignInPort>> open_sign_in(Game game, const std::string& login, EventsProxy) override {
        // The login address "bad" is the tests' switch for a window that can't open. The error
        // returns before a FakeSignIn exists, so neither an id nor a "sign-in closed" line comes
        // from it.
        if (login == "bad") return Error{"no display"};
        return std::unique_ptr<SignInPort>(std::make_unique<FakeSignIn>(r_, std::move(game)));
    }
    Record& r_;
};

class FakeSettings : public SettingsPort {
public:
    explicit FakeSettings(Record& r) : r_(r) {}
    void clear_player_cache() override { r_.calls.push_back("clear player cache"); }
    Status set_smooth_motion(bool on) override {
        // A failed save leaves the stored value as it was, so a later read gives the old value and
        // not the one asked for.
        if (r_.save_fails) return Error{"read-only"};
        r_.smooth = on;
        return Ok{};
    }
    bool smooth_motion() override { return r_.smooth; }
    Status set_auto_scale(bool on) override {
        if (r_.save_fails) return Error{"read-only"};
        r_.auto_scale = on;
        return Ok{};
    }
    bool auto_scale() override { return r_.auto_scale; }
    Record& r_;
};

class FakeReports : public ReportsPort {
public:
    explicit FakeReports(Record& r) : r_(r) {}
    void start_report(event::Report report, EventsProxy, ReportRunning running) override {
        r_.calls.push_back("report " + report.reason);
        // Holding the handle keeps the report looking as if its thread still runs. A test ends
        // that thread by clearing the list, which destroys the handle.
        r_.reports_running.push_back(std::move(running));
    }
    void start_report_preview(event::ReportPreview p, EventsProxy) override { r_.calls.push_back("preview " + p.game); }
    Record& r_;
};

class FakePlayers : public PlayersPort {
public:
    explicit FakePlayers(Record& r) : r_(r) {}
    void close_all() override { r_.calls.push_back("close all players"); }
    Record& r_;
};

// Puts the handler's LoopState on top of the fakes and drives it by hand: send() moves the clock
// and handles one event, and the test then reads r, state and flow. No real time passes and no
// loop runs.
struct Harness {
    // Must stay declared before state. Members are destroyed in reverse order, and a sign-in
    // window still open in state writes to this Record from its destructor.
    Record r;
    std::shared_ptr<loop::EventQueue<LauncherEvent>> queue = std::make_shared<loop::EventQueue<LauncherEvent>>();
    LoopState state;
    // Time moves just by what send() is given, so deadlines can be compared exactly, to the
    // millisecond.
    Clock::time_point now = Clock::time_point{} + 1000s;
    shell::ControlFlow flow = shell::ControlFlow::wait();

    Harness() {
        state.window = std::make_unique<FakeWindow>(r);
        state.page = std::make_unique<FakePage>(r);
        state.events = EventsProxy(queue);
        state.settings = std::make_unique<FakeSettings>(r);
        state.games = std::make_unique<FakeGames>(r);
        state.reports = std::make_unique<FakeReports>(r);
        state.desktop = std::make_unique<FakeDesktop>(r);
        state.players = std::make_unique<FakePlayers>(r);
    }
    // Moves the clock on by after first, then handles the event at the new time. With the default
    // of zero, several events in a row happen at the same instant.
    template <typename E>
    void send(E event, Clock::duration after = 0s) {
        now += after;
        // An event that LauncherEvent can be built from is wrapped in it first; other events go
        // into HandlerEvent directly. Tests can thus send both kinds with the same call.
        if constexpr (std::is_constructible_v<LauncherEvent, E>) {
            handle(state, HandlerEvent(LauncherEvent(std::move(event))), flow, now);
        } else {
            handle(state, HandlerEvent(std::move(event)), flow, now);
        }
    }
    // Empties the queue of what the handler posted for later. These events are not handled here,
    // and a second call returns just what was posted since the first.
    std::vector<LauncherEvent> posted() {
        std::vector<LauncherEvent> out;
        while (auto e = queue->take()) out.push_back(std::move(*e));
        return out;
    }
};

// Inheriting from Harness gives each test a fresh set of fakes and lets its body use send, r,
// state and flow by name.
struct HandlerTest : testing::Test, Harness {};

TEST_F(HandlerTest, FirstActivationMakesTheTrayThenLogsLaterOnesShow) {
    send(shell::Activation{});
    // The comparison is exact, so it also proves that the first activation doesn't call show.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"make tray", "log Running"}));
    EXPECT_TRUE(state.activated);
    send(shell::Activation{});
    EXPECT_EQ(r.calls.back(), "show");
}

TEST_F(HandlerTest, CloseWithoutTrayExitsAndWithTrayHides) {
    r.tray_possible = false;
    send(shell::Activation{});
    send(shell::CloseRequested{1});
    EXPECT_EQ(flow, shell::ControlFlow::exit(0));
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "close all players"), 0) << "players are left running";

    // A second, independent harness with its own Record, where tray_possible keeps its default of
    // true.
    Harness with_tray;
    with_tray.send(shell::Activation{});
    with_tray.send(shell::CloseRequested{1});
    EXPECT_EQ(with_tray.flow, shell::ControlFlow::wait());
    EXPECT_EQ(with_tray.r.calls.back(), "hide");
    with_tray.send(event::Show{});
    EXPECT_EQ(with_tray.r.calls.back(), "show");
}

TEST_F(HandlerTest, ThePageViewHearsOfEveryWayTheWindowComesForwardOrGoes) {
    send(shell::Activation{});
    send(shell::CloseRequested{1});
    send(event::Show{});        // the tray
    send(shell::Activation{});  // a second start over D-Bus
    send(shell::Reopen{});
    send(event::OpenReport{"k"});
    std::vector<std::string> visibility;
    for (const auto& call : r.page_calls) {
        // Each handled event adds a "due", which says nothing about visibility and is filtered
        // out.
        if (call != "due") visibility.push_back(call);
    }
    // Five entries for six events: the first activation tells the page nothing. The later ones
    // each report "shown" even though the window is already in front, so the page must expect
    // repeats.
    EXPECT_EQ(visibility, (std::vector<std::string>{"hidden", "shown", "shown", "shown", "shown"}));
}

TEST_F(HandlerTest, ThePageViewsPlanJoinsTheLoopsOneWait) {
    // Alone, the page's plan is the wait; with a starting note, the earlier of the two.
    r.page_plan = now + 4s;
    send(event::PagePlanned{});
    EXPECT_EQ(flow, shell::ControlFlow::wait_until(now + 4s));
    send(event::Play{Game{"https://g/a", "A", "a"}});
    EXPECT_EQ(flow, shell::ControlFlow::wait_until(now + 4s));
    // Now the page's plan is the later of the two, so the wait falls back to the deadline of the
    // starting note, which began at this same instant.
    r.page_plan = now + 40s;
    send(shell::Wake{});
    EXPECT_EQ(flow, shell::ControlFlow::wait_until(now + starting_time::launcher));
    r.page_plan.reset();
    // Id 1 belongs to the first play. With its note gone and no page plan, nothing is left to wait
    // for and the loop waits without a deadline.
    send(event::StartingEnded{1});
    EXPECT_EQ(flow, shell::ControlFlow::wait());
    // Every pass asks the page view what is due.
    EXPECT_EQ(std::count(r.page_calls.begin(), r.page_calls.end(), "due"), 4);
}

TEST_F(HandlerTest, APortalLoadedAgainGetsTheNotesOfGamesStillStarting) {
    send(event::Play{Game{"https://g/a", "A", "a"}});
    send(event::Play{Game{"https://g/b", std::nullopt, "b"}});
    // Ends the second game, since ids count up from 1 in the order of the plays. Just the first
    // game's note is left to send to the new document.
    send(event::StartingEnded{2});
    r.scripts.clear();
    send(event::PortalLoaded{});
    EXPECT_EQ(r.scripts, (std::vector<std::string>{R"(window.nimboStarting?.("https://g/a", "A", true))"}));
}

TEST_F(HandlerTest, QuitClosesPlayersThenExits) {
    send(event::Quit{});
    // Quit ends the players too, unlike closing the window without a tray, which leaves them
    // running.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"close all players"}));
    EXPECT_EQ(flow, shell::ControlFlow::exit(0));
}

TEST_F(HandlerTest, MessageShowsTheWindowThenWarnsWithItsTitle) {
    send(event::Message{"Couldn't find Nimbo."});
    // The order matters here: the window is brought up before the warning, whose heading is the
    // window's own title.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"show", "warn Title v1: Couldn't find Nimbo."}));
}

TEST_F(HandlerTest, PlayStartsOnceAndTheDeadlineEndsTheNote) {
    send(event::Play{Game{"https://g/a", "A \"1\"", "a"}});
    ASSERT_EQ(r.played.size(), 1u);
    EXPECT_EQ(r.calls.back(), "play https://g/a id 1 cookie CF_Authorization=x");
    // The quotes in the title arrive escaped, so the title stays one string argument in the
    // script.
    EXPECT_EQ(r.scripts.back(), R"(window.nimboStarting?.("https://g/a", "A \"1\"", true))");
    EXPECT_EQ(flow, shell::ControlFlow::wait_until(now + starting_time::launcher));

    // A second Play of the same address only shows the note again.
    send(event::Play{Game{"https://g/a", "A", std::nullopt}}, 1s);
    EXPECT_EQ(r.played.size(), 1u);
    // The note takes the title of the newer Play.
    EXPECT_EQ(r.scripts.back(), R"(window.nimboStarting?.("https://g/a", "A", true))");

    // Another game starts alongside with the next id.
    send(event::Play{Game{"https://g/b", std::nullopt, std::nullopt}}, 1s);
    // The repeated Play of a used up no id, or this would be 3.
    EXPECT_EQ(r.calls.back(), "play https://g/b id 2 cookie CF_Authorization=x");

    // At a's deadline the loop wakes and clears a's note; b's deadline is next.
    send(shell::Wake{}, starting_time::launcher - 2s);
    // Clock so far: a started at 0 s, the repeat came at 1 s, b started at 2 s, and this wake is
    // exactly at the launcher time after 0. That a's note ends now shows two things: the repeat
    // did not extend its deadline, and a deadline counts as reached at its exact instant.
    EXPECT_EQ(r.scripts.back(), R"(window.nimboStarting?.("https://g/a", null, false))");
    // b started 2 s after a, so its deadline is 2 s away.
    EXPECT_EQ(flow, shell::ControlFlow::wait_until(now + 2s));

    // A late StartingEnded for a does nothing, so it cannot clear a new play of a.
    send(event::Play{Game{"https://g/a", std::nullopt, std::nullopt}});
    // The new play of a has id 3. Ending id 1 must leave the scripts untouched, because ids and
    // not addresses tell one play from another.
    const auto scripts_before = r.scripts.size();
    send(event::StartingEnded{1});
    EXPECT_EQ(r.scripts.size(), scripts_before);
    send(event::StartingEnded{3});
    EXPECT_EQ(r.scripts.back(), R"(window.nimboStarting?.("https://g/a", null, false))");
}

TEST_F(HandlerTest, FailedPlayEndsItsNoteAtOnce) {
    r.play_result = false;
    send(event::Play{Game{"not a url", "X", std::nullopt}});
    // Nothing may stay in the starting list after a failed play: a leftover entry would hold one
    // of the limited places and keep a deadline in the loop's wait.
    EXPECT_TRUE(state.starting.games().empty());
    EXPECT_EQ(r.scripts.back(), R"(window.nimboStarting?.("not a url", null, false))");
    EXPECT_EQ(flow, shell::ControlFlow::wait());
}

TEST_F(HandlerTest, SettingsStoreWhenGivenAndAlwaysReportTheStoredValue) {
    send(shell::Activation{});
    send(event::SmoothMotion{true});
    EXPECT_TRUE(r.smooth);
    EXPECT_EQ(r.scripts.back(), "window.nimboSmoothMotion?.(true)");
    EXPECT_EQ(r.calls.back(), "tray check on");

    // Without a value the event is a question: nothing is stored, and the page is sent the current
    // setting.
    send(event::SmoothMotion{std::nullopt});
    EXPECT_TRUE(r.smooth);
    EXPECT_EQ(r.scripts.back(), "window.nimboSmoothMotion?.(true)");

    r.save_fails = true;
    // Capturing has to begin before the event is sent, because the failure is written to stderr
    // while the event is handled.
    testing::internal::CaptureStderr();
    send(event::AutoScale{true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't save Lower resolution when slow: read-only\n");
    // The page asked for true but is told false, the value still stored, so its control falls back
    // to what is in effect.
    EXPECT_EQ(r.scripts.back(), "window.nimboAutoScale?.(false)");
}

TEST_F(HandlerTest, GamesGoToTheTrayOnlyWhenThereIsOne) {
    send(event::Games{{{"a", "A"}}});
    EXPECT_TRUE(r.calls.empty());
    send(shell::Activation{});
    send(event::Games{{{"a", "A"}, {"b", "B"}}});
    EXPECT_EQ(r.calls.back(), "tray games 2");
}

TEST_F(HandlerTest, PageCallsEscapeTheirArguments) {
    // The key holds a quote, a backslash and a newline. Each must come out as an escape sequence,
    // or the script's string would end early or break across lines.
    send(event::LaunchGame{"k\"\\\n"});
    EXPECT_EQ(r.scripts.back(), R"(window.interop?.launchGame("k\"\\\n"))");
    send(event::OpenReport{"g\"1"});
    EXPECT_EQ(r.calls.back(), "show");
    EXPECT_EQ(r.scripts.back(), R"(window.nimboReport?.("g\"1"))");
    // Unlike the keys above, a report's outcome is already JSON, so it goes into the call as an
    // object and not as a quoted string.
    send(event::ReportDone{R"({"ok":true})"});
    EXPECT_EQ(r.scripts.back(), R"(window.nimboReportDone?.({"ok":true}))");
    send(event::ReportPreviewDone{"{}"});
    EXPECT_EQ(r.scripts.back(), "window.nimboReportPreview?.({})");
    // Wraps a script in a check of the page's origin, so it does nothing when another site is
    // loaded.
    EXPECT_EQ(page_calls::only_on("https://p.example", "f()"),
              R"(if (location.origin === "https://p.example") { f(); })");
}

TEST_F(HandlerTest, ClearOpenAndReportsReachTheirServices) {
    send(event::Clear{});
    send(event::Open{"mailto:a@b"});
    send(event::Report{"g", "crashed", "d", "c"});
    send(event::ReportPreview{"g", "x"});
    // One Clear reaches two services, the page's web data first and the player cache after it.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"clear web data", "clear player cache", "open mailto:a@b",
                                                 "report crashed", "preview g"}));
}

TEST_F(HandlerTest, OutsideOpensComeInABurstOfFiveThenOneASecond) {
    const auto opened = [&] {
        return std::count_if(r.calls.begin(), r.calls.end(),
                             [](const std::string& call) { return call.starts_with("open "); });
    };
    // Eight opens at the same instant: numbers 0 to 4 go through, and 5 to 7 are dropped, not kept
    // for later, as the last call recorded still ends in /4.
    for (int i = 0; i < 8; ++i) send(event::Open{"https://a.example/" + std::to_string(i)});
    EXPECT_EQ(opened(), 5);
    EXPECT_EQ(r.calls.back(), "open https://a.example/4");
    send(event::Open{"https://a.example/late"}, 999ms);
    EXPECT_EQ(opened(), 5);
    // The second is full at 999 ms + 1 ms. The refused try one millisecond earlier did not restart
    // the count.
    send(event::Open{"https://a.example/after a second"}, 1ms);
    EXPECT_EQ(opened(), 6);
    send(event::Open{"https://a.example/too soon"}, 500ms);
    send(event::Open{"https://a.example/a second later"}, 500ms);
    EXPECT_EQ(opened(), 7);
    EXPECT_EQ(r.calls.back(), "open https://a.example/a second later");
    // A quiet while earns the whole burst back, and no more.
    send(event::Open{"https://a.example/again"}, 60s);
    // After the quiet minute the allowance is back at five. The open just before took one, so four
    // of these seven pass: 7 + 1 + 4 = 12.
    for (int i = 0; i < 7; ++i) send(event::Open{"https://a.example/burst"});
    EXPECT_EQ(opened(), 12);
}

TEST_F(HandlerTest, SignInWaitsThenReplaysTheGame) {
    send(event::SignIn{Game{"https://g/a", "A", std::nullopt}, "bad"});
    // The failure is posted as an event of its own and not shown at once, so it has to be taken
    // from the queue here.
    auto failed = posted();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(std::get<event::Message>(failed[0]).text, "Couldn't show the sign-in: no display");

    send(event::SignedIn{2});  // no sign-in state: nothing happens
    EXPECT_TRUE(r.played.empty());

    // Gets window id 2, since the failed open took none.
    send(event::SignIn{Game{"https://g/a", "A", std::nullopt}, "https://login"});
    ASSERT_NE(state.sign_in, nullptr);
    send(event::SignedIn{2});
    EXPECT_EQ(state.sign_in, nullptr);
    // The play comes before the closing because the cookie "signed" is read from the sign-in
    // window, which must still exist at that point.
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{"play https://g/a id 1 cookie signed after sign-in", "sign-in closed"}));

    // Closing the sign-in window drops the waiting game and keeps the launcher running.
    send(event::SignIn{Game{"https://g/b", "B", std::nullopt}, "https://login"});
    send(shell::CloseRequested{3});
    EXPECT_EQ(state.sign_in, nullptr);
    EXPECT_EQ(r.calls.back(), "sign-in closed");
    // The wait has a deadline because the first game's starting note is still running; the closed
    // sign-in itself adds none.
    EXPECT_EQ(flow.kind(), shell::ControlFlow::Kind::wait_until);

    // A close request that was waiting while the sign-in finished is not the main
    // window's: the launcher neither ends nor hides.
    send(event::SignIn{Game{"https://g/c", "C", std::nullopt}, "https://login"});
    send(event::SignedIn{4});
    // No tray was made in this test, so a close wrongly taken for the main window's would end the
    // launcher. That is why both the flow and the number of calls are checked.
    const auto calls = r.calls.size();
    send(shell::CloseRequested{4});
    EXPECT_NE(flow.kind(), shell::ControlFlow::Kind::exit);
    EXPECT_EQ(r.calls.size(), calls);
}

TEST_F(HandlerTest, ANewSignInReplacesTheOldAndAFailedOneKeepsIt) {
    send(event::SignIn{Game{"https://g/a", "A", std::nullopt}, "https://login"});
    send(event::SignIn{Game{"https://g/b", "B", std::nullopt}, "bad"});
    ASSERT_NE(state.sign_in, nullptr);
    EXPECT_EQ(state.sign_in->game().url, "https://g/a");
    // No "sign-in closed" yet: the old window is given up after its replacement has opened, not
    // before.
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(posted().size(), 1u);  // the failure's message

    send(event::SignIn{Game{"https://g/c", "C", std::nullopt}, "https://login"});
    ASSERT_NE(state.sign_in, nullptr);
    EXPECT_EQ(state.sign_in->game().url, "https://g/c");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"sign-in closed"}));
}

TEST_F(HandlerTest, ALateSignedInOfAReplacedWindowIsIgnored) {
    send(event::SignIn{Game{"https://g/a", "A", std::nullopt}, "https://login"});  // window 2
    send(event::SignIn{Game{"https://g/b", "B", std::nullopt}, "https://login"});  // window 3 replaces it
    ASSERT_EQ(r.calls, (std::vector<std::string>{"sign-in closed"}));
    // Window 2 completed before it closed: its event must neither play b nor close window 3.
    send(event::SignedIn{2});
    EXPECT_TRUE(r.played.empty());
    ASSERT_NE(state.sign_in, nullptr);
    EXPECT_EQ(state.sign_in->window_id(), 3u);
    send(event::SignedIn{3});
    // The first closing is window 2 being replaced, the second is window 3 after its game was
    // played. b gets id 1, so the ignored event used up no id.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"sign-in closed", "play https://g/b id 1 cookie signed after sign-in",
                                                 "sign-in closed"}));
}

TEST_F(HandlerTest, AtMostEightGamesStartAtOnceAndOneLineTellsOfTheDropped) {
    const auto logged = [&] {
        return std::count_if(r.calls.begin(), r.calls.end(),
                             [](const std::string& c) { return c.starts_with("log "); });
    };
    // All twenty plays come at the same instant, so no deadline frees a place in between: 0 to 7
    // start and 8 to 19 are dropped.
    for (int i = 0; i < 20; ++i) send(event::Play{Game{"https://g/" + std::to_string(i), std::nullopt, std::nullopt}});
    EXPECT_EQ(r.played.size(), 8u);
    EXPECT_EQ(state.starting.games().size(), 8u);
    EXPECT_EQ(logged(), 1);
    // The single line names the first dropped game. The eleven drops after it are silent.
    EXPECT_EQ(r.calls.back(), "log Too many games starting at once: Play of https://g/8 dropped");
    // The page marked each dropped game as starting at the press: each note goes again.
    for (int i = 8; i < 20; ++i) {
        // A dropped game never reaches play, but its page must still be told to take the note
        // away, exactly once for each address.
        const std::string cleared = R"(window.nimboStarting?.("https://g/)" + std::to_string(i) + R"(", null, false))";
        EXPECT_EQ(std::count(r.scripts.begin(), r.scripts.end(), cleared), 1) << i;
    }
    // A game already starting is no new start: its note shows again.
    send(event::Play{Game{"https://g/0", std::nullopt, std::nullopt}});
    EXPECT_EQ(r.scripts.back(), R"(window.nimboStarting?.("https://g/0", null, true))");
    // A sign-in's replay counts the same.
    send(event::SignIn{Game{"https://g/signed", std::nullopt, std::nullopt}, "https://login"});
    send(event::SignedIn{2});
    EXPECT_EQ(r.played.size(), 8u);

    // A game that has started frees its place; a later run of drops is told of again.
    send(event::StartingEnded{1});
    // Game 0 held id 1, so ending it leaves seven starting, and this play takes the eighth place
    // again.
    send(event::Play{Game{"https://g/late", std::nullopt, std::nullopt}});
    EXPECT_EQ(r.played.size(), 9u);
    send(event::Play{Game{"https://g/later", std::nullopt, std::nullopt}});
    // Two and not three: the sign-in's dropped replay belonged to the first run of drops and wrote
    // no line.
    EXPECT_EQ(logged(), 2);
    // Notes that reach their deadline free all places.
    send(shell::Wake{}, starting_time::launcher + 1s);
    send(event::Play{Game{"https://g/after", std::nullopt, std::nullopt}});
    // Ten attempts reached the games service: the first eight, then "late" and "after".
    EXPECT_EQ(r.played.size(), 10u);
}

TEST_F(HandlerTest, OneReportSendsAtATimeAndASecondIsTold) {
    send(event::Report{"g", "crashed", "", ""});
    send(event::Report{"g", "slow", "", ""});
    // The second report never reaches the service. It is answered through the same page call that
    // carries a real outcome, so the form needs no separate path for it.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"report crashed"}));
    EXPECT_EQ(r.scripts.back(), R"(window.nimboReportDone?.({"status":"busy"}))");
    send(event::ReportDone{R"({"status":"sent","id":null})"});
    EXPECT_EQ(r.scripts.back(), R"(window.nimboReportDone?.({"status":"sent","id":null}))");
    // Accepted although reports_running still holds the first handle: the posted outcome alone is
    // enough to let the next report start.
    send(event::Report{"g", "slow", "", ""});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"report crashed", "report slow"}));

    // A thread that ends without posting its outcome (out of memory) lets go all the same.
    send(event::Report{"g", "sound", "", ""});
    EXPECT_EQ(r.calls.size(), 2u);
    // Destroys the handles, as the end of the threads would. No ReportDone was sent for "slow", so
    // this is the second way the launcher learns that a report is over.
    r.reports_running.clear();
    send(event::Report{"g", "sound", "", ""});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"report crashed", "report slow", "report sound"}));
}

// What a screen reader hears of the statuses the launcher puts in the page: each once,
// as it happens.
TEST_F(HandlerTest, EachStatusIsAnnouncedOnceAsItHappens) {
    send(event::Play{Game{"https://g/a", "Brackenmoor", std::nullopt}});
    EXPECT_EQ(r.said, (std::vector<std::string>{"Starting Brackenmoor\u2026"}));
    // The note shown again, for a second Play or a new document, is not said again.
    send(event::Play{Game{"https://g/a", "Brackenmoor", std::nullopt}}, 1s);
    send(event::PortalLoaded{}, 1s);
    // PortalLoaded sends the note to the page again, but repeating a script must not repeat the
    // speech.
    EXPECT_EQ(r.said.size(), 1u);
    send(event::Play{Game{"https://g/b", std::nullopt, std::nullopt}});
    // A game without a title gets a general phrase; its address is not read out.
    EXPECT_EQ(r.said.back(), "Starting the game\u2026");
    // A play that could not start says nothing here: its dialog speaks for it.
    r.play_result = false;
    send(event::Play{Game{"https://g/c", "C", std::nullopt}});
    EXPECT_EQ(r.said.size(), 2u);
    // Its deadline ends a note without a word.
    send(shell::Wake{}, 31s);
    // b's note is the youngest, started 31 s before this wake. The check covers its deadline just
    // as long as starting_time::launcher is no more than that.
    EXPECT_EQ(r.said.size(), 2u);

    r.said.clear();
    send(event::Report{"g", "crashed", "", ""});
    send(event::Report{"g", "slow", "", ""});
    // The refused report goes straight to the busy text, with no second "Sending" before it.
    EXPECT_EQ(r.said,
              (std::vector<std::string>{"Sending\u2026", "The report server is busy, try again in a few minutes."}));
}

TEST_F(HandlerTest, AReportsOutcomeIsAnnouncedAsTheFormShowsIt) {
    // Pairs an outcome's JSON with the sentence to be spoken. An id may be a string or a number
    // and is left out when null. A failure without a message and text that isn't JSON both end in
    // "unknown error", so a malformed outcome is still announced.
    const struct {
        const char* json;
        const char* said;
    } cases[] = {
        {R"({"status":"sent","id":"1"})", "Sent: #1. Thank you!"},
        {R"({"status":"sent","id":42})", "Sent: #42. Thank you!"},
        {R"({"status":"sent","id":null})", "Sent. Thank you!"},
        {R"({"status":"wait"})", "Please wait a few minutes before sending another report."},
        {R"({"status":"busy"})", "The report server is busy, try again in a few minutes."},
        {R"({"status":"failed","message":"the server answered 500"})",
         "Couldn't send the report: the server answered 500"},
        {R"({"status":"failed"})", "Couldn't send the report: unknown error"},
        {"not json", "Couldn't send the report: unknown error"},
    };
    for (const auto& c : cases) {
        // A report is started on each round so that an outcome has something to answer. ReportDone
        // then ends it, which lets the next round's report start instead of being told busy.
        send(event::Report{"g", "crashed", "", ""});
        send(event::ReportDone{c.json});
        EXPECT_EQ(r.said.back(), c.said) << c.json;
    }
}

}  // namespace
