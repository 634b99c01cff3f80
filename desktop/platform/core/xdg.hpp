#pragma once

// The user's folders under the XDG Base Directory rules. Each returns nothing when the
// folder cannot be named (no variable and no home), which quietly turns off whatever
// feature needs it.

#include <filesystem>
#include <optional>

namespace xdg {

std::optional<std::filesystem::path> home();
std::optional<std::filesystem::path> config_folder();   // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> cache_folder();    // $XDG_CACHE_HOME, else ~/.cache
std::optional<std::filesystem::path> data_folder();     // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> runtime_folder();  // $XDG_RUNTIME_DIR, only when absolute

}  // namespace xdg
