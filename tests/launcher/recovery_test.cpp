// Bringing the portal back: the cause table, the schedule and its jitter, Retry-After,
// the crash budget and the recovery state over a fake clock; the launcher's own pages.

#include "launcher/page/recovery.hpp"
#include "launcher/page/own_pages.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using recovery::Actions;
using recovery::Cause;
using recovery::Clock;
using recovery::LoadError;
using recovery::Milliseconds;

// The rows fix precedence as well as the mapping. With the last field false, a refused connection
// turns from not_answering into offline, but a certificate problem stays untrusted.
TEST(RecoveryCause, FromDomainCodeCertificateAndStatus) {
    struct Case {
        const char* name;
        // Filled by position: error domain, code, certificate flags, HTTP status if there was one,
        // and whether the network is up. Two neighbouring ints can be swapped without a compiler
        // error.
        LoadError error;
        // Empty means the error gives no cause at all, as for a download, a cancelled load or a
        // 500.
        std::optional<Cause> cause;
    };
    // The code alone does not decide. WebKitPolicyError 102 gives server_trouble with status 502
    // or 503, and nothing with status 500 or none. An unknown domain falls back to not_answering.
    const Case cases[] = {
        {"refused", {"g-io-error-quark", 39, 0, {}, true}, Cause::not_answering},
        {"refused while the monitor says offline", {"g-io-error-quark", 39, 0, {}, false}, Cause::offline},
        {"network unreachable", {"g-io-error-quark", 38, 0, {}, true}, Cause::offline},
        {"name not resolved", {"g-resolver-error-quark", 0, 0, {}, true}, Cause::not_found},
        {"host not found", {"g-io-error-quark", 28, 0, {}, true}, Cause::not_found},
        {"certificate flags", {"g-tls-error-quark", 3, 4, {}, true}, Cause::untrusted},
        {"tls domain alone", {"g-tls-error-quark", 0, 0, {}, true}, Cause::untrusted},
        {"certificate beats offline", {"g-tls-error-quark", 0, 4, {}, false}, Cause::untrusted},
        {"503 refused by policy", {"WebKitPolicyError", 102, 0, 503, true}, Cause::server_trouble},
        {"502", {"WebKitPolicyError", 102, 0, 502, true}, Cause::server_trouble},
        {"500 is the portal's own page", {"WebKitPolicyError", 102, 0, 500, true}, std::nullopt},
        {"policy change", {"WebKitPolicyError", 102, 0, {}, true}, std::nullopt},
        {"a port the engine won't use", {"WebKitPolicyError", 103, 0, {}, true}, Cause::refused_port},
        {"download", {"WebKitDownloadError", 400, 0, {}, true}, std::nullopt},
        {"cancelled by the engine", {"WebKitNetworkError", 302, 0, {}, true}, std::nullopt},
        {"cancelled by GIO", {"g-io-error-quark", 19, 0, {}, true}, std::nullopt},
        {"another engine error", {"WebKitNetworkError", 399, 0, {}, true}, Cause::not_answering},
        {"unknown domain", {"soup-session-error-quark", 2, 0, {}, true}, Cause::not_answering},
    };
    for (const auto& c : cases) EXPECT_EQ(recovery::cause_of(c.error), c.cause) << c.name;
}

TEST(RecoverySchedule, DoublesToThirtyTwoThenEveryMinuteWithinTwentyPercent) {
    // The wait is 2 s doubled per earlier try: tries 0 gives 2 s and tries 4 gives 32 s. The next
    // doubling would be 64 s, but from there the step stays at 60 s.
    const int expected[] = {2, 4, 8, 16, 32, 60, 60, 60};
    for (int tries = 0; tries < 8; ++tries) EXPECT_EQ(recovery::step(tries), std::chrono::seconds(expected[tries]));
    // The draw runs from 0 to 1 and scales the wait linearly from 0.8 to 1.2, so 0.0 turns 10 s
    // into 8 s and 0.5 leaves it alone.
    EXPECT_EQ(recovery::with_jitter(10s, 0.0), 8s);
    EXPECT_EQ(recovery::with_jitter(10s, 0.5), 10s);
    // 10000 ms times 1.1999996 is 11999.996 ms. The expected 12000 shows that the result is
    // rounded, not cut down to 11999.
    EXPECT_EQ(recovery::with_jitter(10s, 0.999999), Milliseconds(12000));
    // A source that misbehaves still stays within the bounds.
    for (double unit : {-1.0, 2.0, std::nan("")}) {
        // 48 s and 72 s are 60 s times 0.8 and 1.2. NaN is the awkward draw: every ordered
        // comparison with it is false, so a clamp built on comparisons must be written with that
        // in mind.
        const auto wait = recovery::with_jitter(60s, unit);
        EXPECT_GE(wait, 48s);
        EXPECT_LE(wait, 72s);
    }
}

