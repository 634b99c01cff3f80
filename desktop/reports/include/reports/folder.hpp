#pragma once

#include <filesystem>
#include <optional>

namespace reports {

// The per-user reports folder shared with the player: the config folder, then
// "nimbo/reports". Nothing when the config folder cannot be named.
std::optional<std::filesystem::path> folder();

}  // namespace reports
