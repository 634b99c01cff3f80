/*
 * Turns launcher statuses into translated sentences for a screen reader. A report's outcome is
 * parsed as JSON, its status picks the sentence, and an id or message from the same object is
 * filled in.
 */
#include "launcher/core/announcements.hpp"

#include <nlohmann/json.hpp>

#include "launcher/core/i18n.hpp"

namespace announcements {

using i18n::tr;

std::string starting(const std::optional<std::string>& name) {
    if (!name || name->empty()) return tr("Starting the game\u2026");
    return i18n::fill(tr("Starting %s\u2026"), {*name});
}

std::string sending() { return tr("Sending\u2026"); }

std::string report_outcome(std::string_view json) {
    // Read as the page reads it: anything unexpected is a failure of unknown cause.
    const auto outcome = nlohmann::json::parse(json, nullptr, false);
    // Without exceptions, a failed parse gives a discarded value that is not an object, so broken
    // JSON yields empty fields and ends at the failure sentence.
    const auto field = [&](const char* key) -> std::string {
        if (!outcome.is_object()) return {};
        const auto at = outcome.find(key);
        if (at == outcome.end()) return {};
        // The id may be text or a number: both "42" and 42 give "Sent: #42. Thank you!".
        if (at->is_string()) return at->get<std::string>();
        if (at->is_number()) return at->dump();
        return {};
    };
    const std::string status = field("status");
    if (status == "sent") {
        const std::string id = field("id");
        return id.empty() ? std::string(tr("Sent. Thank you!")) : i18n::fill(tr("Sent: #%s. Thank you!"), {id});
    }
    if (status == "wait") return tr("Please wait a few minutes before sending another report.");
    if (status == "busy") return tr("The report server is busy, try again in a few minutes.");
    std::string message = field("message");
    if (message.empty()) message = tr("unknown error");
    return i18n::fill(tr("Couldn't send the report: %s"), {message});
}

}  // namespace announcements
