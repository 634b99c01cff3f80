/*
 * Decides when a portal page that failed, crashed or hangs is loaded again, without loading
 * anything or running a timer itself. Recovery's methods take an event, often with the current
 * time, change the shared flags and deadlines, and return Actions or a Plan for the caller to
 * carry out. For a failure, cause_of sorts the error and failed() plans a try; next_deadline()
 * then tells when due() has to be called, and due() starts it. portal_committed() ends the trouble
 * and resets the step count. The free functions read Retry-After values and HTTP dates into waits.
 */
#include "launcher/page/recovery.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/text.hpp"
#include "url/url.hpp"

namespace recovery {

namespace {

constexpr std::chrono::seconds shortest_retry_after{1};
constexpr std::chrono::minutes longest_retry_after{10};

// Keeps a server's wish between one second and ten minutes, so "0" can't cause a tight loop of
// loads. The explicit template argument converts both bounds to milliseconds.
Milliseconds clamp_retry_after(Milliseconds wait) {
    return std::clamp<Milliseconds>(wait, shortest_retry_after, longest_retry_after);
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> number(std::string_view text) {
    // Nine digits at most, since 999999999 still fits a 32-bit int and a tenth digit might not.
    // Signs and empty text fail all_digits.
    if (!all_digits(text) || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

std::optional<int> month_of(std::string_view name) {
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (months[i] == name) return int(i) + 1;
    }
    return std::nullopt;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01 the year becomes
    // 1969, the era 4, the year of the era 369 and the day of the year 306; the day of the era is
    // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are shifted first to land in the era below:
    // year -1 is in era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = year - era * 400;
    const int shifted_month = month > 2 ? month - 3 : month + 9;
    // March to July have 153 days, a pattern that repeats: for April the shifted month is 1 and
    // (153 + 2) / 5 gives the 31 days of March before it.
    const auto day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    const auto day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Runs of spaces count as one, so a day padded with a space still makes one word. The parts are
// views into `text`, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end > i) parts.push_back(text.substr(i, end - i));
        i = end;
    }
    return parts;
}

std::optional<std::int64_t> seconds_of(int year, std::string_view month_name, std::string_view day_text,
                                       std::string_view clock) {
    const auto month = month_of(month_name);
    const auto day = number(day_text);
    // The clock's length is tested before its colons are indexed, so a short word is refused and
    // not read past its end.
    if (!month || !day || *day < 1 || *day > 31 || clock.size() != 8 || clock[2] != ':' || clock[5] != ':') {
        return std::nullopt;
    }
    const auto hours = number(clock.substr(0, 2));
    const auto minutes = number(clock.substr(3, 2));
    const auto seconds = number(clock.substr(6, 2));
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 60) return std::nullopt;
    return days_from_civil(year, *month, *day) * 86400 + *hours * 3600 + *minutes * 60 + *seconds;
}

}  // namespace

// The order of the tests decides the cause when several fit. An empty result means the error isn't
// treated as a failure of the portal.
std::optional<Cause> cause_of(const LoadError& error) {
    if (error.http_status && is_server_trouble(*error.http_status)) return Cause::server_trouble;
    const std::string_view domain = error.domain;
    // Has to come before the next line, which gives up on every other error of the policy domain.
    if (domain == policy_error_domain && error.code == policy_error_restricted_port) return Cause::refused_port;
    if (domain == policy_error_domain || domain == download_error_domain) return std::nullopt;
    if (domain == network_error_domain && error.code == network_error_cancelled) return std::nullopt;
    if (domain == io_error_domain && error.code == io_error_cancelled) return std::nullopt;
    if (error.tls_errors != 0 || domain == tls_error_domain) return Cause::untrusted;
    // Tested before the resolver: without a network names can't be looked up either, and the cause
    // is then offline, not not_found.
    if (!error.network_available || (domain == io_error_domain && error.code == io_error_network_unreachable)) {
        return Cause::offline;
    }
    if (domain == resolver_error_domain || (domain == io_error_domain && error.code == io_error_host_not_found)) {
        return Cause::not_found;
    }
    return Cause::not_answering;
}

// An empty result means tries may go on. The reasons are string literals, so the view that
// failed() puts in its Plan stays valid.
std::optional<std::string_view> why_no_tries(Cause cause) {
    switch (cause) {
        case Cause::untrusted:
            return "its certificate isn't trusted";
        case Cause::refused_port:
            return "the web engine refuses its port";
        case Cause::offline:
        case Cause::not_found:
        case Cause::server_trouble:
        case Cause::not_answering:
            break;
    }
    return std::nullopt;
}

bool is_server_trouble(int status) { return status == 502 || status == 503 || status == 504; }

// Waits double from 2 s at no tries to 32 s at four, and stay at 60 s from the fifth on.
Milliseconds step(int tries) {
    static constexpr std::array<int, 5> seconds = {2, 4, 8, 16, 32};
    if (tries < 0) tries = 0;
    if (std::size_t(tries) < seconds.size()) return std::chrono::seconds(seconds[std::size_t(tries)]);
    return std::chrono::seconds(60);
}

Milliseconds with_jitter(Milliseconds wait, double unit) {
    // Written as a negated test so that NaN, which fails every comparison, becomes 0 too. The
    // factor runs from 0.8 to 1.2: a wait of 60 s ends up between 48 s and 72 s.
    if (!(unit >= 0.0)) unit = 0.0;
    if (unit >= 1.0) unit = 1.0;
    const double factor = 0.8 + 0.4 * unit;
    return Milliseconds(std::llround(double(wait.count()) * factor));
}

// The three date forms are told apart by their number of words: six, four or five. The weekday's
// name isn't compared with the date.
std::optional<std::int64_t> http_date(std::string_view value) {
    const auto parts = words(value);
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (parts.size() == 6 && parts[0].size() == 4 && parts[0].back() == ',' && parts[5] == "GMT" &&
        parts[1].size() == 2 && parts[3].size() == 4) {
        const auto year = number(parts[3]);
        if (!year) return std::nullopt;
        return seconds_of(*year, parts[2], parts[1], parts[4]);
    }
    // "Sunday, 06-Nov-94 08:49:37 GMT": a two-digit year more than 50 years ahead is in
    // the past century; a fixed pivot will do for a wait of at most ten minutes.
    if (parts.size() == 4 && parts[0].back() == ',' && parts[3] == "GMT" && parts[1].size() == 9 &&
        parts[1][2] == '-' && parts[1][6] == '-') {
        const auto year = number(parts[1].substr(7, 2));
        if (!year) return std::nullopt;
        // The pivot is 70: "94" gives 1994, "69" gives 2069 and "70" gives 1970.
        return seconds_of(*year < 70 ? 2000 + *year : 1900 + *year, parts[1].substr(3, 3), parts[1].substr(0, 2),
                          parts[2]);
    }
    // "Sun Nov  6 08:49:37 1994"
    if (parts.size() == 5 && parts[0].size() == 3 && parts[4].size() == 4 && parts[2].size() <= 2) {
        const auto year = number(parts[4]);
        if (!year) return std::nullopt;
        return seconds_of(*year, parts[1], parts[2], parts[3]);
    }
    return std::nullopt;
}

std::optional<Milliseconds> retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
    const auto trimmed = text::trim_ascii_space(value);
    if (all_digits(trimmed)) {
        // Longer than any clamp: the value only needs to be known to be large.
        if (trimmed.size() > 6) return clamp_retry_after(longest_retry_after);
        // At most six digits get here, so number() can't come back empty.
        return clamp_retry_after(std::chrono::seconds(*number(trimmed)));
    }
    const auto when = http_date(trimmed);
    if (!when) return std::nullopt;
    const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A date in the past gives 0, which the outer clamp raises to one second; one 90 s ahead gives
    // 90 s. Clamping plain seconds first keeps a far-off year from overflowing as milliseconds.
    return clamp_retry_after(std::chrono::seconds(std::clamp<std::int64_t>(*when - now_seconds, 0, 3600)));
}

