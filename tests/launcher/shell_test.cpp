// The launcher shell's pure pieces: the command line, the log, window fitting and the
// web engine's renderer rule.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "command_line.hpp"
#include "log.hpp"
#include "startup.hpp"
#include "temp_home.hpp"
#include "window.hpp"

namespace {

using Args = std::vector<std::string>;

// The first argument is the address unless it starts with a dash. Separators right after it are
// dropped, while later ones belong to the player: "P -- -- A -- B" gives the address "P" and the
// arguments "A -- B". Arguments starting with "-psn_" vanish wherever they stand, but a bare
// "-psn" is kept. An empty argument is still an address, unlike none at all.
TEST(CommandLine, ReadsAddressSeparatorsAndPlayerArguments) {
    struct Case {
        Args in;
        std::optional<std::string> address;
        Args player;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, {}},
        {{"P"}, "P", {}},
        {{"--fullscreen", "P"}, std::nullopt, {"--fullscreen", "P"}},
        {{"--", "--fullscreen"}, std::nullopt, {"--fullscreen"}},
        {{"P", "--", "--", "A", "--", "B"}, "P", {"A", "--", "B"}},
        {{"-psn_0_1234", "P", "A"}, "P", {"A"}},
        {{"P", "-psn_9", "A"}, "P", {"A"}},
        {{"-psn", "P"}, std::nullopt, {"-psn", "P"}},
        {{"", "A"}, "", {"A"}},
    };
    for (const auto& c : cases) {
        const CommandLine got = parse_command_line(c.in);
        EXPECT_EQ(got.page_address, c.address) << testing::PrintToString(c.in);
        EXPECT_EQ(got.player_arguments, c.player) << testing::PrintToString(c.in);
    }
}

TEST(CommandLine, InvalidUtf8IsReplaced) {
    // The three expected bytes are U+FFFD, the replacement character, in UTF-8. The next check
    // shows that valid UTF-8 passes unchanged.
    EXPECT_EQ(utf8_argument("ok\xff" "go"), "ok\xef\xbf\xbdgo");
    EXPECT_EQ(utf8_argument("https://h/\xc3\xa9"), "https://h/\xc3\xa9");
}

TEST(CommandLine, PlayerPathNeedsAFileThatResolves) {
    TempHome home;
    const auto dir = home.root() / "bin";
    std::filesystem::create_directories(dir);
    const auto executable = dir / "orvane-games-launcher";
    EXPECT_EQ(player_path_beside(executable), std::nullopt) << "missing";

    // The link exists but its target does not, so a check that looked only at the link would
    // wrongly find a player.
    std::filesystem::create_symlink(dir / "gone", dir / "nimbo_desktop");
    EXPECT_EQ(player_path_beside(executable), std::nullopt) << "dangling link";

    std::ofstream(dir / "gone") << "x";
    // The result is the link's own path, not the path of its target.
    EXPECT_EQ(player_path_beside(executable), dir / "nimbo_desktop") << "link to a file";
    // A bare name gives no folder to look in, and the current folder is not tried instead.
    EXPECT_EQ(player_path_beside("orvane-games-launcher"), std::nullopt) << "no parent folder";
}

