#pragma once

// A thin layer over the StatusNotifier indicator library and GTK menus: checks that the
// desktop can show a tray icon, makes menus whose items carry string ids, and makes the
// icon itself. The indicator library is loaded at run time, so a system without it only
// loses the icon.
//
// Everything here runs on the main thread of a GTK program.

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "gtk/gobject_ptr.hpp"

namespace tray {

// True when one of the indicator libraries can be loaded. It is unloaded again at once.
bool indicator_library_loads();
// The file name of the indicator library that loads, tried in the order the icon uses;
// unloaded again at once.
std::optional<std::string> indicator_library_name();

// Whether the session bus has an address that needs nothing started to reach it: one in
// DBUS_SESSION_BUS_ADDRESS, or the bus socket in the runtime folder. Without either,
// asking for the bus makes GLib try to launch one.
bool session_bus_known();

// True when the session bus has an owner for the StatusNotifier watcher, the desktop
// component that shows indicator icons. A missing bus, a failed or late call and an odd
// reply all count as no host.
bool status_notifier_host();

// One menu item. The menu layer owns the widget once it is in a menu; this handle keeps
// its own reference, so removing an item from a menu never leaves the handle dangling.
class MenuItem {
public:
    MenuItem() = default;

    const std::string& id() const { return id_; }
    GtkWidget* widget() const { return widget_.get(); }

private:
    friend MenuItem make_item(const std::string&, std::string);
    friend MenuItem make_item(const std::string&);
    friend MenuItem make_check_item(const std::string&, bool);
    friend MenuItem make_separator();
    MenuItem(GtkWidget* widget, std::string id);

    GObjectPtr<GtkWidget> widget_;
    std::string id_;
};

// A plain item with the given id. Labels are shown as they are: this layer marks no
// mnemonics.
MenuItem make_item(const std::string& label, std::string id);
// A plain item whose id the layer chooses. Chosen ids are decimal numbers, so they never
// look like an id a caller gives.
MenuItem make_item(const std::string& label);
MenuItem make_check_item(const std::string& label, bool checked);
MenuItem make_separator();

// Sets a check item's state without reporting it as a choice.
void set_checked(const MenuItem& item, bool checked);

class Menu {
public:
    Menu();
    ~Menu();
    Menu(Menu&& other) noexcept = default;
    Menu& operator=(Menu&& other) noexcept;

    void append(const MenuItem& item);
    void insert(const MenuItem& item, int position);
    void remove(const MenuItem& item);

    GtkMenu* widget() const { return menu_.get(); }

private:
    GObjectPtr<GtkMenu> menu_;
};

// The one process-wide callback for menu choices; it receives the chosen item's id.
void set_menu_callback(std::function<void(const std::string& id)> callback);

enum class PointerEvent { left_release, enter, other };
// The one process-wide callback for pointer events on the icon. The StatusNotifier
// indicator reports none, so with it the menu is the only way in.
void set_pointer_callback(std::function<void(PointerEvent)> callback);

// 8-bit RGBA pixels, rows from the top, not premultiplied.
struct Image {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t row_stride = 0;
};

// Writes the image as a PNG file named `name` in `folder`, creating the folder if needed.
// The file is written beside its final name and renamed, so a reader never sees half of
// it. Returns the file's path.
Result<std::filesystem::path> write_icon_file(const Image& image, const std::filesystem::path& folder,
                                              const std::string& name);

struct IconAttributes {
    std::string id;       // the application id
    std::string tooltip;  // shown by hosts as the icon's title
    Image image;
    std::filesystem::path icon_folder;
};

// The icon in the tray. Dropping it takes the icon off the tray and deletes its file.
class Icon {
public:
    Icon() = default;
    ~Icon();
    Icon(Icon&& other) noexcept;
    Icon& operator=(Icon&& other) noexcept;
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;

    // Hands the menu to the indicator again, so that it shows items added since.
    void set_menu(const Menu& menu);

private:
    friend Result<Icon> make_icon(const IconAttributes&, const Menu&);
    void reset();

    GObjectPtr<GObject> indicator_;
    std::filesystem::path file_;
};

Result<Icon> make_icon(const IconAttributes& attributes, const Menu& menu);

}  // namespace tray
