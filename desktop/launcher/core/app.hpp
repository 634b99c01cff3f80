#pragma once

// The program's identity, in one place: every window, log line, tray tooltip, lock folder
// and player environment that names the launcher takes it from here.

#include <string>

#include "build_config.hpp"

namespace app {
inline constexpr const char* id = "com.orvane.GamesLauncher";
inline constexpr const char* display_name = "Orvane Games Launcher \u00b7 Nimbo";
inline constexpr const char* version = build_config::version;
inline constexpr int window_width = 1000;
inline constexpr int window_height = 700;
std::string window_title();  // "{display name} v{version}"
std::string default_page_address();
}  // namespace app
