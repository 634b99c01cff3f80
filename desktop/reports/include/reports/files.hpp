#pragma once

// Reading files that another program wrote. Only regular files are read (a FIFO or a
// device under a report folder must never stall a report), and never more than a bound,
// since the files come from outside and may be of any size.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace reports::files {

// Session records, "last" records and notes are small; anything past this is not one.
inline constexpr std::size_t record_limit = 16 * 1024 * 1024;

// The whole file as bytes, or nothing when it cannot be opened or read, is not a regular
// file, or holds more than `limit` bytes. Files of /proc, whose size is unknown
// beforehand, are read to their end.
std::optional<std::string> read_whole(const std::filesystem::path& path, std::size_t limit = record_limit);

// The same for a file named relative to an open folder.
std::optional<std::string> read_whole_at(int folder, const char* name, std::size_t limit = record_limit);

// The same, but the bytes must be valid UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path, std::size_t limit = record_limit);

// Writes through a temporary name beside the target and renames it into place.
bool replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace reports::files
