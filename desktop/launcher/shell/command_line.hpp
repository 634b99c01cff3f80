#pragma once

// Reading the launcher's command line: [page address] [--]... [player arguments...].

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    std::optional<std::string> page_address;
    std::vector<std::string> player_arguments;
    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// `arguments` excludes argument 0. Arguments that are not valid UTF-8 have had their
// invalid bytes replaced by U+FFFD before this (see `utf8_argument`).
CommandLine parse_command_line(std::vector<std::string> arguments);

// The argument as UTF-8, with each invalid sequence replaced by U+FFFD.
std::string utf8_argument(const char* argument);
