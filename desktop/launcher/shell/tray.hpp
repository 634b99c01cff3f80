#pragma once

// The tray icon and its menu: show the launcher, clear caches, switch Smooth Motion,
// start any of the portal's games, quit. The menu and the icon only post events; the
// handler acts on them and updates the tray through `TrayPort`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/events.hpp"
#include "launcher/core/ports.hpp"
#include "tray/tray.hpp"

// The ids that the menu layer gave the menu's fixed items.
struct FixedItemIds {
    std::string show;
    std::string clear;
    std::string smooth_motion;
    std::string quit;
};

// What choosing the menu item `id` posts, or nothing for an id of no item. The stored
// Smooth Motion setting is read only when that item is chosen.
std::optional<LauncherEvent> menu_choice(const std::string& id, const FixedItemIds& ids,
                                         const std::function<bool()>& smooth_motion);
// What a pointer event on the icon posts, if anything.
std::optional<LauncherEvent> pointer_choice(tray::PointerEvent event);

inline constexpr const char* game_id_prefix = "game:";

class Tray final : public TrayPort {
public:
    // The tray, or nothing when the desktop cannot show one or the icon cannot be made.
    // Prints its outcome on standard error.
    static std::unique_ptr<Tray> make(EventsProxy events);
    ~Tray() override;

    void set_games(const GamesList& games) override;
    void set_smooth_motion(bool on) override;

private:
    Tray() = default;

    // Members go in reverse order: the icon lets go of the menu before the menu goes.
    tray::Menu menu_;
    tray::MenuItem smooth_motion_item_;
    std::vector<tray::MenuItem> game_items_;
    std::optional<tray::MenuItem> games_separator_;
    tray::Icon icon_;
    // Where the first game goes: below the fixed items above the games.
    int first_game_position_ = 0;
};
