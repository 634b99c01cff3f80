#pragma once

// The player's play-session records in the reports folder's "sessions" and "last"
// folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "reports/report.hpp"

namespace reports::session {

struct Record {
    Report report;
    std::optional<std::string> log;  // the player's log file of this session
    std::uint64_t started = 0;       // whole seconds since 1970
};

// One session record from JSON text, as strict as the report record it carries.
Result<Record> read_record(std::string_view json_text);

// The file whole as a record: nothing when it cannot be read, is not UTF-8 or is rejected.
std::optional<Record> read_record_file(const std::filesystem::path& path);

// The latest session of a game in `sessions_folder`: of the readable "*.json" records
// whose report's game equals `game` byte for byte, the one with the largest start; on a
// tie the one met last in the listing.
std::optional<Record> latest_in(const std::filesystem::path& sessions_folder, std::string_view game);

// The same over every game's records: the latest session of any game.
std::optional<Record> newest_in(const std::filesystem::path& sessions_folder);

// The latest session of a game in the user's reports folder.
std::optional<Record> latest_for(std::string_view game);

}  // namespace reports::session
