/*
 * Supplies the built-in icon, as a pixbuf for GTK windows and as plain RGBA pixels, and handles
 * the size and showing of windows. For the size, `fit_on_screen` gathers logical measures and
 * scale factors from GDK, and `fit_size` does the arithmetic on them in physical pixels without
 * touching GTK. The window is resized only when that yields a different size.
 */
#include "launcher/shell/window.hpp"

#include "launcher/shell/resources.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* icon_resource = "/com/orvane/GamesLauncher/launcher-icon.png";

// Half away from zero, clamped to the unsigned 32-bit range.
std::uint64_t to_physical(double value) {
    const double rounded = std::round(value);
    // Negated so that NaN, which fails every comparison, gives 0 as well.
    if (!(rounded > 0)) return 0;
    return std::uint64_t(std::min(rounded, 4'294'967'295.0));
}

// NaN becomes 0 and the rest is clamped first, because converting a double outside the integer's
// range is undefined.
std::int32_t to_logical(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    return std::int32_t(std::clamp(rounded, -2'147'483'648.0, 2'147'483'647.0));
}

// Stops at 0, where unsigned subtraction would wrap round to a huge size.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The largest inner length that leaves room for the frame. With a screen of 768, inner 800 and
// outer 840, the frame is 40 and the result 728. It never exceeds `inner`, except that 0 becomes
// 1.
std::uint64_t fit_axis(std::uint64_t screen, std::uint64_t inner, std::uint64_t outer) {
    const std::uint64_t frame = minus(outer, inner);
    const std::uint64_t room = minus(screen, frame);
    const std::uint64_t fitted = std::min(room, inner);
    return fitted == 0 ? 1 : fitted;
}

}  // namespace

std::vector<std::uint8_t> window_icon_png() {
    const std::string png = builtin_resource(icon_resource);
    return {png.begin(), png.end()};
}

GObjectPtr<GdkPixbuf> window_icon_pixbuf() {
    const auto png = window_icon_png();
    if (png.empty()) return {};
    // The stream borrows the bytes of `png` without copying them, so `png` has to live until the
    // pixbuf is decoded.
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(png.data(), gssize(png.size()), nullptr));
    // Null when the data can't be decoded; callers check for that.
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
}

std::optional<WindowIcon> window_icon() {
    GObjectPtr<GdkPixbuf> icon_pixbuf = window_icon_pixbuf();
    if (!icon_pixbuf) return std::nullopt;
    if (!gdk_pixbuf_get_has_alpha(icon_pixbuf.get())) {
        // The copy below takes four bytes per pixel, so an icon without alpha gets an opaque
        // channel first. FALSE means that no colour is made transparent.
        icon_pixbuf.reset(gdk_pixbuf_add_alpha(icon_pixbuf.get(), FALSE, 0, 0, 0));
        if (!icon_pixbuf) return std::nullopt;
    }
    GdkPixbuf* pixbuf = icon_pixbuf.get();
    WindowIcon icon;
    icon.width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
    icon.height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
    icon.row_stride = gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height));
    const int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
    icon.pixels.resize(size_t(icon.row_stride) * icon.height);
    // Row by row, since the source may pad its rows differently: 48 pixels take 192 bytes,
    // whatever either stride is.
    for (std::uint32_t row = 0; row < icon.height; ++row) {
        std::copy_n(source + size_t(row) * source_stride, size_t(icon.width) * 4,
                    icon.pixels.data() + size_t(row) * icon.row_stride);
    }
    return icon;
}

// Works in physical pixels because monitor and window may have different scales. A 1200x800 window
// without a frame on a 1366x768 screen, both at scale 2, is 2400x1600 against 2732x1536; it
// becomes 2400x1536, returned as 1200x768. Nothing is returned when both axes already fit.
std::optional<LogicalSize> fit_size(const FitInput& in) {
    const std::uint64_t screen_w = to_physical(in.screen_width * in.monitor_scale);
    const std::uint64_t screen_h = to_physical(in.screen_height * in.monitor_scale);
    const std::uint64_t inner_w = to_physical(in.inner_width * in.window_scale);
    const std::uint64_t inner_h = to_physical(in.inner_height * in.window_scale);
    const std::uint64_t outer_w = to_physical(in.outer_width * in.window_scale);
    const std::uint64_t outer_h = to_physical(in.outer_height * in.window_scale);
    const std::uint64_t new_w = fit_axis(screen_w, inner_w, outer_w);
    const std::uint64_t new_h = fit_axis(screen_h, inner_h, outer_h);
    if (new_w == inner_w && new_h == inner_h) return std::nullopt;
    const double scale = in.window_scale;
    return LogicalSize{to_logical(double(new_w) / scale), to_logical(double(new_h) / scale)};
}

void fit_on_screen(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    // A hidden window has no GDK window until it is realized; realizing does not map it.
    gtk_widget_realize(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = nullptr;
    if (gdk_window != nullptr) monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    // The window may not be on a known monitor yet; without a primary one either, its size stays
    // as it is.
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) return;

    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    FitInput input;
    input.screen_width = geometry.width;
    input.screen_height = geometry.height;
    input.monitor_scale = gdk_monitor_get_scale_factor(monitor);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    input.inner_width = width;
    input.inner_height = height;
    // Until the window is mapped its frame isn't known, so outer equals inner and the frame counts
    // as 0.
    input.outer_width = width;
    input.outer_height = height;
    if (gdk_window != nullptr && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        // Keeps the outer size from falling below the inner one if the reported extents are
        // smaller.
        input.outer_width = std::max(frame.width, width);
        input.outer_height = std::max(frame.height, height);
    }
    input.window_scale = gtk_widget_get_scale_factor(widget);
    if (auto size = fit_size(input)) gtk_window_resize(window, size->width, size->height);
}

void show(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // This state and the visibility are read before the calls below, which change both.
    const bool minimised =
        gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    const bool visible = gtk_widget_get_visible(widget);
    gtk_widget_show(widget);
    gtk_window_deiconify(window);
    // A window that was hidden or minimised is shown and restored without a focus request.
    if (!minimised && visible) gtk_window_present(window);
}
