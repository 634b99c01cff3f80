// Start-up's own rules: the web engine's renderer, and the built-in page script it fills.

#include "launcher/shell/startup.hpp"

#include <gtest/gtest.h>

#include "launcher/page/page_script.hpp"
#include "launcher/shell/resources.hpp"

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

TEST(PageScript, TheBuiltInScriptHasEveryPlaceholder) {
    const std::string script = page_script_template();
    for (const char* name : {"LAUNCHER_ORIGIN", "INTEROP_VERSION", "STARTING_TIMEOUT_MS", "GAME_URLS", "SMOOTH_MOTION",
                             "AUTO_SCALE", "REPORT_REASONS"}) {
        EXPECT_NE(script.find(name), std::string::npos) << name;
    }
    PageScriptValues values;
    values.launcher_origin = "https://p.example";
    values.smooth_motion = true;
    values.auto_scale = false;
    values.game_urls_config = "iq=https://p.example/iq";
    const std::string filled = fill_page_script(script, values);
    for (const std::string& filled_in :
         {std::string(R"(const launcherOrigin = "https://p.example";)"), std::string("const interopVersion = 220;"),
          std::string("const startingTimeoutMs = 32000;"),
          std::string(R"(const builtInGames = {"iq": "https://p.example/iq"};)"),
          std::string("const initialSmoothMotion = true;"), std::string("const initialAutoScale = false;"),
          "const reportReasons = " + report_reasons_json() + ";"}) {
        EXPECT_NE(filled.find(filled_in), std::string::npos) << filled_in;
    }
    for (const char* name : {"LAUNCHER_ORIGIN", "INTEROP_VERSION", "STARTING_TIMEOUT_MS", "GAME_URLS", "SMOOTH_MOTION",
                             "AUTO_SCALE", "REPORT_REASONS"}) {
        EXPECT_EQ(filled.find(name), std::string::npos) << name << " is left in the script";
    }
}

}  // namespace
