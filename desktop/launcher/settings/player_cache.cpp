#include "launcher/settings/player_cache.hpp"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "core/xdg.hpp"
#include "launcher/core/log.hpp"

namespace player_cache {

std::optional<std::filesystem::path> folder() {
    auto cache = xdg::cache_folder();
    if (!cache) return std::nullopt;
    return *cache / "nimbo" / "http";
}

std::optional<std::string> remove_folder(const std::filesystem::path& path) {
    // remove_all deletes symbolic links themselves and never descends through them.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    // A second removal running at the same time deletes files under this one's feet;
    // those, like a cache that was never there, are not errors.
    if (!error || error == std::errc::no_such_file_or_directory) return std::nullopt;
    return error.message();
}

void clear_player_cache() {
    auto path = folder();
    if (!path) return;
    try {
        std::thread([path = *path] {
            if (auto error = remove_folder(path)) {
                print_line("Couldn't clear the player's cache in " + path.string() + ": " + *error);
            }
        }).detach();
    } catch (const std::system_error& error) {
        print_line("Couldn't clear the player's cache in " + path->string() + ": " + error.what());
    }
}

}  // namespace player_cache
