#pragma once

// One-member gzip with a fixed header, so the same text always gives the same bytes: no
// time stamp, no file name, and "unknown" as the operating system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace reports::gzip {

// Level 6. Nothing when the compressor fails.
std::optional<std::string> compress(std::string_view data);

// The first member's content, at most `limit` bytes of it. Corrupt or cut-off data gives
// what came out before the fault.
std::string decompress(std::string_view data, std::size_t limit);

}  // namespace reports::gzip
