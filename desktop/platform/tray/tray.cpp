/*
 * Puts an icon with a menu on the desktop's tray through an indicator library opened at run time,
 * and answers beforehand whether the desktop can show one. The library's functions are looked up
 * once and shared by every icon; menu choices from all items go through one process-wide callback
 * that receives the item's id. Making an icon first writes its image to a PNG file, then creates
 * the indicator, points it at that file and at the menu, and activates it last. The icon owns both
 * indicator and file, and gives up both together. The shared state has no locks of its own.
 */
#include "tray/tray.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "core/files.hpp"
#include "gtk/gobject_ptr.hpp"

namespace tray {

namespace {

// Tried in this order; the second is the older library with the same interface.
constexpr std::array<const char*, 2> library_names{"libayatana-appindicator3.so.1", "libappindicator3.so.1"};

// The few entry points used, declared here so that nothing links the library itself.
// The enum values are fixed by the library's interface.
constexpr int category_application_status = 0;
constexpr int status_passive = 0;
constexpr int status_active = 1;

// Filled by `find` from a library handle. `indicator_library` hands it out only once every pointer
// is set, so callers use the pointers without checking them. The signatures must match the
// library's own, because a lookup by name checks no types.
struct IndicatorLibrary {
    using NewFn = GObject* (*)(const gchar* id, const gchar* icon_name, int category);
    using SetTextFn = void (*)(GObject* self, const gchar* text);
    using SetIconFullFn = void (*)(GObject* self, const gchar* icon_name, const gchar* description);
    using SetMenuFn = void (*)(GObject* self, GtkMenu* menu);
    using SetStatusFn = void (*)(GObject* self, int status);

    NewFn make = nullptr;
    SetTextFn set_icon_theme_path = nullptr;
    SetIconFullFn set_icon_full = nullptr;
    SetTextFn set_title = nullptr;
    SetMenuFn set_menu = nullptr;
    SetStatusFn set_status = nullptr;
};

// Returns the first library that loads, or null when none does. Each success adds one to the
// loader's count for that library, so a caller that only probes must close the handle. `opened` is
// left untouched on failure; on success it points at a string literal, which stays valid after the
// handle is closed.
void* open_library(const char** opened = nullptr) {
    for (const char* name : library_names) {
        if (void* handle = dlopen(name, RTLD_LAZY)) {
            if (opened != nullptr) *opened = name;
            return handle;
        }
    }
    return nullptr;
}

// The type of `out` decides what the symbol is cast to. A missing symbol leaves `out` null and
// gives false.
template <typename Fn>
bool find(void* handle, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    return out != nullptr;
}

// Loaded once and kept for the rest of the process: the library registers GObject types,
// which must not vanish while the type system knows them.
Result<const IndicatorLibrary*> indicator_library() {
    // A failure is kept as well as a success: a library installed while the process runs is not
    // picked up here until a restart, though the probing functions below try afresh on each call.
    static const Result<const IndicatorLibrary*> loaded = []() -> Result<const IndicatorLibrary*> {
        void* handle = open_library();
        if (handle == nullptr) return Error{"no appindicator library loads"};
        // Static, because the pointer returned below is kept for the life of the process.
        static IndicatorLibrary library;
        if (!find(handle, "app_indicator_new", library.make) ||
            !find(handle, "app_indicator_set_icon_theme_path", library.set_icon_theme_path) ||
            !find(handle, "app_indicator_set_icon_full", library.set_icon_full) ||
            !find(handle, "app_indicator_set_title", library.set_title) ||
            !find(handle, "app_indicator_set_menu", library.set_menu) ||
            !find(handle, "app_indicator_set_status", library.set_status)) {
            return Error{"the appindicator library lacks a function"};
        }
        return &library;
    }();
    return loaded;
}

// Function-local storage, created on first use. It returns a reference, so the setter assigns
// through it and the signal handler reads the current callback at the time of the choice.
std::function<void(const std::string&)>& menu_callback() {
    static std::function<void(const std::string&)> callback;
    return callback;
}

std::function<void(PointerEvent)>& pointer_callback() {
    static std::function<void(PointerEvent)> callback;
    return callback;
}

constexpr const char* id_key = "orvane-tray-item-id";

// The id comes from the widget itself, so a choice is still reported after the MenuItem handle is
// gone. The callback is tested first because calling an empty std::function throws.
void on_activate(GtkMenuItem* item, gpointer) {
    const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), id_key));
    if (id != nullptr && menu_callback()) menu_callback()(*id);
}

void delete_id(gpointer id) { delete static_cast<std::string*>(id); }

