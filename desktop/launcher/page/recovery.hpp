#pragma once

// Bringing the portal page back: what a failed load means, when to ask the portal again,
// how many crashes of the web process to forgive, and when to say that the page hangs.
// Plain logic over times handed in; the page view wires the web engine's signals, the
// network monitor and the window's visibility to it and does what it answers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace recovery {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Error domains as GLib names them (g_quark_to_string), with the codes that matter here.
// The shell checks at build time that the codes are the toolkit's own.
inline constexpr std::string_view io_error_domain = "g-io-error-quark";
inline constexpr int io_error_cancelled = 19;
inline constexpr int io_error_host_not_found = 28;
inline constexpr int io_error_network_unreachable = 38;
inline constexpr std::string_view resolver_error_domain = "g-resolver-error-quark";
inline constexpr std::string_view tls_error_domain = "g-tls-error-quark";
inline constexpr std::string_view network_error_domain = "WebKitNetworkError";
inline constexpr int network_error_cancelled = 302;
inline constexpr std::string_view policy_error_domain = "WebKitPolicyError";
// A port the engine won't use (the bad ports of the Fetch standard, such as 9 or 25).
inline constexpr int policy_error_restricted_port = 103;
inline constexpr std::string_view download_error_domain = "WebKitDownloadError";

// A failed main-frame load as the web engine reports it.
struct LoadError {
    std::string domain;
    int code = 0;
    unsigned tls_errors = 0;  // the engine's certificate flags; non-zero means a TLS failure
    // The answer's status when the load was refused for it (502, 503, 504).
    std::optional<int> http_status;
    // What the system's network monitor says right now.
    bool network_available = true;
};

enum class Cause { offline, not_found, untrusted, server_trouble, not_answering, refused_port };

// Why the portal can't be shown, or nothing when the failure is not one to show: a
// cancelled load, a load stopped by a policy decision (a download, a refused answer
// without a status of its own) or a download's own failure. A port the engine refuses
// is shown: nothing else would say why the page stays empty.
std::optional<Cause> cause_of(const LoadError& error);

// Why trying `cause` again by itself cannot help, for the log ("its certificate isn't
// trusted"), or nothing when the portal is tried again on schedule.
std::optional<std::string_view> why_no_tries(Cause cause);

// Whether an answer's status means the portal is having trouble (502, 503, 504).
bool is_server_trouble(int status);

// The wait before try number `tries + 1` after as many failures: 2, 4, 8, 16, 32 s,
// then 60 s for ever. `tries` counts from 0.
Milliseconds step(int tries);

// `wait` moved by up to ±20 %: `unit` is a draw from [0, 1), 0.5 leaving it as it is.
Milliseconds with_jitter(Milliseconds wait, double unit);

// A 503's Retry-After (delay seconds or an HTTP date, taken relative to `now`),
// clamped to 1 s–10 min; nothing when the value is neither.
std::optional<Milliseconds> retry_after(std::string_view value, std::chrono::system_clock::time_point now);

// The seconds since the epoch of an HTTP date (IMF-fixdate, RFC 850 or asctime form).
std::optional<std::int64_t> http_date(std::string_view value);

// An address as the log may keep it: without its query, fragment or credentials.
std::string loggable_address(std::string_view address);

// Crashes of the web process in the last minute: the first two are reloaded, the
// third stops reloading until a person asks.
class CrashBudget {
public:
    static constexpr int reloads = 2;
    static constexpr std::chrono::seconds window{60};

    // Counts a crash; returns the crashes in the minute up to `now`, this one included.
    int crashed(Clock::time_point now);

private:
    std::deque<Clock::time_point> crashes_;
};

// What the page view must do, from a signal or from the passing of time.
struct Actions {
    bool load_portal = false;  // ask the portal again (one try)
    bool show_bar = false;     // the "isn't responding" bar
    bool hide_bar = false;
    bool ask_page = false;       // ask the page for a sign of life
    std::optional<int> stopped;  // show the "stopped" page with this many crashes
    friend bool operator==(const Actions&, const Actions&) = default;
};

// The page view's whole recovery state. Never more than one load at a time: tries wait
// while a load runs, and loads the page starts itself count as loads.
class Recovery {
public:
    static constexpr std::chrono::seconds hang_limit{10};
    // How long the page may take to answer the launcher's own check before its silence
    // counts; the engine gives its own checks as long.
    static constexpr std::chrono::seconds check_limit{3};

    // `random` gives draws from [0, 1) for the jitter.
    explicit Recovery(std::function<double()> random);

    // A load of the main frame started or ended (committed page or not).
    void load_started();
    void load_ended();
    // The portal committed: the schedule starts over, and a check of the page before it
    // is forgotten.
    Actions portal_committed(Clock::time_point now);

    // What a failed load leaves planned: the wait before the next try, or why none will
    // happen by itself.
    struct Plan {
        std::optional<Milliseconds> wait;
        std::string_view no_tries;  // for the log; empty when a try is planned
    };
    // A failed load of the portal that was shown as the launcher's page.
    Plan failed(Cause cause, std::optional<Milliseconds> retry_after, Clock::time_point now);

    // The web process ended on its own (crashed or used too much memory).
    Actions crashed(Clock::time_point now);
    Actions network_available();
    // The window was shown or brought forward (tray, a second start); hidden.
    Actions shown();
    void hidden();
    // The web process answers again, or stopped answering.
    Actions responsive(bool answering, Clock::time_point now);
    // A person pressed on the page. The engine notices a stopped page only from a press
    // it sends, and holds a press back behind a pointer move the page never took, so the
    // press on a hung page often goes unnoticed: the launcher asks the page itself. One
    // check at a time; a press once it is overdue asks afresh, since an answer that never
    // comes would otherwise keep the page silent for good.
    Actions pressed(Clock::time_point now);
    // The page answered that check (or its process ended, which answers it too).
    Actions page_answered(Clock::time_point now);
    // "Wait" on the bar: hidden until the next stretch of silence.
    void wait_pressed(Clock::time_point now);
    // A person asked for the portal (F5, Ctrl+R, the bar's "Reload").
    Actions reload_asked();

    // What is due at `now`, and when something is due next (nothing: no deadline).
    Actions due(Clock::time_point now);
    std::optional<Clock::time_point> next_deadline() const;

    int tries() const { return tries_; }

private:
    // A try now, if one may start.
    Actions try_now();
    // The bar's plan once the engine's word or the launcher's check changed.
    Actions silence_changed(Clock::time_point now);
    void forget_silence();

    std::function<double()> random_;
    bool visible_ = true;
    bool loading_ = false;
    bool failing_ = false;  // the launcher's "can't reach" page is up
    bool stopped_ = false;  // the "stopped" page is up: reload only when asked
    bool reload_when_shown_ = false;
    bool no_tries_ = false;  // never tried again by itself (why_no_tries)
    int tries_ = 0;
    std::optional<Clock::time_point> next_try_;
    CrashBudget crashes_;
    std::optional<Clock::time_point> bar_at_;
    bool bar_shown_ = false;
    bool engine_silent_ = false;
    std::optional<Clock::time_point> check_due_;  // an unanswered check's limit
    bool check_silent_ = false;                   // a check went unanswered past it
};

}  // namespace recovery
