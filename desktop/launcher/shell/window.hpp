#pragma once

// The launcher icon, fitting a new window on its monitor, and bringing the main window
// to the front.

#include <gtk/gtk.h>

#include "gtk/gobject_ptr.hpp"

#include <cstdint>
#include <optional>
#include <vector>

struct WindowIcon {
    std::vector<std::uint8_t> pixels;  // 8-bit RGBA rows from the top, not premultiplied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t row_stride = 0;
};

// The built-in launcher icon, or nothing when it cannot be decoded.
std::optional<WindowIcon> window_icon();
// The same icon as a pixbuf for GTK (owned by the caller), or null.
GObjectPtr<GdkPixbuf> window_icon_pixbuf();
// The icon's PNG bytes as built into the program.
std::vector<std::uint8_t> window_icon_png();

struct FitInput {
    double screen_width = 0, screen_height = 0;  // monitor geometry, logical pixels
    int monitor_scale = 1;
    double inner_width = 0, inner_height = 0;  // window, logical pixels
    double outer_width = 0, outer_height = 0;
    int window_scale = 1;
};

struct LogicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The new inner size for a window that does not fit its monitor, or nothing when it
// fits. Only ever smaller, never larger.
std::optional<LogicalSize> fit_size(const FitInput& input);

void fit_on_screen(GtkWindow* window);
void show(GtkWindow* window);
