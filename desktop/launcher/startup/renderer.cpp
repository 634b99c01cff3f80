#include "launcher/startup/renderer.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "core/text.hpp"

std::optional<std::string_view> dmabuf_off_reason(const RendererEnvironment& env) {
    if (env.disable_dmabuf_renderer) return std::nullopt;
    bool wayland;
    const auto& backend = env.gdk_backend;
    if (backend && text::valid_utf8(*backend) && backend->starts_with("x11")) {
        wayland = false;
    } else if (env.wayland_display) {
        wayland = true;
    } else {
        wayland = env.session_type == "wayland";
    }
    if (wayland) return "Wayland";
    if (env.nvidia_driver) return "NVIDIA";
    return std::nullopt;
}

namespace {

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
    return environment;
}

std::string dmabuf_off_line(std::string_view reason) {
    return "WebKit: DMA-BUF renderer off (" + std::string(reason) + ")";
}
