// Start-up's rules that need no toolkit: the web engine's renderer and where the player is.

#include <gtest/gtest.h>

#include <fstream>

#include "launcher/startup/player_location.hpp"
#include "launcher/startup/renderer.hpp"
#include "temp_home.hpp"

namespace {

TEST(RendererRule, WaylandOrNvidiaTurnsDmaBufOff) {
    struct Case {
        RendererEnvironment env;
        std::optional<std::string_view> expected;
    };
    const std::vector<Case> cases = {
        {{"0", std::nullopt, "wayland-0", "wayland", true}, std::nullopt},  // already set: left alone
        {{std::nullopt, "x11", "wayland-0", std::nullopt, true}, "NVIDIA"},
        {{std::nullopt, "x11,wayland", std::nullopt, "wayland", false}, std::nullopt},
        {{std::nullopt, "wayland", std::nullopt, "wayland", false}, "Wayland"},
        {{std::nullopt, std::nullopt, "", std::nullopt, false}, "Wayland"},
        {{std::nullopt, std::nullopt, std::nullopt, "Wayland", false}, std::nullopt},
        {{std::nullopt, std::nullopt, std::nullopt, "x11", true}, "NVIDIA"},
        {{std::nullopt, "x11\xff", "w", std::nullopt, false}, "Wayland"},  // not UTF-8: the backend is not read
    };
    for (const auto& c : cases) EXPECT_EQ(dmabuf_off_reason(c.env), c.expected);
}

TEST(RendererRule, NoGpuTurnsDmaBufOffQuietlyUnlessAlreadyChosen) {
    RendererEnvironment env;
    env.gdk_backend = "x11";
    EXPECT_FALSE(dmabuf_off_without_gpu(env)) << "a render node: kept";
    env.gpu_render_node = false;
    EXPECT_TRUE(dmabuf_off_without_gpu(env));
    EXPECT_EQ(dmabuf_off_reason(env), std::nullopt) << "no line for it";
    env.disable_dmabuf_renderer = "";
    EXPECT_FALSE(dmabuf_off_without_gpu(env)) << "set already, even empty: left alone";
    env.disable_dmabuf_renderer.reset();
    env.gdk_backend.reset();
    env.wayland_display = "wayland-0";
    EXPECT_FALSE(dmabuf_off_without_gpu(env)) << "Wayland's own line wins";
    EXPECT_EQ(dmabuf_off_reason(env), "Wayland");
}

TEST(PlayerLocation, PlayerPathNeedsAFileThatResolves) {
    TempHome home;
    const auto dir = home.root() / "bin";
    std::filesystem::create_directories(dir);
    const auto executable = dir / "orvane-games-launcher";
    EXPECT_EQ(player_path_beside(executable), std::nullopt) << "missing";

    std::filesystem::create_symlink(dir / "gone", dir / "nimbo_desktop");
    EXPECT_EQ(player_path_beside(executable), std::nullopt) << "dangling link";

    std::ofstream(dir / "gone") << "x";
    EXPECT_EQ(player_path_beside(executable), dir / "nimbo_desktop") << "link to a file";
    EXPECT_EQ(player_path_beside("orvane-games-launcher"), std::nullopt) << "no parent folder";
}

}  // namespace
