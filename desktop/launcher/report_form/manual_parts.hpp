#pragma once

// What a report the user starts from the page will say: the latest play session's facts
// for the game (or the launcher's own facts about the machine), the player's crash note
// and the end of the relevant log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reports/parts.hpp"
#include "reports/report.hpp"

namespace reports {

// The game text reduced to ASCII letters, digits, "-" and "_", at most 32 of them,
// lower-cased; "unknown" when nothing remains.
std::string game_key(std::string_view game);

// Never fails: every piece that cannot be found is simply absent.
ManualParts manual_parts(std::string_view game, std::string_view reason, std::string_view description,
                         std::string_view gamechar);

}  // namespace reports
