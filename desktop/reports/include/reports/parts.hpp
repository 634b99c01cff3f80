#pragma once

// Everything a user's report says before it is turned into the server's form: the
// record and the texts that travel beside it.

#include <optional>
#include <string>

#include "reports/report.hpp"

namespace reports {

struct ManualParts {
    Report report;
    std::string description;                // the user's own text, unchanged
    std::string gamechar;                   // the user's character name, unchanged
    std::optional<std::string> crash_text;  // the player's crash note of this session
    std::optional<std::string> log_tail;    // gzip bytes of the session's or the launcher's log end
    bool alternate_engine = false;
};

}  // namespace reports
