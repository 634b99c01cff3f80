#pragma once

// Start-up: everything between the command line and the event loop.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where reports go: the report server of the build settings, or, in the demo launcher
// only, the portal's own server when that runs on this machine.
enum class ReportDestination { report_server, portal_on_this_machine };

// Never returns.
[[noreturn]] void run(std::optional<std::string> page_address, std::optional<std::filesystem::path> player_path,
                      std::vector<std::string> player_arguments,
                      ReportDestination reports_to = ReportDestination::report_server);
