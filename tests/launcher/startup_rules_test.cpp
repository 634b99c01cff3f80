// Start-up's rules that need no toolkit: the web engine's renderer, where the player is, and
// whether WebKit's sandbox goes on.

#include <gtest/gtest.h>

#include <fstream>

#include "launcher/startup/player_location.hpp"
#include "launcher/startup/renderer.hpp"
#include "launcher/startup/sandbox.hpp"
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

TEST(SandboxRule, OnOnlyWhenNothingStandsInTheWayAndOffWithTheReasonAndFix) {
    struct Case {
        const char* label;
        sandbox::Findings found;
        sandbox::Reason reason;
        std::string line;  // empty when on
    };
    const std::string unconfined = ", so pages run with all of this user's rights. ";
    const std::vector<Case> cases = {
        {"all there", {}, sandbox::Reason::none, ""},
        {"the variable at 0 is WebKit's own 'on'", {"0"}, sandbox::Reason::none, ""},
        {"the variable set, even empty",
         {""},
         sandbox::Reason::turned_off,
         "Web sandbox off: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set" + unconfined +
             "Unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS to confine them again."},
        {"the variable wins over a missing bwrap", {"1", false, false}, sandbox::Reason::turned_off, ""},
        {"no bwrap",
         {std::nullopt, false, true},
         sandbox::Reason::bwrap_missing,
         "Web sandbox off: /usr/bin/bwrap is missing" + unconfined +
             "Install bubblewrap (the package WebKit's own depends on) to confine them."},
        {"no proxy",
         {std::nullopt, true, false},
         sandbox::Reason::dbus_proxy_missing,
         "Web sandbox off: /usr/bin/xdg-dbus-proxy is missing" + unconfined +
             "Install xdg-dbus-proxy (the package WebKit's own depends on) to confine them."},
        {"bwrap refused",
         {std::nullopt, true, true, "bwrap: setting up uid map: Permission denied"},
         sandbox::Reason::refused,
         "Web sandbox off: bwrap can't make a sandbox here (bwrap: setting up uid map: Permission denied)" +
             unconfined +
             "Let bwrap create user namespaces (sysctl kernel.unprivileged_userns_clone=1, or an AppArmor profile that "
             "allows them for bwrap), or in a container allow it to make namespaces and mount /proc, to confine them."},
    };
    for (const auto& c : cases) {
        const auto decision = sandbox::decide(c.found);
        EXPECT_EQ(decision.on, c.reason == sandbox::Reason::none) << c.label;
        EXPECT_EQ(decision.reason, c.reason) << c.label;
        if (!c.line.empty()) {
            EXPECT_EQ(sandbox::off_line(decision), c.line) << c.label;
        }
    }
}

TEST(SandboxRule, OnlyAnAbsoluteExistingImageFolderIsShownToTheWebProcess) {
    TempHome home;
    const auto image = home.root() / ".mount_Orvane";
    std::filesystem::create_directories(image);
    std::ofstream(home.root() / "file") << "x";
    EXPECT_EQ(sandbox::image_folder(image.string()), image);
    EXPECT_EQ(sandbox::image_folder(std::nullopt), std::nullopt);
    for (const std::string& appdir : {std::string(), std::string("relative/dir"), (home.root() / "gone").string(),
                                      (home.root() / "file").string(), std::string("/"), std::string("//")}) {
        EXPECT_EQ(sandbox::image_folder(appdir), std::nullopt) << appdir;
    }
}

TEST(SandboxRule, OnlyAnAbsoluteWaylandDisplayIsAddedForWebKitMissesOnlyThat) {
    TempHome home;
    const auto socket = home.root() / "wayland-e2e";
    std::ofstream(socket) << "";
    EXPECT_EQ(sandbox::wayland_socket(socket.string()), socket);
    EXPECT_EQ(sandbox::wayland_socket(std::nullopt), std::nullopt);
    for (const std::string& display : {std::string("wayland-0"), std::string(), (home.root() / "gone").string()}) {
        EXPECT_EQ(sandbox::wayland_socket(display), std::nullopt) << display;
    }
}

}  // namespace
