#pragma once

// The player's HTTP cache, cache/nimbo/http. Clearing it is part of the page's and the
// tray's "Clear Cache"; the rest of cache/nimbo (the launcher's log among it) stays.

#include <filesystem>
#include <optional>
#include <string>

namespace player_cache {

// cache/nimbo/http, or nothing when there is no cache folder.
std::optional<std::filesystem::path> folder();

// Removes the folder and everything below it on a detached thread and returns at once.
// Symbolic links inside are removed, never followed. A missing folder is no error; any
// other failure is one line on standard error.
void clear_player_cache();

// The removal itself, on the calling thread: the error text, or nothing when the folder
// is gone (or never was).
std::optional<std::string> remove_folder(const std::filesystem::path& path);

}  // namespace player_cache
