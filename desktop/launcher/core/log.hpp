#pragma once

// The launcher's small life-cycle log: each line goes to standard error and to
// launcher.log under the cache folder. Logging never fails visibly.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The cache folder, then "nimbo/log"; nothing when the cache folder cannot be named.
std::optional<std::filesystem::path> log_folder();
// "launcher.log" in that folder.
std::optional<std::filesystem::path> log_file();

void log(std::string_view message);

// One line on standard error only: the channel for tray, preference, cache and
// desktop-integration troubles, which do not belong in the log.
void print_line(std::string_view line);

namespace log_format {

// Past this size the file starts over; a file of exactly this size is still appended to.
inline constexpr std::uintmax_t size_limit = 262'144;

// "YYYY-MM-DD HH:MM:SSZ" for whole seconds since the epoch; a time before it gives the epoch.
std::string time_stamp(std::int64_t seconds_since_epoch);

// "<time stamp> [pid] message\n".
std::string line(std::int64_t seconds_since_epoch, long pid, std::string_view message);

}  // namespace log_format
