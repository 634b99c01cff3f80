#pragma once

// Scrubbing what file paths reveal about the user out of free text before it leaves the
// machine: the home folder (which carries the user name) and the folders leading to any
// file. The file name stays, so a report still says which file was involved.
// All take and give valid UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace reports {

// With the current user's home folder ($HOME, else the user database).
std::string cut_paths(std::string_view text);

// With the given home folder; nothing or "" skips the home stage.
std::string cut_paths_with_home(std::string_view text, std::optional<std::string_view> home);

// Every occurrence of `search`, ignoring ASCII letter case, replaced by "~".
std::string replace_ignoring_case(std::string_view text, std::string_view search);

}  // namespace reports
