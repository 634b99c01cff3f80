#pragma once

// Sending a problem report from the page's form: the report is built on a thread of its
// own, kept to one accepted report per few minutes, posted once to the report server,
// and the server's answer goes back to the page as an outcome. The outcome is JSON:
// {"status":"sent","id":…}, {"status":"wait"}, {"status":"busy"} or
// {"status":"failed","message":…}.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "launcher/core/events.hpp"
#include "launcher/core/ports.hpp"
#include "url/url.hpp"

namespace reports {

// Where reports go.
struct ReportServer {
    // Scheme, host and any port, such as "https://reports.example.com"; the form's path
    // is added to it.
    std::string address;
    // A certificate authority trusted for this server on top of the system's (the
    // maintainer's tool takes one for a test server). Never read from the environment.
    std::optional<std::string> ca_file;
};

inline constexpr std::chrono::seconds report_connect_limit{10};
inline constexpr std::chrono::seconds report_total_limit{30};
// The report server answers with a few words of JSON; anything past this is not an
// answer it would give, and is not read.
inline constexpr std::size_t answer_limit = 1024 * 1024;

// The report server of the build settings, over HTTPS.
ReportServer release_report_server();

// The demo launcher's report server: the portal's own server when that runs on this
// machine (the demo portal takes reports too), else the release server.
ReportServer demo_report_server(const std::optional<Origin>& portal);

// Builds the report, applies the spacing and sends it; gives the outcome as JSON. Blocks
// for as long as the exchange takes (30 seconds at most) and never throws.
std::string send_report(const event::Report& request, const ReportServer& server);

// Runs send_report on a thread of its own and posts the outcome as `ReportDone`. When no
// thread can be started, the failed outcome is posted at once instead. `running` is let go
// when the thread ends, whether or not its outcome could be posted.
void start_report(event::Report request, ReportServer server, EventsProxy events, ReportRunning running = {});

}  // namespace reports
