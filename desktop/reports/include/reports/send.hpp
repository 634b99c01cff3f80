#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace reports::send {

// The gzip-compressed end of a text file: the lines of its last 4 MiB, at most the last
// 2,000 of them, joined with line feeds (carriage returns before line feeds dropped).
// Nothing when the file cannot be read or compressed.
std::optional<std::string> log_tail(const std::filesystem::path& path);

}  // namespace reports::send
