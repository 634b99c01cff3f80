/*
 * Finds the user's base folders from the environment, read afresh on each call. A folder variable
 * counts only when its path is absolute; otherwise the folder is placed below home, except the
 * runtime folder, which has no fallback. Home itself comes from its variable or a replaceable
 * lookup. Paths are only named here, not created or checked for existence.
 */
#include "core/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace xdg {
namespace {

// Atomic, so swapping the lookup does not race with a thread that is loading it.
std::atomic<HomeLookup> home_lookup{&password_database_home};

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails this test too, its first character being the terminator.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> variable_or_home(const char* name, const char* below_home) {
    // An empty or relative value is invalid under the XDG rules and counts as unset.
    if (auto folder = absolute_variable(name)) return folder;
    if (auto h = home()) return *h / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> password_database_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        // The path copies the text, because pw_dir points into the local buffer.
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

HomeLookup set_home_lookup(HomeLookup lookup) { return home_lookup.exchange(lookup); }

std::optional<std::filesystem::path> home() {
    const char* value = std::getenv("HOME");
    if (value != nullptr && value[0] != '\0') return std::filesystem::path(value);
    // Without $HOME, fall back on the password database, as GLib and most desktops do.
    const HomeLookup lookup = home_lookup.load();
    // A null lookup means no home at all.
    return lookup != nullptr ? lookup() : std::nullopt;
}

std::optional<std::filesystem::path> config_folder() { return variable_or_home("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> cache_folder() { return variable_or_home("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> data_folder() { return variable_or_home("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> runtime_folder() { return absolute_variable("XDG_RUNTIME_DIR"); }

}  // namespace xdg
