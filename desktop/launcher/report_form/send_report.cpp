#include "launcher/report_form/send_report.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <thread>
#include <utility>

#include "build_config.hpp"
#include "http/http.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/report_form/manual_parts.hpp"
#include "reports/device_id.hpp"
#include "reports/files.hpp"
#include "reports/folder.hpp"
#include "reports/reportnow/payload.hpp"
#include "reports/send.hpp"
#include "url/url.hpp"

namespace reports {
namespace {

// The host of a parsed address: an IPv4 address is four decimal numbers by then.
bool ipv4_loopback(std::string_view host) {
    if (!host.starts_with("127.")) return false;
    return std::count(host.begin(), host.end(), '.') == 3 &&
           std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool on_this_machine(const Origin& origin) {
    const std::string& host = origin.host();
    return host == "localhost" || host == "[::1]" || ipv4_loopback(host);
}

bool must_wait(const std::filesystem::path& folder, std::uint64_t now) {
    const auto last = send::last_send_in(folder);
    return last && send::too_soon(*last, now);
}

void note_sent(const std::filesystem::path& folder, std::uint64_t now) {
    // The report is out either way; a spacing that cannot be kept is not worth a word.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    files::replace_file(folder / send::last_send_name, send::last_send_text(now));
}

// No answer from the server (nothing listening, a time limit, a certificate it is not
// trusted with, a proxy in the way): said as Play and the doctor say it. The page shows an
// outcome's message as it is, so these are translated here (the tool gets the English).
std::string unreachable(const std::string& address, std::string_view error) {
    const auto url = Url::parse(address);
    const std::string host(url ? url->host().value_or(address) : address);
    return i18n::fill(i18n::tr("Couldn't reach %s: %s"), {host, error});
}

std::string translated_answer(long status) {
    // TRANSLATORS: follows "Couldn't send the report: "; %s is an HTTP status such as 500.
    return i18n::fill(i18n::tr("the server answered %s"), {std::to_string(status)});
}

std::string exchange(const event::Report& request, const ReportServer& server) {
    const auto folder = reports::folder();
    if (!folder) return send::failed_outcome(i18n::tr("There's nowhere to keep the report."));

    const ManualParts parts = manual_parts(request.game, request.reason, request.description, request.gamechar);
    const std::string device = device_id::standard();
    const std::uint64_t now = send::seconds_since_1970(std::chrono::system_clock::now());
    const reportnow::Payload payload = reportnow::payload(parts.report, parts, device);

    if (must_wait(*folder, now)) return send::wait_outcome();

    http::ClientOptions options;
    // The version comes from the player's session record; the client refuses it when it
    // holds a line break, which would otherwise add header fields of its own.
    options.user_agent = "OrvaneLauncher/" + parts.report.app.version;
    options.total_limit = report_total_limit;
    options.connect_limit = report_connect_limit;
    options.max_redirects = 0;
    options.ca_file = server.ca_file;
    auto client = http::Client::make(std::move(options));
    if (!client) return send::failed_outcome(client.error());

    http::Request post;
    post.method = "POST";
    post.url = server.address + send::report_path;
    post.headers = {{"Content-Type", "application/json", false}};
    post.body = payload.to_json();
    post.body_limit = answer_limit;
    post.follow_redirects = false;
    const auto answer = client->send(post);
    if (!answer) return send::failed_outcome(unreachable(server.address, answer.error()));

    const std::string body = http::body_text(*answer).value_or("");
    std::string outcome = send::answer_outcome(answer->status, body, translated_answer);
    if (answer->status >= 200 && answer->status <= 299) note_sent(*folder, now);
    return outcome;
}

std::string unexpected(const char* what) {
    // TRANSLATORS: follows "Couldn't send the report: "; %s is a programmer's word for the fault.
    return send::failed_outcome(i18n::fill(i18n::tr("the launcher ran into an unexpected error (%s)"), {what}));
}

}  // namespace

ReportServer release_report_server() {
    return ReportServer{std::string("https://") + build_config::report_server_host, {}};
}

ReportServer demo_report_server(const std::optional<Origin>& portal) {
    if (portal && !portal->is_opaque() && (portal->scheme() == "http" || portal->scheme() == "https") &&
        on_this_machine(*portal)) {
        return ReportServer{portal->serialize(), {}};
    }
    return release_report_server();
}

std::string send_report(const event::Report& request, const ReportServer& server) {
    // A report thread has nobody to throw to: every failure becomes an outcome.
    try {
        return exchange(request, server);
    } catch (const std::exception& error) {
        return unexpected(error.what());
    } catch (...) {
        return unexpected("unknown");
    }
}

void start_report(event::Report request, ReportServer server, EventsProxy events, ReportRunning running) {
    try {
        std::thread([request = std::move(request), server = std::move(server), events,
                     running = std::move(running)]() noexcept {
            pthread_setname_np(pthread_self(), "report");
            try {
                events.post(event::ReportDone{send_report(request, server)});
            } catch (...) {
                // Only running out of memory gets here; the page then keeps waiting, but
                // `running` goes with this thread, so the next Send is not told "busy".
            }
        }).detach();
    } catch (const std::exception& error) {
        events.post(event::ReportDone{
            send::failed_outcome(i18n::fill(i18n::tr("the launcher couldn't start sending it (%s)"), {error.what()}))});
    }
}

}  // namespace reports
