#include "launcher/shell/command_line.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

CommandLine parse_command_line(std::vector<std::string> arguments) {
    // macOS process serial numbers may reach us through some desktop launchers.
    std::erase_if(arguments, [](const std::string& a) { return a.starts_with("-psn_"); });
    CommandLine result;
    auto next = arguments.begin();
    if (next != arguments.end() && !next->starts_with("-")) result.page_address = *next++;
    while (next != arguments.end() && *next == "--") ++next;
    result.player_arguments.assign(next, arguments.end());
    return result;
}

std::string utf8_argument(const char* argument) {
    g_autofree char* valid = g_utf8_make_valid(argument, -1);
    return valid;
}

std::optional<std::filesystem::path> player_path_beside(const std::filesystem::path& executable) {
    if (!executable.has_parent_path()) return std::nullopt;
    auto path = executable.parent_path() / player_file_name;
    // Any kind of file will do; stat follows links, so a dangling one fails.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> player_path() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return player_path_beside(executable);
}