TEST(RecoveryRetryAfter, SecondsAndHttpDatesClampedToOneSecondToTenMinutes) {
    // 1994-11-06 08:49:37 UTC.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
    struct Case {
        const char* value;
        // Empty means the value can't be read. Recovery::failed takes the same empty value, and
        // then the wait comes from the schedule.
        std::optional<Milliseconds> wait;
    };
    // Blanks around a number are dropped, and a number too big for 64 bits still counts as long,
    // giving 600 s and not a failure. Dates are measured from `now`: 08:49:47 less 08:49:37 is 10
    // s. A past date gives the lower bound of 1 s, and one a day ahead the upper bound. A sign, a
    // fraction, a zone other than GMT, an unknown month or hour 25 makes the value unreadable.
    const Case cases[] = {
        {"3", 3s},
        {" 120 ", 120s},
        {"0", 1s},
        {"3600", 600s},
        {"99999999999999999999", 600s},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 10s},
        {"Sunday, 06-Nov-94 08:50:37 GMT", 60s},
        {"Sun Nov  6 08:49:40 1994", 3s},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 1s},  // in the past
        {"Mon, 07 Nov 1994 08:49:37 GMT", 600s},
        {"-3", std::nullopt},
        {"3.5", std::nullopt},
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:47 UTC", std::nullopt},
        {"Sun, 31 Foo 1994 08:49:47 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:47 GMT", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(recovery::retry_after(c.value, now), c.wait) << c.value;
    EXPECT_EQ(recovery::http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    // A leap day: 21243 days after 1970-01-01, times 86400, plus 43200 s for noon.
    EXPECT_EQ(recovery::http_date("Tue, 29 Feb 2028 12:00:00 GMT"), 1835438400);
}

TEST(RecoveryLog, AddressesLoseQueryFragmentAndCredentials) {
    EXPECT_EQ(recovery::loggable_address("https://u:p@portal.example:8443/play/?token=secret#x"),
              "https://portal.example:8443/play/");
    // With no host to show, just the scheme is kept. An address that can't be parsed is replaced
    // by a fixed text, so none of it reaches the log.
    EXPECT_EQ(recovery::loggable_address("about:blank"), "about:");
    EXPECT_EQ(recovery::loggable_address("not an address"), "(an address that doesn't parse)");
}

// Each call records a crash and returns how many fall within the last minute, this one included. A
// crash exactly 60 s old no longer counts: at t + 60s those at 10, 59 and 60 s remain, which makes
// 3.
TEST(RecoveryCrashBudget, CountsTheLastMinuteOnly) {
    recovery::CrashBudget budget;
    const auto t = Clock::time_point{} + 1000s;
    EXPECT_EQ(budget.crashed(t), 1);
    EXPECT_EQ(budget.crashed(t + 10s), 2);
    EXPECT_EQ(budget.crashed(t + 59s), 3);
    EXPECT_EQ(budget.crashed(t + 60s), 3);  // the first has left the minute
    EXPECT_EQ(budget.crashed(t + 200s), 1);
}

// The recovery state together with the two things it depends on, the random draw and the time,
// both set by the test so that no test has to sleep.
struct Fixture {
    // The middle draw leaves each step unchanged, so the tests can expect plain waits of 2, 4 and
    // 8 s.
    double draw = 0.5;
    // The lambda reads `draw` at each call, so a test can change it between failures. It holds
    // `this`, so a copied Fixture would still draw from the first one.
    recovery::Recovery recovery{[this] { return draw; }};
    Clock::time_point now = Clock::time_point{} + 1000s;

    // The tests compare whole Actions values, so expecting this one also proves that nothing else
    // was asked for, such as hiding the bar.
    Actions load_portal() {
        Actions a;
        a.load_portal = true;
        return a;
    }
    // A try that the page view starts: the engine's load begins and fails again.
    std::optional<Milliseconds> fail_again(Cause cause = Cause::not_answering) {
        // The load has to be reported as begun and ended before the failure, because a load still
        // marked as running holds back the tries that follow.
        recovery.load_started();
        recovery.load_ended();
        return recovery.failed(cause, std::nullopt, now).wait;
    }
};

TEST(Recovery, TriesOnScheduleOneLoadAtATimeAndACommitStartsOver) {
    Fixture f;
    f.recovery.load_started();
    f.recovery.load_ended();
    EXPECT_EQ(f.recovery.failed(Cause::not_answering, std::nullopt, f.now).wait, 2s);
    EXPECT_EQ(f.recovery.next_deadline(), f.now + 2s);
    // Asking too early returns nothing and leaves the plan in place; the same call at exactly the
    // deadline starts the try.
    EXPECT_EQ(f.recovery.due(f.now + 1s), Actions{});
    f.now += 2s;
    EXPECT_EQ(f.recovery.due(f.now), f.load_portal());
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt) << "no plan while the try runs";
    EXPECT_EQ(f.fail_again(), 4s);
    f.now += 4s;
    EXPECT_EQ(f.recovery.due(f.now), f.load_portal());

    // While a load of the page's own runs (its button), a due try waits for its end.
    EXPECT_EQ(f.fail_again(), 8s);
    f.recovery.load_started();
    f.now += 8s;
    EXPECT_EQ(f.recovery.due(f.now), Actions{});
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);
    // News of the network would normally start a try at once, but it too gives way to the load
    // that is running.
    EXPECT_EQ(f.recovery.network_available(), Actions{});
    f.recovery.load_ended();
    // The try held back was planned for 8 s after the failure, which is the present `now`. Once
    // the load ends the plan is back and already due.
    EXPECT_EQ(f.recovery.next_deadline(), f.now);

    f.recovery.load_started();
    // The commit comes while the load is still running. It drops the held try and the count of
    // failures, so the load_ended after it brings no deadline back, unlike the one above.
    EXPECT_EQ(f.recovery.portal_committed(f.now), Actions{});
    f.recovery.load_ended();
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);
    EXPECT_EQ(f.recovery.shown(), Actions{}) << "nothing to try on a page that loaded";
    EXPECT_EQ(f.fail_again(), 2s) << "the schedule starts over";
}

