/*
 * Exercises writing tray icons to disk and the lookup of a status notifier host. The icon tests
 * build a small padded RGBA image, write it into a throwaway folder, and either decode the PNG
 * again to compare every channel or check that bad input is refused. The host test points the
 * session bus address at a path where nothing exists.
 */
#include "tray/tray.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tray-test-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so it needs a writable string rather than a
        // literal.
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A 3×2 image with distinct colours and alphas, rows padded to show that the stride is
// honoured.
tray::Image sample_image() {
    tray::Image image;
    image.width = 3;
    image.height = 2;
    // Three RGBA pixels take 12 bytes, so each row ends in 4 padding bytes that keep the value
    // 0xEE.
    image.row_stride = 16;
    image.pixels.assign(32, 0xEE);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            std::uint8_t* p = &image.pixels[y * 16 + x * 4];
            p[0] = std::uint8_t(40 * x + 10);
            p[1] = std::uint8_t(100 * y + 5);
            p[2] = std::uint8_t(200 - 30 * x);
            // Alpha is partial beyond the first column, for example 80 at x=1, y=1, so colours
            // premultiplied on writing would not match.
            p[3] = std::uint8_t(x == 0 ? 255 : 60 * x + 20 * y);
        }
    }
    return image;
}

TEST(IconFile, WritesThePixelsAsPngInANewFolderAndReplacesAnOldFile) {
    TempFolder temp;
    const fs::path folder = temp.path / "cache" / "com.orvane.GamesLauncher" / "tray-icon";
    auto first = tray::write_icon_file(sample_image(), folder, "icon");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first.value(), folder / "icon.png");

    // A second write replaces the file, leaving no temporary file behind.
    tray::Image image = sample_image();
    // The first byte was 10, so finding 0x99 in the decoded file proves that the second write took
    // effect.
    image.pixels[0] = 0x99;
    auto second = tray::write_icon_file(image, folder, "icon");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    GError* error = nullptr;
    GdkPixbuf* read = gdk_pixbuf_new_from_file(second.value().c_str(), &error);
    ASSERT_NE(read, nullptr) << error->message;
    ASSERT_EQ(gdk_pixbuf_get_width(read), 3);
    ASSERT_EQ(gdk_pixbuf_get_height(read), 2);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(read));
    const guint8* pixels = gdk_pixbuf_read_pixels(read);
    const int stride = gdk_pixbuf_get_rowstride(read);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Each side is indexed with its own stride, since the decoded rows may be padded
                // differently.
                EXPECT_EQ(pixels[y * stride + x * 4 + c], image.pixels[y * 16 + x * 4 + c])
                    << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
    g_object_unref(read);
}

TEST(IconFile, RefusesImagesShorterThanTheirSizeAndFoldersThatCannotBeMade) {
    TempFolder temp;
    tray::Image short_image = sample_image();
    // The last row needs no padding, so 16 + 12 = 28 bytes would do; 27 is one short.
    short_image.pixels.resize(16 + 11);
    tray::Image narrow_stride = sample_image();
    // Eight bytes hold only two of the three pixels, although the buffer itself is long enough.
    narrow_stride.row_stride = 8;
    for (const tray::Image& image : {short_image, narrow_stride, tray::Image{}}) {
        EXPECT_FALSE(tray::write_icon_file(image, temp.path, "icon"));
    }
    EXPECT_FALSE(fs::exists(temp.path / "icon.png"));

    // The cache folder's place is taken by a file.
    std::ofstream(temp.path / "cache") << "not a folder";
    auto written = tray::write_icon_file(sample_image(), temp.path / "cache" / "tray-icon", "icon");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("tray-icon"), std::string::npos) << written.error();
}

TEST(StatusNotifierHost, NoSessionBusMeansNoHost) {
    TempFolder temp;
    const std::string address = "unix:path=" + (temp.path / "no-bus").string();
    // The setting stays in place for the rest of the process.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_FALSE(tray::status_notifier_host());
}

}  // namespace
