/*
 * Gathers the facts about display, driver and GPU that decide whether WebKit's DMA-BUF renderer
 * should be off, and words the reason. renderer_environment does the reading, while the two
 * decision functions work only on the struct they are given.
 */
#include "launcher/startup/renderer.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/text.hpp"

std::optional<std::string_view> dmabuf_off_reason(const RendererEnvironment& env) {
    // Any value already set, even an empty one, means the choice has been made elsewhere, so no
    // reason is given.
    if (env.disable_dmabuf_renderer) return std::nullopt;
    bool wayland;
    const auto& backend = env.gdk_backend;
    // Only the start of the list counts: "x11,wayland" is taken as X11 even when a Wayland display
    // is set, while "wayland,x11" goes on to the checks below.
    if (backend && text::valid_utf8(*backend) && backend->starts_with("x11")) {
        wayland = false;
    } else if (env.wayland_display) {
        wayland = true;
    } else {
        // An unset session type compares unequal, so it counts as not Wayland.
        wayland = env.session_type == "wayland";
    }
    if (wayland) return "Wayland";
    if (env.nvidia_driver) return "NVIDIA";
    return std::nullopt;
}

// True only when the missing render node is the sole ground, so it never overlaps with a reason
// from dmabuf_off_reason.
bool dmabuf_off_without_gpu(const RendererEnvironment& env) {
    return !env.disable_dmabuf_renderer && !env.gpu_render_node && !dmabuf_off_reason(env);
}

namespace {

// A render node this user may use; without one, the GL that WebKit would share buffers
// through is software rendering.
bool gpu_render_node_usable() {
    DIR* folder = ::opendir("/dev/dri");
    if (folder == nullptr) return false;
    bool usable = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.starts_with("renderD") && ::access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) {
            usable = true;
            break;
        }
    }
    ::closedir(folder);
    return usable;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

RendererEnvironment renderer_environment() {
    RendererEnvironment environment;
    environment.disable_dmabuf_renderer = environment_variable("WEBKIT_DISABLE_DMABUF_RENDERER");
    environment.gdk_backend = environment_variable("GDK_BACKEND");
    environment.wayland_display = environment_variable("WAYLAND_DISPLAY");
    environment.session_type = environment_variable("XDG_SESSION_TYPE");
    struct stat info {};
    environment.nvidia_driver = ::stat("/proc/driver/nvidia", &info) == 0;
    environment.gpu_render_node = gpu_render_node_usable();
    return environment;
}

std::string dmabuf_off_line(std::string_view reason) {
    return "WebKit: DMA-BUF renderer off (" + std::string(reason) + ")";
}
