#pragma once

// Requests from the player to open the report form: the player drops "open-form.json",
// {"game": KEY}, into the reports folder, for example after a crash. A thread waits for
// it, consumes it and asks the loop to open the form with that game chosen. The thread
// sleeps on a change notification for the folder, or, while the folder is not there yet
// (a new account, where the player has never run), for its nearest existing ancestor,
// following each level down as it is made. Only where nothing can be watched (no
// change notification, or a system that refuses the watch) does it look every 400 ms.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/events.hpp"

namespace reports {

inline constexpr const char* request_name = "open-form.json";
inline constexpr std::chrono::milliseconds request_poll_interval{400};
// Older requests were left while no launcher ran, and the moment for them has passed.
inline constexpr std::chrono::seconds request_lifetime{60};
// An empty request younger than this may still be being written: it is left for later.
inline constexpr std::chrono::seconds request_write_time{1};

// The game key of a request file's text: its "game" member when that is 1 to 32 ASCII
// letters, digits, "-" or "_", exactly as written.
std::optional<std::string> requested_game(std::string_view text);

// One look at the folder: when a request file is there, it is first taken away under a
// private name, then opened once, read and deleted there, and its game is given when the
// request is fresh and valid. So a newer request the player renames into place meanwhile
// keeps the name, unread and undeleted, for the next look. An empty file younger than
// `request_write_time` is left for the next look. A file that cannot be opened is
// deleted without a game; a folder under the name is left alone.
std::optional<std::string> take_request(const std::filesystem::path& folder,
                                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Starts the "report requests" thread on the reports folder; does nothing without one.
// The thread posts `OpenReport` for every request and ends when a post fails, that is,
// when the loop has gone. False when no thread was started.
bool watch_requests(EventsProxy events);

// The same on a given folder.
bool watch_requests_in(std::filesystem::path folder, EventsProxy events);

}  // namespace reports