// Turns the new widget's floating reference into a full one for the handle to hold, so that adding
// the item to a menu takes a second reference instead of the only one. The widget gets its own
// copy of the id, freed by `delete_id` along with the widget's data. With no id, as for a
// separator, no handler is connected and nothing is reported.
GtkWidget* prepare(GtkWidget* widget, const std::string* id) {
    g_object_ref_sink(widget);
    gtk_widget_show(widget);
    if (id != nullptr) {
        g_object_set_data_full(G_OBJECT(widget), id_key, new std::string(*id), delete_id);
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), nullptr);
    }
    return widget;
}

std::string next_id() {
    static unsigned long long next = 0;
    return std::to_string(++next);
}

}  // namespace

bool indicator_library_loads() {
    void* handle = open_library();
    if (handle == nullptr) return false;
    // Gives back only this probe's count; a library that `indicator_library` has already loaded
    // stays loaded.
    dlclose(handle);
    return true;
}

std::optional<std::string> indicator_library_name() {
    const char* name = nullptr;
    void* handle = open_library(&name);
    if (handle == nullptr) return std::nullopt;
    dlclose(handle);
    return std::string(name);
}

// A non-empty address counts without being tried. Otherwise the runtime folder must be an absolute
// path: with /run/user/1000, the file /run/user/1000/bus must be a socket owned by the current
// user.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return false;
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

bool status_notifier_host() {
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    // Blocks for at most 1000 ms. Naming "(b)" as the expected type makes GLib fail the call on
    // any other reply, so the unpacking below can rely on it.
    GVariant* reply =
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr) return false;
    // Must be a gboolean, which is an int: g_variant_get writes that size, more than a C++ bool
    // holds.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// ---------------------------------------------------------------- menu items

MenuItem::MenuItem(GtkWidget* widget, std::string id) : widget_(widget), id_(std::move(id)) {}

MenuItem make_item(const std::string& label, std::string id) {
    // The id is copied into the widget here, before it is moved into the handle on the next line.
    GtkWidget* widget = prepare(gtk_menu_item_new_with_label(label.c_str()), &id);
    return MenuItem(widget, std::move(id));
}

MenuItem make_item(const std::string& label) { return make_item(label, next_id()); }

MenuItem make_check_item(const std::string& label, bool checked) {
    std::string id = next_id();
    GtkWidget* widget = gtk_check_menu_item_new_with_label(label.c_str());
    // Set before the choice handler is connected, so that it is not reported.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
    prepare(widget, &id);
    return MenuItem(widget, std::move(id));
}

MenuItem make_separator() { return MenuItem(prepare(gtk_separator_menu_item_new(), nullptr), std::string()); }

void set_checked(const MenuItem& item, bool checked) {
    // An empty handle, a plain item or a separator is ignored.
    if (item.widget() == nullptr || !GTK_IS_CHECK_MENU_ITEM(item.widget())) return;
    // GTK activates a check item whose state changes; that is not the user's choice.
    g_signal_handlers_block_by_func(item.widget(), reinterpret_cast<gpointer>(on_activate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.widget()), checked);
    g_signal_handlers_unblock_by_func(item.widget(), reinterpret_cast<gpointer>(on_activate), nullptr);
}

// ---------------------------------------------------------------- menu

Menu::Menu() : menu_(GTK_MENU(g_object_ref_sink(gtk_menu_new()))) {}

Menu::~Menu() {
    // Destroying unhooks the menu from the indicator; the owner then drops our reference.
    if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

// A defaulted move would only drop the reference to the old menu. Moving it into `dropped` runs
// the destructor on it, which destroys the widget, once the new menu is in place.
Menu& Menu::operator=(Menu&& other) noexcept {
    if (this != &other) {
        Menu dropped(std::move(*this));
        menu_ = std::move(other.menu_);
    }
    return *this;
}

void Menu::append(const MenuItem& item) {
    if (menu_ && item.widget() != nullptr) gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item.widget());
}

void Menu::insert(const MenuItem& item, int position) {
    if (menu_ && item.widget() != nullptr) {
        gtk_menu_shell_insert(GTK_MENU_SHELL(menu_.get()), item.widget(), position);
    }
}

void Menu::remove(const MenuItem& item) {
    if (!menu_ || item.widget() == nullptr) return;
    // An item in another menu, or in none, is left alone. A removed item lives on through its
    // handle and can be added again.
    if (gtk_widget_get_parent(item.widget()) == GTK_WIDGET(menu_.get())) {
        gtk_container_remove(GTK_CONTAINER(menu_.get()), item.widget());
    }
}

