#include "launcher/report_form/preview.hpp"

#include <pthread.h>

#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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

namespace {

struct PreviewRequest {
    std::string game, reason;
    EventsProxy events;
};

// One preview is built at a time. A request that comes while one is being built waits
// in `waiting`, where a newer one replaces it; the answer being built is then dropped,
// since the form has moved on. So however fast a page asks, one thread works for it.
std::mutex previews;
bool building = false;
std::optional<PreviewRequest> waiting;

void build_previews(PreviewRequest request) {
    for (;;) {
        std::string json = safe_preview_json(request.game, request.reason);
        std::lock_guard lock(previews);
        if (waiting) {
            request = std::move(*waiting);
            waiting.reset();
            continue;
        }
        building = false;
        // Posted under the lock, so that no later answer can overtake this one.
        request.events.post(event::ReportPreviewDone{std::move(json)});
        return;
    }
}

}  // namespace

void start_preview(std::string game, std::string reason, EventsProxy events) {
    std::lock_guard lock(previews);
    if (building) {
        waiting = PreviewRequest{std::move(game), std::move(reason), std::move(events)};
        return;
    }
    try {
        PreviewRequest request{game, reason, events};
        std::thread([request = std::move(request)]() mutable noexcept {
            pthread_setname_np(pthread_self(), "report preview");
            try {
                build_previews(std::move(request));
            } catch (...) {
                // Only running out of memory gets here; the form then shows no fields.
                std::lock_guard lock(previews);
                building = false;
                waiting.reset();
            }
        }).detach();
        building = true;
    } catch (const std::exception&) {
        // No thread to build it on: the form still gets its answer.
        events.post(event::ReportPreviewDone{empty_preview(game, reason)});
    }
}

}  // namespace reports
