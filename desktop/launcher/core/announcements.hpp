#pragma once

// What the launcher says to a screen reader of the statuses it puts in the page: the
// same sentences the page shows, in the player's language. The handler decides when
// (once per status); the window's port says them.

#include <optional>
#include <string>
#include <string_view>

namespace announcements {

// "Starting {name}…", or "Starting the game…" for a game without a name.
std::string starting(const std::optional<std::string>& name);

// "Sending…", said as the launcher takes a report to send.
std::string sending();

// The report form's status line for a send's outcome as the page receives it
// ({"status":"sent","id":…}, "wait", "busy", or "failed" with its message).
std::string report_outcome(std::string_view json);

}  // namespace announcements
