#pragma once

// Each command of orvane-launcher-tool takes the arguments after its own name and
// returns the process exit code. Output is one JSON document on standard output.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tool {

// The tool's own path as it started its helper program; empty in the tool itself.
inline std::string tool_program;

using Arguments = std::vector<std::string>;

// Prints a JSON document on standard output, UTF-8, with invalid UTF-8 replaced.
void print_json(const nlohmann::json& document);

// Prints "orvane-launcher-tool: <text>" on standard error and returns 2.
int usage_error(const std::string& text);

// Commands, one per line; each lives in <name>_command.cpp.
int preferences_command(const Arguments& arguments);
int url_command(const Arguments& arguments);
int find_movies_command(const Arguments& arguments);
int player_command_command(const Arguments& arguments);
int cut_paths_command(const Arguments& arguments);
int report_preview_command(const Arguments& arguments);
int report_send_command(const Arguments& arguments);
int doctor_command(const Arguments& arguments);

}  // namespace tool