std::string loggable_address(std::string_view address) {
    auto url = Url::parse(address);
    if (!url) return "(an address that doesn't parse)";
    if (!url->host()) return url->protocol();
    // Query and fragment are left out. An address without a host, such as a mailto: one, has
    // returned above with just its scheme.
    return url->protocol() + "//" + url->host_and_port() + (url->has_opaque_path() ? "" : url->pathname());
}

// Old crashes are dropped from the front only, so calls must come in time order. The returned
// count includes this crash.
int CrashBudget::crashed(Clock::time_point now) {
    while (!crashes_.empty() && now - crashes_.front() >= window) crashes_.pop_front();
    crashes_.push_back(now);
    return int(crashes_.size());
}

Recovery::Recovery(std::function<double()> random) : random_(std::move(random)) {}

// While loading_ is set try_now does nothing, so the end of a load has to be reported too, or
// planned tries never start.
void Recovery::load_started() { loading_ = true; }

void Recovery::load_ended() { loading_ = false; }

Actions Recovery::portal_committed(Clock::time_point now) {
    failing_ = false;
    stopped_ = false;
    no_tries_ = false;
    reload_when_shown_ = false;
    tries_ = 0;
    next_try_.reset();
    check_due_.reset();
    check_silent_ = false;
    return silence_changed(now);
}

// Call it when a load has failed. It leaves tries_ alone, because try_now counts a try as it
// starts.
Recovery::Plan Recovery::failed(Cause cause, std::optional<Milliseconds> retry_after, Clock::time_point now) {
    failing_ = true;
    stopped_ = false;
    next_try_.reset();
    const auto why_not = why_no_tries(cause);
    no_tries_ = why_not.has_value();
    if (why_not) return Plan{std::nullopt, *why_not};
    // The server's own wait is used exactly, without jitter. Otherwise, after two tries, the step
    // of 8 s becomes 6.4 to 9.6 s; with no random source 0.5 leaves it at 8 s.
    const Milliseconds wait = retry_after ? *retry_after : with_jitter(step(tries_), random_ ? random_() : 0.5);
    next_try_ = now + wait;
    return Plan{wait, {}};
}