TEST(Recovery, JitterAndRetryAfterSetTheWait) {
    Fixture f;
    f.draw = 0.0;
    // The first step of 2 s times 0.8.
    EXPECT_EQ(f.fail_again(), Milliseconds(1600));
    f.draw = 0.999;
    f.recovery.due(f.now + 2s);
    // The due call before this starts the second try, so the step is now 4 s. The factor is 0.8 +
    // 0.4 * 0.999 = 1.1996, giving 4798.4 ms, rounded to 4798.
    EXPECT_EQ(f.fail_again(), Milliseconds(4798));
    f.recovery.load_started();
    f.recovery.load_ended();
    // The server's wait is used exactly as given. The third step would have been 8 s, and the draw
    // of 0.999 would have stretched even 3 s.
    EXPECT_EQ(f.recovery.failed(Cause::server_trouble, 3s, f.now).wait, 3s);
}

TEST(Recovery, HiddenWindowRunsNoTimerAndTriesOnceWhenShown) {
    Fixture f;
    f.fail_again();
    f.recovery.hidden();
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);
    // A due call that arrives although no deadline is set must not load either, however late it
    // is.
    EXPECT_EQ(f.recovery.due(f.now + 10min), Actions{});
    // Hiding keeps the failure in mind and drops just the timer, so showing the window tries at
    // once whatever was left of the wait.
    EXPECT_EQ(f.recovery.shown(), f.load_portal());
    // The load counts as running from the moment it is asked for, before load_started is reported.
    EXPECT_EQ(f.recovery.shown(), Actions{}) << "one load at a time";
    // A second start brings a visible window forward: that tries at once too.
    f.fail_again();
    EXPECT_EQ(f.recovery.shown(), f.load_portal());
    f.fail_again();
    EXPECT_EQ(f.recovery.network_available(), f.load_portal());
}

