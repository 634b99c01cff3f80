#pragma once

// Where the player program is: "nimbo_desktop" beside the launcher's own executable, so
// that a package, an AppImage and a build folder each find the player they came with.

#include <filesystem>
#include <optional>

inline constexpr const char* player_file_name = "nimbo_desktop";

// "nimbo_desktop" beside the running executable, when its metadata can be read
// (following links).
std::optional<std::filesystem::path> player_path();
std::optional<std::filesystem::path> player_path_beside(const std::filesystem::path& executable);