// Covers the leap day of 2000 and a time before 1970, which is raised to 0. A line break inside
// the message stays as it is, with no second time stamp.
TEST(Log, LineFormat) {
    EXPECT_EQ(log_format::line(0, 42, "Running"), "1970-01-01 00:00:00Z [42] Running\n");
    EXPECT_EQ(log_format::time_stamp(951'782'400), "2000-02-29 00:00:00Z");
    EXPECT_EQ(log_format::time_stamp(-5), "1970-01-01 00:00:00Z");
    EXPECT_EQ(log_format::time_stamp(1'781'488'799), "2026-06-15 01:59:59Z");
    EXPECT_EQ(log_format::line(0, 7, "a\nb"), "1970-01-01 00:00:00Z [7] a\nb\n");
}

// A missing file reads as empty text here, so a log that was never written fails the comparison
// instead of throwing.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Log, StartsOverOnlyPastTheLimit) {
    TempHome home;
    const auto file = home.root() / "cache" / "nimbo" / "log" / "launcher.log";
    log("first");
    ASSERT_TRUE(read_file(file).ends_with("] first\n"));

    // Grows the file to exactly the limit. That size still counts as fitting, so the next line is
    // appended and takes the file past it; only the line after that starts a new file.
    std::filesystem::resize_file(file, log_format::size_limit);
    log("at the limit");
    const auto kept = read_file(file);
    EXPECT_GT(kept.size(), log_format::size_limit);
    EXPECT_TRUE(kept.ends_with("] at the limit\n"));

    log("past it");
    const auto fresh = read_file(file);
    EXPECT_TRUE(fresh.ends_with("] past it\n"));
    // Room for a single line, so nothing of the old content can be left.
    EXPECT_LT(fresh.size(), 100u);
    EXPECT_EQ(fresh.find("first"), std::string::npos);
}

TEST(Log, NoFolderOrUnwritableFolderStillReturns) {
    TempHome home;
    // A file where the cache folder should be: nothing under it can be created.
    std::ofstream(home.root() / "blocked") << "x";
    // Creating a folder below a plain file fails for every user, root included, which permissions
    // alone would not ensure.
    home.set("XDG_CACHE_HOME", home.root() / "blocked");
    testing::internal::CaptureStderr();
    log("only on stderr");
    // The message reaches stderr without the time and process number that the file's lines carry.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "only on stderr\n");

    home.unset("XDG_CACHE_HOME");
    home.unset("HOME");
    // With no $HOME the password database may still name one; either way log returns.
    log("no cache folder");
}

TEST(FitOnScreen, ShrinksOnlyWhatDoesNotFit) {
    struct Case {
        double screen_w, screen_h;
        int monitor_scale;
        double inner_w, inner_h, outer_w, outer_h;
        int window_scale;
        std::optional<LogicalSize> expected;
    };
    // The frame is outer minus inner height, 737 - 700 = 37. On a 720 high screen that leaves 720
    // - 37 = 683, while the width of 1000 fits in 1280 and stays. On 768 there is room for 731, so
    // nothing changes. A frame of 800 would leave -80, which is raised to 1.
    const std::vector<Case> cases = {
        {1366, 768, 1, 1000, 700, 1000, 737, 1, std::nullopt},
        {1280, 720, 1, 1000, 700, 1000, 737, 1, LogicalSize{1000, 683}},
        {800, 600, 1, 1000, 700, 1000, 737, 1, LogicalSize{800, 563}},
        {1280, 720, 2, 1000, 700, 1000, 737, 2, LogicalSize{1000, 683}},
        {1280, 720, 1, 1000, 700, 1000, 1500, 1, LogicalSize{1000, 1}},  // frame taller than the screen
        {800, 600, 1, 1000, 700, 1000, 700, 1, LogicalSize{800, 600}},  // no frame reported yet
    };
    for (const auto& c : cases) {
        FitInput in{c.screen_w, c.screen_h, c.monitor_scale, c.inner_w, c.inner_h, c.outer_w, c.outer_h, c.window_scale};
        EXPECT_EQ(fit_size(in), c.expected) << c.screen_w << "x" << c.screen_h << " scale " << c.monitor_scale;
    }
}

TEST(WindowIcon, IsA256SquareRgbaImage) {
    const auto icon = window_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    // Four bytes for each pixel: 256 * 4 = 1024, with no padding between rows.
    EXPECT_EQ(icon->row_stride, 1024);
    EXPECT_EQ(icon->pixels.size(), 1024u * 256u);
    const auto png = window_icon_png();
    // The PNG signature takes 8 bytes, the first chunk's length and type 8 more, and width and
    // height another 8. The bit depth is therefore byte 24 and the colour type byte 25, so at
    // least 26 bytes are needed.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
}

TEST(RendererRule, WaylandOrNvidiaTurnsDmaBufOff) {
    struct Case {
        RendererEnvironment env;
        std::optional<std::string_view> expected;
    };
    // The first field, once set, leaves everything alone. Next comes the backend list, where only
    // the first entry counts: "x11,wayland" is x11, even in a Wayland session. Without a readable
    // list, a third field that is set decides, even when empty, and the session type is compared
    // exactly, so "Wayland" does not match. When Wayland is ruled out, the last field can still
    // give "NVIDIA".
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

}  // namespace