TEST(Recovery, WhatTryingAgainCannotMendIsNeverTriedByItselfAndTheLogSaysWhy) {
    const std::pair<Cause, std::string_view> cases[] = {
        {Cause::untrusted, "its certificate isn't trusted"},
        {Cause::refused_port, "the web engine refuses its port"},
    };
    for (const auto& [cause, why] : cases) {
        Fixture f;
        f.recovery.load_started();
        f.recovery.load_ended();
        // The plan holds either a wait or the reason there is none; the loop further down checks
        // the opposite case.
        const auto plan = f.recovery.failed(cause, std::nullopt, f.now);
        EXPECT_EQ(plan.wait, std::nullopt) << why;
        EXPECT_EQ(plan.no_tries, why);
        EXPECT_EQ(f.recovery.next_deadline(), std::nullopt) << why;
        // An hour on, neither the timer, the window being shown nor the network coming back may
        // start a load. Only reload_asked gets past the cause.
        EXPECT_EQ(f.recovery.due(f.now + 1h), Actions{}) << why;
        EXPECT_EQ(f.recovery.shown(), Actions{}) << why;
        EXPECT_EQ(f.recovery.network_available(), Actions{}) << why;
        EXPECT_EQ(f.recovery.reload_asked(), f.load_portal()) << "a person may ask";
    }
    // Every other cause is tried on schedule, and says nothing of why not.
    for (Cause cause : {Cause::offline, Cause::not_found, Cause::server_trouble, Cause::not_answering}) {
        Fixture f;
        EXPECT_EQ(recovery::why_no_tries(cause), std::nullopt);
        const auto plan = f.recovery.failed(cause, std::nullopt, f.now);
        // The cause does not change the pace: each of these four starts at the first step.
        EXPECT_EQ(plan.wait, 2s);
        EXPECT_EQ(plan.no_tries, "");
    }
}

TEST(Recovery, CrashesReloadTwiceAMinuteThenStopUntilAsked) {
    Fixture f;
    // A crash reloads at once, without the 2 s wait that a failed load gets.
    EXPECT_EQ(f.recovery.crashed(f.now), f.load_portal());
    f.recovery.load_ended();
    f.recovery.hidden();
    // The crash still counts towards the budget while hidden; only its reload is put off.
    EXPECT_EQ(f.recovery.crashed(f.now + 5s), Actions{}) << "hidden: reloads when shown";
    EXPECT_EQ(f.recovery.shown(), f.load_portal());
    f.recovery.load_ended();
    Actions stopped;
    // The field carries the number of crashes within the minute, here those at 0, 5 and 10 s, and
    // a third one stops the reloading.
    stopped.stopped = 3;
    EXPECT_EQ(f.recovery.crashed(f.now + 10s), stopped);
    EXPECT_EQ(f.recovery.shown(), Actions{});
    EXPECT_EQ(f.recovery.network_available(), Actions{});
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);
    // Being asked lifts the stop, which neither showing the window nor the network coming back
    // does.
    EXPECT_EQ(f.recovery.reload_asked(), f.load_portal());
    f.recovery.load_ended();
    // A minute after the first two, a crash is forgiven again.
    EXPECT_EQ(f.recovery.crashed(f.now + 70s), f.load_portal());
}

