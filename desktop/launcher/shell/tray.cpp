#include "launcher/shell/tray.hpp"

#include <glib/gi18n-lib.h>

#include <iterator>

#include "core/xdg.hpp"
#include "launcher/core/app.hpp"
#include "launcher/core/log.hpp"
#include "launcher/settings/preferences.hpp"
#include "launcher/shell/window.hpp"

namespace {

std::unique_ptr<Tray> no_tray() {
    print_line("Tray: no appindicator library or StatusNotifier host; running without a tray icon");
    return nullptr;
}

}  // namespace

std::optional<LauncherEvent> menu_choice(const std::string& id, const FixedItemIds& ids,
                                         const std::function<bool()>& smooth_motion) {
    if (id == ids.show) return event::Show{};
    if (id == ids.clear) return event::Clear{};
    // The check state the menu shows after the click is not used: the handler stores the
    // opposite of what is stored and sets the item to what was really stored.
    if (id == ids.smooth_motion) return event::SmoothMotion{!smooth_motion()};
    if (id == ids.quit) return event::Quit{};
    const std::string prefix = game_id_prefix;
    if (id.size() >= prefix.size() && id.compare(0, prefix.size(), prefix) == 0) {
        return event::LaunchGame{id.substr(prefix.size())};
    }
    return std::nullopt;
}

std::optional<LauncherEvent> pointer_choice(tray::PointerEvent event) {
    switch (event) {
        case tray::PointerEvent::left_release:
            return event::Show{};
        case tray::PointerEvent::enter:
            // Shows the stored setting again, also after the player has changed it.
            return event::SmoothMotion{std::nullopt};
        case tray::PointerEvent::other:
            break;
    }
    return std::nullopt;
}

std::unique_ptr<Tray> Tray::make(EventsProxy events) {
    if (!tray::indicator_library_loads()) return no_tray();
    if (!tray::status_notifier_host()) return no_tray();

    auto image = window_icon();
    if (!image) return nullptr;

    std::unique_ptr<Tray> made(new Tray());
    auto show = tray::make_item(_("Show Launcher"));
    auto clear = tray::make_item(_("Clear Cache"));
    made->smooth_motion_item_ = tray::make_check_item(_("Smooth Motion"), preferences::smooth_motion());
    auto separator = tray::make_separator();
    auto quit = tray::make_item(_("Quit"));
    // The games go between the items above them and Quit.
    const tray::MenuItem* const above_games[] = {&show, &clear, &made->smooth_motion_item_, &separator};
    for (const tray::MenuItem* item : above_games) made->menu_.append(*item);
    made->first_game_position_ = int(std::size(above_games));
    made->menu_.append(quit);
    // By name, and this file is built warning of a missing one, so that an item added to
    // the menu is wired to its own event or the build says so.
    const FixedItemIds ids{
        .show = show.id(), .clear = clear.id(), .smooth_motion = made->smooth_motion_item_.id(), .quit = quit.id()};

    auto cache = xdg::cache_folder();
    if (!cache) return nullptr;

    tray::IconAttributes attributes;
    attributes.id = app::id;
    attributes.tooltip = app::window_title();
    attributes.image = tray::Image{std::move(image->pixels), image->width, image->height, image->row_stride};
    attributes.icon_folder = *cache / app::id / "tray-icon";
    auto icon = tray::make_icon(attributes, made->menu_);
    if (!icon) {
        print_line("Tray: couldn't make the icon (" + icon.error() + "); running without it");
        return nullptr;
    }
    made->icon_ = std::move(icon.value());
    print_line("Tray: icon shown");

    tray::set_menu_callback([events = events.clone(), ids](const std::string& id) {
        if (auto chosen = menu_choice(id, ids, [] { return preferences::smooth_motion(); })) {
            events.post(std::move(*chosen));
        }
    });
    tray::set_pointer_callback([events = events.clone()](tray::PointerEvent pointer) {
        if (auto chosen = pointer_choice(pointer)) events.post(std::move(*chosen));
    });
    return made;
}

Tray::~Tray() {
    // The callbacks hold clones of the events proxy; nothing is left to post to.
    tray::set_menu_callback(nullptr);
    tray::set_pointer_callback(nullptr);
}

void Tray::set_games(const GamesList& games) {
    for (const auto& item : game_items_) menu_.remove(item);
    game_items_.clear();
    if (games_separator_) {
        menu_.remove(*games_separator_);
        games_separator_.reset();
    }
    int position = first_game_position_;
    for (const auto& [key, name] : games) {
        // GTK labels made this way mark no mnemonics, so the shown name goes in unchanged.
        game_items_.push_back(tray::make_item(name, game_id_prefix + key));
        menu_.insert(game_items_.back(), position++);
    }
    if (!games.empty()) {
        games_separator_ = tray::make_separator();
        menu_.insert(*games_separator_, position);
    }
    icon_.set_menu(menu_);
}

void Tray::set_smooth_motion(bool on) { tray::set_checked(smooth_motion_item_, on); }
