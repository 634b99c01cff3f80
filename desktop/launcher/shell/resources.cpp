/*
 * Copies files out of the GResource bundle linked into the program, registering it once however
 * many threads ask first; both template getters go through this one lookup.
 */
#include "launcher/shell/resources.hpp"

#include <gio/gio.h>

#include <mutex>

extern "C" void launcher_resources_register_resource(void);

std::string builtin_resource(const char* path) {
    static std::once_flag registered;
    std::call_once(registered, [] { launcher_resources_register_resource(); });
    GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The explicit size keeps zero bytes in binary files such as the icon, and the copy outlives
    // the unref below.
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

std::string page_script_template() { return builtin_resource("/com/orvane/GamesLauncher/page-script.js"); }

std::string launcher_page_template() { return builtin_resource("/com/orvane/GamesLauncher/launcher-page.html"); }