TEST(Recovery, TheHangBarComesAfterTenSilentSecondsAndGoesByItself) {
    Fixture f;
    EXPECT_EQ(f.recovery.responsive(false, f.now), Actions{});
    // The report of silence asks for nothing yet; it only sets the deadline at which the bar is
    // due.
    EXPECT_EQ(f.recovery.next_deadline(), f.now + 10s);
    EXPECT_EQ(f.recovery.due(f.now + 9s), Actions{});
    Actions bar;
    bar.show_bar = true;
    EXPECT_EQ(f.recovery.due(f.now + 10s), bar);
    Actions gone;
    gone.hide_bar = true;
    EXPECT_EQ(f.recovery.responsive(true, f.now + 12s), gone);

    // "Wait" hides it until the next ten seconds of silence.
    f.recovery.responsive(false, f.now + 20s);
    EXPECT_EQ(f.recovery.due(f.now + 30s), bar);
    // The ten seconds run afresh from the press, so 31 s moves the bar to 41 s.
    f.recovery.wait_pressed(f.now + 31s);
    EXPECT_EQ(f.recovery.due(f.now + 40s), Actions{});
    EXPECT_EQ(f.recovery.due(f.now + 41s), bar);
    // Reload asked from the bar takes it away.
    Actions reload = f.load_portal();
    // One Actions value can ask for several things: the reload and the removal of the bar come
    // together.
    reload.hide_bar = true;
    EXPECT_EQ(f.recovery.reload_asked(), reload);
}

TEST(Recovery, APressTheEngineMissesIsCheckedByTheLauncher) {
    Fixture f;
    Actions ask;
    ask.ask_page = true;
    EXPECT_EQ(f.recovery.pressed(f.now), ask);
    EXPECT_EQ(f.recovery.pressed(f.now + 1s), Actions{}) << "one check at a time";
    // A check has 3 s to be answered. Its limit uses the same deadline as the tries and the bar,
    // so one timer serves them all.
    EXPECT_EQ(f.recovery.next_deadline(), f.now + 3s);
    // Unanswered past its limit: silent from there, the bar ten seconds later.
    EXPECT_EQ(f.recovery.due(f.now + 3s), Actions{});
    EXPECT_EQ(f.recovery.next_deadline(), f.now + 13s);
    EXPECT_EQ(f.recovery.pressed(f.now + 5s), ask) << "an overdue check is asked afresh";
    EXPECT_EQ(f.recovery.pressed(f.now + 6s), Actions{}) << "one check at a time";
    Actions bar;
    bar.show_bar = true;
    // The bar is counted from the first check's limit at 3 s. The second check, asked at 5 s, does
    // not move it, or pressing again and again would keep the bar away.
    EXPECT_EQ(f.recovery.due(f.now + 13s), bar);
    // The engine's word that it answers doesn't take the bar away while the check is unanswered.
    EXPECT_EQ(f.recovery.responsive(true, f.now + 14s), Actions{});
    Actions gone;
    gone.hide_bar = true;
    // The answer to the check is what clears the silence that the check found.
    EXPECT_EQ(f.recovery.page_answered(f.now + 15s), gone);

    // An answer within the limit: no bar at all.
    EXPECT_EQ(f.recovery.pressed(f.now + 20s), ask);
    EXPECT_EQ(f.recovery.page_answered(f.now + 21s), Actions{});
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);

    // Reload forgets a check that can no longer be answered by the page it asked.
    EXPECT_EQ(f.recovery.pressed(f.now + 30s), ask);
    f.recovery.due(f.now + 33s);
    // No hide_bar is expected here: the silence began at 33 s, so the bar would not have come
    // before 43 s.
    EXPECT_EQ(f.recovery.reload_asked(), f.load_portal());
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);
    EXPECT_EQ(f.recovery.pressed(f.now + 40s), ask);
}

