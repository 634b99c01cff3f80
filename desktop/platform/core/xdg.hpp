#pragma once

// The user's folders under the XDG Base Directory rules. Each returns nothing when the
// folder cannot be named (no variable and no home), which quietly turns off whatever
// feature needs it.

#include <filesystem>
#include <optional>

namespace xdg {

// $HOME when set and not empty, else what the home lookup gives.
std::optional<std::filesystem::path> home();

// Where the home folder comes from when $HOME is unset: by default the password
// database's entry of the process's user. Tests put in their own, so that no test can
// reach the real home of whoever runs it. Returns the lookup it replaced.
using HomeLookup = std::optional<std::filesystem::path> (*)();
HomeLookup set_home_lookup(HomeLookup lookup);
std::optional<std::filesystem::path> password_database_home();

std::optional<std::filesystem::path> config_folder();   // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> cache_folder();    // $XDG_CACHE_HOME, else ~/.cache
std::optional<std::filesystem::path> data_folder();     // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> runtime_folder();  // $XDG_RUNTIME_DIR, only when absolute

}  // namespace xdg
