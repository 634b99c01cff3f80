#pragma once

// The one way the launcher replaces a file: a new file beside it, written whole, flushed
// to disk and renamed over the old one, so that a reader (the player, another launcher)
// sees the old file or the new one and never a part, and a failure leaves the old file
// as it was.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace files {

// The hidden temporary name beside `path`: ".{name}.{pid}.tmp" ("file" stands in for a
// name that is empty or not valid UTF-8).
std::filesystem::path temporary_path(const std::filesystem::path& path, long pid);

struct ReplaceOutcome {
    Status status;
    // False when the failure came before the temporary file existed: nothing was
    // written anywhere.
    bool temporary_made = false;
};

// Replaces `path` with `bytes`. Missing parent folders are made (0777 less the umask).
// The temporary file is created new (never through a symbolic link, never an existing
// file), with the old file's permission bits or else 0666 less the umask; it is written,
// flushed, renamed over `path`, and the folder is flushed. A symbolic link at `path` is
// replaced, not followed. On any failure the temporary file is removed.
ReplaceOutcome replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace files