TEST(Recovery, ACheckNeverAnsweredNeitherBlocksNewChecksNorOutlivesACommit) {
    Fixture f;
    Actions ask;
    ask.ask_page = true;
    Actions bar;
    bar.show_bar = true;
    Actions gone;
    gone.hide_bar = true;
    EXPECT_EQ(f.recovery.pressed(f.now), ask);
    f.recovery.due(f.now + 3s);
    EXPECT_EQ(f.recovery.due(f.now + 13s), bar);
    f.recovery.wait_pressed(f.now + 14s);
    // The first check's answer never comes: a press asks again, and that answer ends it all.
    EXPECT_EQ(f.recovery.pressed(f.now + 15s), ask);
    // Nothing has to be hidden, since "Wait" already took the bar away. The answer must still
    // cancel the bar planned for 24 s, which the next line checks.
    EXPECT_EQ(f.recovery.page_answered(f.now + 16s), Actions{});
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt) << "the bar must not come back";

    // A new portal page forgets a check of the one before, bar and all.
    EXPECT_EQ(f.recovery.pressed(f.now + 20s), ask);
    f.recovery.due(f.now + 23s);
    EXPECT_EQ(f.recovery.due(f.now + 33s), bar);
    f.recovery.load_started();
    // The bar came from a check put to the old page, which can't answer any more, so the commit
    // itself has to take it away.
    EXPECT_EQ(f.recovery.portal_committed(f.now + 34s), gone);
    f.recovery.load_ended();
    EXPECT_EQ(f.recovery.next_deadline(), std::nullopt);
    EXPECT_EQ(f.recovery.due(f.now + 60s), Actions{});
    // The engine's own word still counts after a commit.
    f.recovery.responsive(false, f.now + 61s);
    // Silence reported by the engine is kept apart from checks: the commit at 62 s leaves its
    // deadline at 71 s and does not restart the ten seconds.
    EXPECT_EQ(f.recovery.next_deadline(), f.now + 71s);
    EXPECT_EQ(f.recovery.portal_committed(f.now + 62s), Actions{});
    EXPECT_EQ(f.recovery.next_deadline(), f.now + 71s);
}

TEST(OwnPages, CauseSentencesAndEscapedFilling) {
    EXPECT_EQ(own_pages::cause_sentence(Cause::offline, "x", std::nullopt),
              "This computer is offline. The games will load as soon as it's back online.");
    EXPECT_EQ(own_pages::cause_sentence(Cause::not_found, "portal.example", std::nullopt),
              "portal.example couldn't be found. Check your internet connection.");
    EXPECT_EQ(own_pages::cause_sentence(Cause::untrusted, "portal.example", std::nullopt),
              "portal.example's certificate isn't trusted, so the launcher won't show its page.");
    EXPECT_EQ(own_pages::cause_sentence(Cause::server_trouble, "portal.example", 503),
              "portal.example is having trouble (503). Trying again soon.");
    // A host that looks like a placeholder must come out as it is, so the inserted text may not be
    // searched for placeholders again.
    EXPECT_EQ(own_pages::cause_sentence(Cause::not_answering, "{code}", std::nullopt), "{code} isn't answering.");
    // The page shows the same sentence as for not_answering; the port is named only in the reason
    // that why_no_tries gives.
    EXPECT_EQ(own_pages::cause_sentence(Cause::refused_port, "portal.example", std::nullopt),
              "portal.example isn't answering.");

    const auto page = own_pages::cant_reach(Cause::not_answering, "<b>&\"'", std::nullopt, "<script>@CAUSE@",
                                            "http://h/?a=1&b=\"2\"", Milliseconds(4001));
    // 4001 ms is rounded up to whole seconds, so the countdown does not end before the try.
    EXPECT_EQ(page.seconds, 5);
    // Values are escaped for text and for quoted attributes alike. The detail contains @CAUSE@
    // itself, which must survive, so filling is one pass over the template. A name that fill
    // doesn't know stays as written.
    const std::string filled = own_pages::fill(
        "<h1>@HEADING@</h1><p>@CAUSE@</p><pre>@DETAIL@</pre><b data-a=\"@ADDRESS@\">@BUTTON@</b>"
        "<i data-t=\"@COUNTDOWN@\" data-s=\"@SECONDS@\"></i>@UNKNOWN@<html lang=\"@LANG@\">",
        page);
    EXPECT_EQ(filled,
              "<h1>Can&#39;t reach the games portal</h1><p>&lt;b&gt;&amp;&quot;&#39; isn&#39;t answering.</p>"
              "<pre>&lt;script&gt;@CAUSE@</pre><b data-a=\"http://h/?a=1&amp;b=&quot;2&quot;\">Try again</b>"
              "<i data-t=\"Trying again in {n} s\u2026\" data-s=\"5\"></i>@UNKNOWN@<html lang=\"en\">");

    // No planned try: no countdown at all.
    const auto stopped = own_pages::stopped(3, "http://h/");
    // Without a planned try the two countdown names are still known and become empty, unlike
    // @UNKNOWN@ above, which is left standing.
    EXPECT_EQ(own_pages::fill("@HEADING@|@CAUSE@|@BUTTON@|@COUNTDOWN@|@SECONDS@", stopped),
              "The games page stopped|It stopped 3 times in the last minute.|Reload||");
}

