#pragma once

// The web engine's renderer rule: start-up turns WebKit's DMA-BUF renderer off on
// Wayland and with the NVIDIA driver, where it paints nothing or crashes, and says so in
// one line. It also turns it off, without a line, where no GPU render node can be opened:
// there the renderer shares buffers drawn by software GL, and on such a machine it cost
// about a third of the start and 80 MiB more than the fallback for the same page. The
// doctor tells the same from the same rule, so it lives apart from the toolkit.

#include <optional>
#include <string>
#include <string_view>

// What decides whether the web engine's DMA-BUF renderer is turned off.
struct RendererEnvironment {
    std::optional<std::string> disable_dmabuf_renderer;  // WEBKIT_DISABLE_DMABUF_RENDERER
    std::optional<std::string> gdk_backend;
    std::optional<std::string> wayland_display;
    std::optional<std::string> session_type;  // XDG_SESSION_TYPE
    bool nvidia_driver = false;               // /proc/driver/nvidia exists
    bool gpu_render_node = true;              // a /dev/dri/renderD* node opens for reading and writing
};

// "Wayland" or "NVIDIA" when the renderer must be turned off, else nothing.
std::optional<std::string_view> dmabuf_off_reason(const RendererEnvironment& environment);

// Whether the renderer is turned off quietly, for want of a GPU (only when no reason above holds).
bool dmabuf_off_without_gpu(const RendererEnvironment& environment);

// This process's environment and whether the NVIDIA driver is present, as start-up reads them.
RendererEnvironment renderer_environment();

// The line start-up prints on standard error when it turns the renderer off.
std::string dmabuf_off_line(std::string_view reason);
