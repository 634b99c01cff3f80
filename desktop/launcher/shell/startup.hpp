#pragma once

// Start-up: everything between the command line and the event loop.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What decides whether the web engine's DMA-BUF renderer is turned off.
struct RendererEnvironment {
    std::optional<std::string> disable_dmabuf_renderer;  // WEBKIT_DISABLE_DMABUF_RENDERER
    std::optional<std::string> gdk_backend;
    std::optional<std::string> wayland_display;
    std::optional<std::string> session_type;  // XDG_SESSION_TYPE
    bool nvidia_driver = false;               // /proc/driver/nvidia exists
};

// "Wayland" or "NVIDIA" when the renderer must be turned off, else nothing.
std::optional<std::string_view> dmabuf_off_reason(const RendererEnvironment& environment);

// Where reports go: the report server of the build settings, or, in the demo launcher
// only, the portal's own server when that runs on this machine.
enum class ReportDestination { report_server, portal_on_this_machine };

// This process's environment and whether the NVIDIA driver is present, as start-up reads them.
RendererEnvironment renderer_environment();

// The line start-up prints on standard error when it turns the renderer off.
std::string dmabuf_off_line(std::string_view reason);

// Never returns.
[[noreturn]] void run(std::optional<std::string> page_address, std::optional<std::filesystem::path> player_path,
                      std::vector<std::string> player_arguments,
                      ReportDestination reports_to = ReportDestination::report_server);
