#include "launcher/shell/tray.hpp"

#include <gtest/gtest.h>

namespace {

const FixedItemIds ids{.show = "1", .clear = "2", .smooth_motion = "3", .quit = "5"};

// A readable form of the posted event, for the table below.
std::string describe(const std::optional<LauncherEvent>& event) {
    if (!event) return "nothing";
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Show>) return "Show";
            if constexpr (std::is_same_v<E, event::Clear>) return "Clear";
            if constexpr (std::is_same_v<E, event::Quit>) return "Quit";
            if constexpr (std::is_same_v<E, event::LaunchGame>) return "LaunchGame(" + e.key + ")";
            if constexpr (std::is_same_v<E, event::SmoothMotion>) {
                return !e.value ? "SmoothMotion()" : *e.value ? "SmoothMotion(on)" : "SmoothMotion(off)";
            }
            return "other";
        },
        *event);
}

TEST(MenuChoice, EachItemPostsItsEvent) {
    struct Case {
        std::string id;
        std::string posted;
    };
    const Case cases[] = {
        {"1", "Show"},
        {"2", "Clear"},
        {"5", "Quit"},
        {"game:brackenmoor", "LaunchGame(brackenmoor)"},
        {"game:Fish & Chips:2", "LaunchGame(Fish & Chips:2)"},
        {"game:", "LaunchGame()"},  // an empty key is still a game item
        {"game", "nothing"},        // shorter than the prefix
        {"games", "nothing"},
        {"Game:x", "nothing"},
        {"4", "nothing"},  // a separator's or unknown id
        {"", "nothing"},
    };
    int reads = 0;
    const auto stored = [&reads] {
        ++reads;
        return false;
    };
    for (const auto& c : cases) EXPECT_EQ(describe(menu_choice(c.id, ids, stored)), c.posted) << "id " << c.id;
    EXPECT_EQ(reads, 0) << "the setting is read only for the Smooth Motion item";
}

TEST(MenuChoice, SmoothMotionPostsTheOppositeOfTheStoredSetting) {
    EXPECT_EQ(describe(menu_choice("3", ids, [] { return false; })), "SmoothMotion(on)");
    EXPECT_EQ(describe(menu_choice("3", ids, [] { return true; })), "SmoothMotion(off)");
}

TEST(MenuChoice, FixedItemsAreTestedBeforeGameIds) {
    const FixedItemIds odd{.show = "game:a", .clear = "2", .smooth_motion = "3", .quit = "5"};
    EXPECT_EQ(describe(menu_choice("game:a", odd, [] { return false; })), "Show");
}

TEST(PointerChoice, LeftClickShowsAndEnteringRereadsSmoothMotion) {
    EXPECT_EQ(describe(pointer_choice(tray::PointerEvent::left_release)), "Show");
    EXPECT_EQ(describe(pointer_choice(tray::PointerEvent::enter)), "SmoothMotion()");
    EXPECT_EQ(describe(pointer_choice(tray::PointerEvent::other)), "nothing");
}

}  // namespace