// The heading and cause are said as a page appears, and not again for a page that says
// the same: a try that fails alike is not read through once more.
TEST(OwnPages, APageThatSaysAgainWhatTheLastSaidIsNotIntroduced) {
    // The caller keeps this between pages. introduce compares the new page with it and then stores
    // what the new page says.
    std::string last;
    const auto reach = [](Cause cause) {
        return own_pages::cant_reach(cause, "127.0.0.1", std::nullopt, "", "http://127.0.0.1/", Milliseconds(2000));
    };
    // The rows run in order and share `last`. Only the page directly before counts, so
    // not_answering is introduced again once offline has come between.
    const struct {
        own_pages::Page page;
        bool introduced;
    } steps[] = {
        {reach(Cause::not_answering), true},
        {reach(Cause::not_answering), false},  // the next try, its countdown new
        {reach(Cause::offline), true},
        {reach(Cause::not_answering), true},
        {own_pages::stopped(3, "http://127.0.0.1/"), true},
        {own_pages::stopped(3, "http://127.0.0.1/"), false},
    };
    // Each step is copied because introduce writes to the page. It has to run before fill, which
    // turns the flag into the aria attributes, empty when the page is not introduced.
    for (auto step : steps) {
        own_pages::introduce(step.page, last);
        EXPECT_EQ(step.page.introduce, step.introduced) << step.page.cause;
        EXPECT_EQ(
            own_pages::fill("<main aria-labelledby=\"@LABELLEDBY@\"><b aria-describedby=\"@DESCRIBEDBY@\">", step.page),
            step.introduced ? "<main aria-labelledby=\"heading\"><b aria-describedby=\"heading cause-text\">"
                            : "<main aria-labelledby=\"\"><b aria-describedby=\"\">");
    }
    // Once the portal has shown, the same failure is news again.
    last.clear();
    auto again = reach(Cause::not_answering);
    own_pages::introduce(again, last);
    EXPECT_TRUE(again.introduce);
}

// The own page runs its one script by its hash alone, and allows no base or form
// target: an escaping mistake in a filled text cannot run anything.
TEST(OwnPages, TheTemplatesPolicyAllowsOnlyItsOwnScript) {
    std::ifstream file(ORVANE_SOURCE_DIR "/desktop/launcher/resources/launcher-page.html", std::ios::binary);
    // The file is read in binary because the hash covers its exact bytes. If it can't be opened
    // the text is empty, and the ASSERTs below end the test.
    const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto open = page.find("<script>");
    const auto close = page.find("</script>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    // The search leaves out the closing bracket, so a second script tag with attributes is found
    // too.
    EXPECT_EQ(page.find("<script", open + 1), std::string::npos) << "one script only";
    // 8 is the length of "<script>". The browser hashes exactly what stands between the tags, so a
    // changed blank or line break gives another hash.
    const std::string script = page.substr(open + 8, close - open - 8);
    EXPECT_EQ(script.find('@'), std::string::npos) << "the script is fixed: nothing is filled into it";

    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    // 32 digest bytes become 44 base64 characters and a closing null, which EVP_EncodeBlock writes
    // and the conversion to a string below relies on.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    const std::string policy = "default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-" +
                               std::string(reinterpret_cast<const char*>(encoded)) +
                               "'; base-uri 'none'; form-action 'none'";
    // The whole attribute must match, so an added, missing or reordered directive fails as well.
    // After a change to the script, the message shows the policy with the new hash.
    EXPECT_NE(page.find("content=\"" + policy + "\""), std::string::npos) << "wanted: " << policy;
}

}  // namespace
