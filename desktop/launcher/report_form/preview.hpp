#pragma once

// The report form's preview: what a report for a game would send, shown in the page
// before the user sends it. Nothing is sent and the send spacing is not touched.

#include <string>
#include <string_view>

#include "launcher/core/events.hpp"

namespace reports {

// The preview outcome as compact JSON: {"game", "reason", "fields": [[name, value] × 14]},
// the game and reason as received and every value a string.
std::string preview_json(std::string_view game, std::string_view reason);

// Builds the preview on a thread of its own and posts it as `ReportPreviewDone`. One
// preview is built at a time, and the newest request wins: requests made while one is
// built are answered once, for the last of them.
void start_preview(std::string game, std::string reason, EventsProxy events);

}  // namespace reports
