/*
 * Splits the arguments into an optional leading page address and the player's own, and makes raw
 * argument bytes valid UTF-8.
 */
#include "launcher/shell/command_line.hpp"

#include <glib.h>

#include <algorithm>

CommandLine parse_command_line(std::vector<std::string> arguments) {
    // macOS process serial numbers may reach us through some desktop launchers.
    std::erase_if(arguments, [](const std::string& a) { return a.starts_with("-psn_"); });
    CommandLine result;
    auto next = arguments.begin();
    // With "-- page", the address stays unset and "page" goes to the player.
    if (next != arguments.end() && !next->starts_with("-")) result.page_address = *next++;
    while (next != arguments.end() && *next == "--") ++next;
    result.player_arguments.assign(next, arguments.end());
    return result;
}

std::string utf8_argument(const char* argument) {
    // The returned string copies the text before g_autofree releases it.
    g_autofree char* valid = g_utf8_make_valid(argument, -1);
    return valid;
}