void set_menu_callback(std::function<void(const std::string& id)> callback) { menu_callback() = std::move(callback); }

void set_pointer_callback(std::function<void(PointerEvent)> callback) { pointer_callback() = std::move(callback); }

// ---------------------------------------------------------------- icon file

Result<std::filesystem::path> write_icon_file(const Image& image, const std::filesystem::path& folder,
                                              const std::string& name) {
    // The last row needs no padding. For width 2, height 2 and a stride of 12, a row is 8 bytes
    // and the least size is 12 * 1 + 8 = 20. The zero and negative tests come first, since height
    // - 1 and the cast of the stride would otherwise wrap round.
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    if (image.width == 0 || image.height == 0 || image.row_stride < 0 || std::size_t(image.row_stride) < row_bytes ||
        image.pixels.size() < std::size_t(image.row_stride) * (image.height - 1) + row_bytes) {
        return Error{"the icon image is empty or shorter than its size"};
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Error{"can't create " + folder.string() + ": " + error.message()};

    const std::filesystem::path target = folder / (name + ".png");
    // The pixbuf borrows the pixels without copying them, so `image` must stay unchanged until the
    // PNG is encoded.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          int(image.width), int(image.height), image.row_stride,
                                                          nullptr, nullptr));
    if (!pixbuf) return Error{"the icon image has no pixels"};
    g_autoptr(GError) save_error = nullptr;
    g_autofree gchar* png = nullptr;
    gsize png_size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &png_size, "png", &save_error, nullptr)) {
        return Error{"can't write " + target.string() + ": " + (save_error ? save_error->message : "unknown error")};
    }
    // The length is passed explicitly because PNG data contains zero bytes.
    auto replaced = files::replace_file(target, std::string_view(png, png_size));
    if (!replaced.status) return Error{"can't write " + target.string() + ": " + replaced.status.error()};
    return target;
}

// ---------------------------------------------------------------- icon

Icon::~Icon() { reset(); }

// A moved-from path has no guaranteed value. Clearing it keeps the source's destructor from
// deleting the file that now belongs to this icon.
Icon::Icon(Icon&& other) noexcept : indicator_(std::move(other.indicator_)), file_(std::move(other.file_)) {
    other.file_.clear();
}

Icon& Icon::operator=(Icon&& other) noexcept {
    if (this != &other) {
        reset();
        indicator_ = std::move(other.indicator_);
        file_ = std::move(other.file_);
        other.file_.clear();
    }
    return *this;
}

// Safe to repeat: both members end up empty, so a second call does nothing. The status goes
// passive before the reference is dropped, so the icon is hidden even if something else still
// holds the object. An error while deleting the file is ignored.
void Icon::reset() {
    if (indicator_) {
        if (auto library = indicator_library()) (*library)->set_status(indicator_.get(), status_passive);
        indicator_.reset();
    }
    if (!file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        file_.clear();
    }
}

void Icon::set_menu(const Menu& menu) {
    if (!indicator_ || menu.widget() == nullptr) return;
    if (auto library = indicator_library()) (*library)->set_menu(indicator_.get(), menu.widget());
}

Result<Icon> make_icon(const IconAttributes& attributes, const Menu& menu) {
    auto library = indicator_library();
    if (!library) return Error{library.error()};
    const IndicatorLibrary& indicator = **library;

    // Indicator hosts take icons by theme folder and name, so the image goes to a file.
    const std::string icon_name = "icon";
    auto file = write_icon_file(attributes.image, attributes.icon_folder, icon_name);
    if (!file) return Error{file.error()};

    Icon icon;
    // Stored before the indicator is made, so that the early return below deletes the file through
    // the destructor.
    icon.file_ = std::move(file.value());
    icon.indicator_.reset(indicator.make(attributes.id.c_str(), icon_name.c_str(), category_application_status));
    if (!icon.indicator_) return Error{"the indicator library made no indicator"};
    // Folder and name together lead the host to the file: "icon" in `icon_folder` is the icon.png
    // written above.
    indicator.set_icon_theme_path(icon.indicator_.get(), attributes.icon_folder.c_str());
    indicator.set_icon_full(icon.indicator_.get(), icon_name.c_str(), attributes.tooltip.c_str());
    indicator.set_title(icon.indicator_.get(), attributes.tooltip.c_str());
    if (menu.widget() != nullptr) indicator.set_menu(icon.indicator_.get(), menu.widget());
    // Comes last, so that the icon appears with its image, title and menu already set.
    indicator.set_status(icon.indicator_.get(), status_active);
    return icon;
}

}  // namespace tray
