#include "launcher/report_form/preview.hpp"

#include <pthread.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "launcher/report_form/manual_parts.hpp"
#include "reports/device_id.hpp"
#include "reports/reportnow/payload.hpp"

namespace reports {
namespace {

nlohmann::ordered_json preview_outcome(std::string_view game, std::string_view reason) {
    // Member order matters to the page, so the object keeps insertion order.
    nlohmann::ordered_json outcome;
    outcome["game"] = std::string(game);
    outcome["reason"] = std::string(reason);
    outcome["fields"] = nlohmann::ordered_json::array();
    return outcome;
}

std::string compact(const nlohmann::ordered_json& outcome) {
    return outcome.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A preview that could not be made: the form shows no fields instead of waiting.
std::string empty_preview(std::string_view game, std::string_view reason) {
    try {
        return compact(preview_outcome(game, reason));
    } catch (...) {
        return R"({"game":"","reason":"","fields":[]})";
    }
}

std::string safe_preview_json(std::string_view game, std::string_view reason) {
    try {
        return preview_json(game, reason);
    } catch (...) {
        return empty_preview(game, reason);
    }
}

}  // namespace

std::string preview_json(std::string_view game, std::string_view reason) {
    const ManualParts parts = manual_parts(game, reason, "", "");
    const auto payload = reportnow::payload(parts.report, parts, device_id::standard());

    nlohmann::ordered_json outcome = preview_outcome(game, reason);
    auto& fields = outcome["fields"];
    for (auto& [name, value] : payload.fields()) fields.push_back({name, value});
    return compact(outcome);
}

void start_preview(std::string game, std::string reason, EventsProxy events) {
    try {
        std::thread([game, reason, events]() noexcept {
            pthread_setname_np(pthread_self(), "report preview");
            try {
                events.post(event::ReportPreviewDone{safe_preview_json(game, reason)});
            } catch (...) {
                // Only running out of memory gets here; the form then shows no fields.
            }
        }).detach();
    } catch (const std::exception&) {
        // No thread to build it on: the form still gets its answer.
        events.post(event::ReportPreviewDone{empty_preview(game, reason)});
    }
}

}  // namespace reports
