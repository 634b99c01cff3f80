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
    // remove_all deletes symbolic links themselves and never descends through them. It
    // stops at the first entry that vanished under its feet, which a second removal
    // running at the same time causes; each such stop is followed by another pass over
    // what is left, until the folder is gone. Every pass removes at least the entries the
    // other removal has not, so the passes are few; the bound only guards against a
    // folder that something keeps filling.
    constexpr int passes = 10'000;
    std::error_code error;
    for (int pass = 0; pass < passes; ++pass) {
        std::filesystem::remove_all(path, error);
        if (!error) return std::nullopt;
        if (error != std::errc::no_such_file_or_directory) return error.message();
        std::error_code ignored;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return std::nullopt;
    }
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
