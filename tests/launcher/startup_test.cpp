// Start-up's built-in page script and the values it fills in.

#include <gtest/gtest.h>

#include "launcher/core/starting.hpp"
#include "launcher/page/page_script.hpp"
#include "launcher/shell/resources.hpp"

namespace {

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
          "const startingTimeoutMs = " + std::to_string(starting_time::page.count()) + ";",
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
