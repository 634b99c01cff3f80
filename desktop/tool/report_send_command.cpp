// orvane-launcher-tool report-send GAME REASON [--description TEXT] [--character TEXT]
//                                               [--server URL] [--ca-file FILE]
//
// Sends a report the way the page's form does, in the foreground, from the user's real
// folders: the same spacing between sends, the same exchange with the report server, and
// the outcome printed exactly as the page would receive it. The exit code is 0 whatever
// the outcome. --server replaces the scheme and host of the report server (the form's
// path stays); --ca-file trusts one more certificate authority for this run.

#include <algorithm>
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "core/text.hpp"
#include "launcher/report_form/send_report.hpp"
#include "reports/reportnow/payload.hpp"
#include "url/url.hpp"

namespace tool {
namespace {

// A server address is a scheme, a host and at most a port: the form's path goes after it.
std::optional<std::string> server_address(const std::string& text) {
    auto url = Url::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    if (!url->username().empty() || !url->password().empty() || url->pathname() != "/" || url->query() ||
        url->fragment())
        return std::nullopt;
    return url->origin().serialize();
}

}  // namespace

int report_send_command(const Arguments& arguments) {
    std::vector<std::string> positional;
    event::Report request;
    reports::ReportServer server = reports::release_report_server();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            positional.push_back(argument);
            continue;
        }
        if (i + 1 == arguments.size()) return usage_error(argument + " needs a value");
        const std::string& value = arguments[++i];
        // The form's own limits, as the page's messages are held to them.
        if (argument == "--description") {
            request.description = text::first_chars(text::lossy_utf8(value), 1000);
        } else if (argument == "--character") {
            request.gamechar = text::first_chars(text::lossy_utf8(value), 100);
        } else if (argument == "--server") {
            auto address = server_address(value);
            if (!address) return usage_error("--server takes an http or https address without a path, not " + value);
            server.address = std::move(*address);
        } else if (argument == "--ca-file") {
            server.ca_file = value;
        } else {
            return usage_error("unknown option " + argument);
        }
    }
    if (positional.size() != 2) return usage_error("report-send needs GAME and REASON");
    request.game = text::lossy_utf8(positional[0]);
    request.reason = text::lossy_utf8(positional[1]);
    const auto reasons = reports::reportnow::report_reasons();
    if (std::none_of(reasons.begin(), reasons.end(), [&](const auto& known) { return known.key == request.reason; })) {
        std::string keys;
        for (const auto& known : reasons) keys += (keys.empty() ? "" : ", ") + std::string(known.key);
        return usage_error("REASON is one of " + keys);
    }
    // Printed as built, so the member order is the page's.
    std::cout << reports::send_report(request, server) << '\n';
    return 0;
}

}  // namespace tool
