#include "launcher/report_form/preview.hpp"

#include <pthread.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "launcher/report_form/manual_parts.hpp"
#include "reports/device_id.hpp"
#include "reports/reportnow/payload.hpp"

namespace reports {

std::string preview_json(std::string_view game, std::string_view reason) {
    const ManualParts parts = manual_parts(game, reason, "", "");
    const auto payload = reportnow::payload(parts.report, parts, device_id::standard());

    // Member order matters to the page, so the object keeps insertion order.
    nlohmann::ordered_json outcome;
    outcome["game"] = std::string(game);
    outcome["reason"] = std::string(reason);
    auto fields = nlohmann::ordered_json::array();
    for (auto& [name, value] : payload.fields()) fields.push_back({name, value});
    outcome["fields"] = std::move(fields);
    return outcome.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void start_preview(std::string game, std::string reason, EventsProxy events) {
    std::thread([game = std::move(game), reason = std::move(reason), events = std::move(events)] {
        pthread_setname_np(pthread_self(), "report preview");
        events.post(event::ReportPreviewDone{preview_json(game, reason)});
    }).detach();
}

}  // namespace reports