// The one gate for automatic tries, from the timer, the network's return or the window being
// shown. Setting loading_ at once means that two of these in a row start one load, not two.
Actions Recovery::try_now() {
    Actions actions;
    if (loading_ || !failing_ || no_tries_ || stopped_) return actions;
    next_try_.reset();
    ++tries_;
    actions.load_portal = true;
    // Counted as running from here: the engine's start signal comes a little later.
    loading_ = true;
    return actions;
}

Actions Recovery::crashed(Clock::time_point now) {
    Actions actions;
    const int count = crashes_.crashed(now);
    next_try_.reset();
    // The load ended with the page's process; a flag left set would block shown() from reloading.
    loading_ = false;
    forget_silence();
    if (bar_shown_) {
        bar_shown_ = false;
        actions.hide_bar = true;
    }
    if (count > CrashBudget::reloads) {
        // Too many crashes: clearing these flags keeps the timer, the network and shown() from
        // loading again. reload_asked() still does.
        stopped_ = true;
        failing_ = false;
        reload_when_shown_ = false;
        actions.stopped = count;
        return actions;
    }
    if (visible_) {
        actions.load_portal = true;
        loading_ = true;
    } else {
        reload_when_shown_ = true;
    }
    return actions;
}

Actions Recovery::network_available() { return try_now(); }

Actions Recovery::shown() {
    visible_ = true;
    // A reload owed since a crash while hidden isn't a try after a failure, so it goes past
    // try_now and doesn't raise tries_.
    if (reload_when_shown_ && !loading_) {
        reload_when_shown_ = false;
        Actions actions;
        actions.load_portal = true;
        loading_ = true;
        return actions;
    }
    return try_now();
}

void Recovery::hidden() { visible_ = false; }

Actions Recovery::silence_changed(Clock::time_point now) {
    Actions actions;
    // Silence has two sources, the engine's signal and the unanswered check. The bar goes only
    // when both are over.
    if (!engine_silent_ && !check_silent_) {
        bar_at_.reset();
        if (bar_shown_) {
            bar_shown_ = false;
            actions.hide_bar = true;
        }
    } else if (!bar_at_ && !bar_shown_) {
        // Reached only with neither a deadline nor a bar, so a second report of the same silence
        // doesn't push the bar further off.
        bar_at_ = now + hang_limit;
    }
    return actions;
}

// Leaves engine_silent_ as it is: that flag follows the engine's signal and changes in
// responsive().
void Recovery::forget_silence() {
    bar_at_.reset();
    check_due_.reset();
    check_silent_ = false;
}

Actions Recovery::responsive(bool answering, Clock::time_point now) {
    engine_silent_ = !answering;
    return silence_changed(now);
}

Actions Recovery::pressed(Clock::time_point now) {
    Actions actions;
    // One check at a time: more presses neither ask the page again nor extend the running limit.
    if (check_due_) return actions;
    check_due_ = now + check_limit;
    actions.ask_page = true;
    return actions;
}

Actions Recovery::page_answered(Clock::time_point now) {
    check_due_.reset();
    check_silent_ = false;
    return silence_changed(now);
}

// The silence flags stay set, so the bar comes back after another hang_limit unless the page
// answers first. No hide_bar is returned from here.
void Recovery::wait_pressed(Clock::time_point now) {
    bar_shown_ = false;
    bar_at_ = now + hang_limit;
}

// A person's wish skips try_now's conditions, so it also loads after too many crashes, for a cause
// that allows no tries, or during a running load.
Actions Recovery::reload_asked() {
    Actions actions;
    next_try_.reset();
    reload_when_shown_ = false;
    forget_silence();
    if (bar_shown_) {
        bar_shown_ = false;
        actions.hide_bar = true;
    }
    actions.load_portal = true;
    loading_ = true;
    return actions;
}

Actions Recovery::due(Clock::time_point now) {
    Actions actions;
    if (check_due_ && now >= *check_due_) {
        check_due_.reset();
        // Set before silence_changed, which then starts the bar's deadline. Its result can be
        // ignored: with this flag set it never asks to hide the bar.
        check_silent_ = true;
        // Silent since the check's limit, as the engine counts its own.
        silence_changed(now);
    }
    if (bar_at_ && now >= *bar_at_) {
        bar_at_.reset();
        bar_shown_ = true;
        actions.show_bar = true;
    }
    if (visible_ && next_try_ && now >= *next_try_) {
        const auto tried = try_now();
        // Only this field is copied, so that a show_bar set above in the same call isn't lost.
        actions.load_portal = tried.load_portal;
    }
    return actions;
}

// The earliest moment at which due() has something to do, or nothing when no timer is needed. Ask
// again after each event, since most of them move the deadlines.
std::optional<Clock::time_point> Recovery::next_deadline() const {
    std::optional<Clock::time_point> next = bar_at_;
    if (check_due_ && (!next || *check_due_ < *next)) next = check_due_;
    // No timer runs for a hidden window: showing it tries at once. A try that cannot
    // start yet waits for the running load's end, which plans afresh.
    if (visible_ && next_try_ && !loading_ && (!next || *next_try_ < *next)) next = next_try_;
    return next;
}

}  // namespace recovery
