#include "launcher/startup/player_location.hpp"

#include <sys/stat.h>

#include <system_error>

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
