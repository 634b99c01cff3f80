// orvane-launcher-tool report-preview GAME REASON
//
// Prints the preview the page's report form would receive for GAME and REASON, built
// from the user's real folders (sessions, crash note, log, device identifier). Nothing is
// sent and the send spacing is left alone.

#include <iostream>

#include "commands.hpp"
#include "core/text.hpp"
#include "launcher/report_form/preview.hpp"

namespace tool {

int report_preview_command(const Arguments& arguments) {
    if (arguments.size() != 2) return usage_error("report-preview needs GAME and REASON");
    // Printed as built: the outcome's member order is part of its form, and a re-parse
    // into the tool's document type would sort the members.
    std::cout << reports::preview_json(text::lossy_utf8(arguments[0]), text::lossy_utf8(arguments[1])) << '\n';
    return 0;
}

}  // namespace tool
