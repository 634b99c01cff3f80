// Window helpers: fitting a window on its monitor and the window icon.

#include "launcher/shell/window.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FitOnScreen, ShrinksOnlyWhatDoesNotFit) {
    struct Case {
        double screen_w, screen_h;
        int monitor_scale;
        double inner_w, inner_h, outer_w, outer_h;
        int window_scale;
        std::optional<LogicalSize> expected;
    };
    const std::vector<Case> cases = {
        {1366, 768, 1, 1000, 700, 1000, 737, 1, std::nullopt},
        {1280, 720, 1, 1000, 700, 1000, 737, 1, LogicalSize{1000, 683}},
        {800, 600, 1, 1000, 700, 1000, 737, 1, LogicalSize{800, 563}},
        {1280, 720, 2, 1000, 700, 1000, 737, 2, LogicalSize{1000, 683}},
        {1280, 720, 1, 1000, 700, 1000, 1500, 1, LogicalSize{1000, 1}},  // frame taller than the screen
        {800, 600, 1, 1000, 700, 1000, 700, 1, LogicalSize{800, 600}},   // no frame reported yet
    };
    for (const auto& c : cases) {
        FitInput in{c.screen_w, c.screen_h, c.monitor_scale, c.inner_w,
                    c.inner_h,  c.outer_w,  c.outer_h,       c.window_scale};
        EXPECT_EQ(fit_size(in), c.expected) << c.screen_w << "x" << c.screen_h << " scale " << c.monitor_scale;
    }
}

TEST(WindowIcon, IsA256SquareRgbaImage) {
    const auto icon = window_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    EXPECT_EQ(icon->row_stride, 1024);
    EXPECT_EQ(icon->pixels.size(), 1024u * 256u);
    const auto png = window_icon_png();
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
}

}  // namespace
