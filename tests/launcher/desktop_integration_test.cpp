/*
 * Checks how the launcher enters itself in the desktop's menus: which paths a desktop entry may
 * hold, how a path is quoted there and read back, how files are replaced whole, and when
 * installing must refuse. The text functions are checked with tables alone, while the tests that
 * touch files work below a TempHome's root. The last two tests run install_files over the same
 * parts: it needs a readable source icon and, where an entry already exists, one it can read
 * whole. A failure at either point must leave nothing newly installed.
 */
#include "launcher/desktop_integration/desktop_integration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_home.hpp"

namespace fs = std::filesystem;
using namespace desktop_integration;

namespace {

// Gives empty text for a file that can't be opened, so a missing file fails the comparisons below,
// which expect some bytes, instead of throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary object, so the bytes are flushed and the file is closed by the end
    // of this statement, before the code under test opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every hidden temporary name in the folder, to show none was left behind.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    // With an error code passed in, a folder that doesn't exist gives an empty walk instead of an
    // exception, so a test may ask about a folder that was never made.
    for (const auto& item : fs::directory_iterator(folder, ignored)) {
        const auto name = item.path().filename().string();
        if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

TEST(DesktopIntegration, PathCheck) {
    struct Case {
        const char* name;
        std::string path;
        bool usable;
    };
    // Some literals are split before "b" because a hex escape takes every hex digit that follows,
    // and "\xa0b" would be read as one escape. The refused sequences sit at the edges of UTF-8: C0
    // AF is a slash in two bytes, ED A0 80 is U+D800, and F4 90 80 80 is U+110000, one past the
    // last code point.
    const Case cases[] = {
        {"plain", "/home/ada/Apps/Orvane.AppImage", true},
        {"quotes, dollar, backslash, percent", "/a b/$c/`d`/\"e\"/\\f/50%", true},
        {"non-ASCII", "/home/zo\xc3\xab/\xe2\x82\xac/\xf0\x9f\x8e\xae", true},
        {"just past the C1 range (U+00A0)",
         "/a\xc2\xa0"
         "b",
         true},
        {"empty", "", false},
        {"relative", "Apps/Orvane.AppImage", false},
        {"tab", "/a\tb", false},
        {"line feed", "/a\nb", false},
        {"unit separator",
         "/a\x1f"
         "b",
         false},
        {"delete",
         "/a\x7f"
         "b",
         false},
        {"next line (C2 85)",
         "/a\xc2\x85"
         "b",
         false},
        {"last C1 (C2 9F)",
         "/a\xc2\x9f"
         "b",
         false},
        {"stray continuation byte",
         "/a\x80"
         "b",
         false},
        {"invalid byte",
         "/a\xff"
         "b",
         false},
        {"overlong slash",
         "/a\xc0\xaf"
         "b",
         false},
        {"surrogate",
         "/a\xed\xa0\x80"
         "b",
         false},
        {"past U+10FFFF", "/a\xf4\x90\x80\x80", false},
        {"cut short at the end", "/a\xe2\x82", false},
    };
    for (const auto& c : cases) EXPECT_EQ(usable_path(c.path), c.usable) << c.name;
}

TEST(DesktopIntegration, ExecQuoting) {
    struct Case {
        std::string path;
        std::string quoted;
    };
    // Two layers of escaping add up here. A quote, dollar sign, backquote or backslash gets a
    // backslash inside the quoted argument, and the entry file's own string escaping then doubles
    // each backslash. So one backslash in a path ends up as four, and a dollar sign gets two
    // before it. A percent sign is doubled because a single one starts a field code such as %U.
    const Case cases[] = {
        {"/opt/Orvane.AppImage", R"("/opt/Orvane.AppImage")"},
        {"/a b/x", R"("/a b/x")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/$HOME", R"("/\\$HOME")"},
        {"/`id`", R"("/\\`id\\`")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/%U", R"("/100%%/%%U")"},
        {"/caf\xc3\xa9's", "\"/caf\xc3\xa9's\""},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_quoted(c.path), c.quoted) << c.path;
    // Reading an entry back gives the path that went in.
    for (const auto& c : cases) {
        EXPECT_EQ(exec_program(entry_text("Orvane", exec_quoted(c.path), "id")), c.path) << c.path;
    }
}

TEST(DesktopIntegration, ExecProgramOfOtherEntries) {
    // Only the first word of Exec is the program, so %U and --x fall away. The key must match
    // whole and stand in the [Desktop Entry] group: neither Executable nor the Exec of an action
    // counts. A quote that never closes gives no program rather than a guess.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/orvane %U\n", "/usr/bin/orvane"},
        {"[Desktop Entry]\r\nExec = \"/a b/c\" --x\r\n", "/a b/c"},
        {"[Desktop Entry]\nName=x\n[Desktop Action y]\nExec=/other\n", std::nullopt},
        {"[Desktop Entry]\nExec=\"/unclosed\n", std::nullopt},
        {"[Desktop Entry]\nExecutable=/not/exec\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [entry, program] : cases) EXPECT_EQ(exec_program(entry), program) << entry;
}

TEST(DesktopIntegration, MarkerSearch) {
    const std::string marker(marker_line);
    struct Case {
        const char* name;
        std::string file;
        bool found;
    };
    // The line must equal the marker byte for byte, with at most one carriage return before its
    // line feed. Invalid bytes on other lines don't matter, so the file must not be rejected as a
    // whole for bad UTF-8.
    const Case cases[] = {
        {"last line", "[Desktop Entry]\nName=x\n" + marker + "\n", true},
        {"no final line feed", "[Desktop Entry]\n" + marker, true},
        {"middle line, CRLF", "[Desktop Entry]\r\n" + marker + "\r\nName=x\r\n", true},
        {"first line", marker + "\n[Desktop Entry]\n", true},
        {"invalid UTF-8 on another line", "Name=\xff\xfe\n" + marker + "\n", true},
        {"none", "[Desktop Entry]\nName=x\n", false},
        {"empty file", "", false},
        {"false instead of true", "X-OrvaneGamesLauncher-AppImage=false\n", false},
        {"longer line", marker + "2\n", false},
        {"leading space", " " + marker + "\n", false},
        {"trailing space", marker + " \n", false},
        {"two carriage returns", marker + "\r\r\n", false},
        {"invalid UTF-8 on the marker line", marker + "\xff\n", false},
        {"inside another key", "Comment=" + marker + "\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_marker(c.file), c.found) << c.name;
}

TEST(DesktopIntegration, TemporaryNames) {
    // The temporary file is placed in the target's own folder, since a rename can't cross file
    // systems. The last two cases, a name that isn't valid UTF-8 and an empty one, both fall back
    // to "file".
    EXPECT_EQ(temporary_path("/d/apps/com.x.desktop", 4242), fs::path("/d/apps/.com.x.desktop.4242.tmp"));
    EXPECT_EQ(temporary_path("icon.png", 7), fs::path("./.icon.png.7.tmp"));
    EXPECT_EQ(temporary_path("/d/caf\xe9.png", 7), fs::path("/d/.file.7.tmp"));
    EXPECT_EQ(temporary_path("/d/", 7), fs::path("/d/.file.7.tmp"));
}

TEST(DesktopIntegration, WriteAtomicallyMakesFoldersAndReplacesWithoutWritingInPlace) {
    TempHome home;
    // The mode of a new folder depends on the process's umask, so the test fixes it: 0777 without
    // 022 is the 0755 expected below.
    const mode_t saved = ::umask(022);
    const auto target = home.root() / "data/applications/com.x.desktop";
    const auto written = write_atomically(target, "first\n");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read(target), "first\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask 07777 removes the file type but keeps the set-id and sticky bits, so a stray one of
    // those fails the test too.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(target.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // A second name for the old file keeps the old bytes: the file was replaced, not rewritten.
    const auto other_name = home.root() / "old-entry";
    fs::create_hard_link(target, other_name);
    ASSERT_TRUE(write_atomically(target, "second\n"));
    EXPECT_EQ(read(target), "second\n");
    EXPECT_EQ(read(other_name), "first\n");
    EXPECT_TRUE(temporaries(target.parent_path()).empty());
    ::umask(saved);
}

TEST(DesktopIntegration, WriteAtomicallyFailuresLeaveNoTemporaryFile) {
    TempHome home;
    write(home.root() / "a-file", "not a folder");
    const auto busy = home.root() / "apps/busy.desktop";
    // Writing a file below busy.desktop turns that path into a folder with content, which no file
    // can replace.
    write(busy / "inside", "a folder where the file belongs");
    struct Case {
        const char* name;
        fs::path target;
        const char* error_start;
    };
    // The cases fail at different steps: the first while the parent folder is made, because a file
    // can't hold children, and the second when the finished file should take the target's place.
    const Case cases[] = {
        {"parent is a file", home.root() / "a-file/com.x.desktop", "can't create "},
        {"target is a folder that is not empty", busy, "can't replace "},
    };
    for (const auto& c : cases) {
        const auto written = write_atomically(c.target, "bytes");
        ASSERT_FALSE(written) << c.name;
        EXPECT_TRUE(written.error().starts_with(c.error_start)) << c.name << ": " << written.error();
        EXPECT_TRUE(temporaries(home.root()).empty()) << c.name;
        EXPECT_TRUE(temporaries(home.root() / "apps").empty()) << c.name;
    }
    // Whatever stood in the way must come through both failures unchanged.
    EXPECT_EQ(read(home.root() / "a-file"), "not a folder");
    EXPECT_EQ(read(busy / "inside"), "a folder where the file belongs");
}

// An existing entry that cannot be read whole might lack the marker, so it is reported
// and left alone, and the icon is not written either.
TEST(DesktopIntegration, UnreadableEntryIsReportedAndLeftAlone) {
    const std::string marker(marker_line);
    struct Case {
        const char* name;
        void (*make)(const fs::path& entry);
        const char* error_end;
    };
    // The large file begins with a valid marker line, followed by 2 << 20 = 2,097,152 filler
    // bytes, well past the limit of 1,048,576. Finding the marker in the part that fits must not
    // be enough to accept it.
    const Case cases[] = {
        {"a folder", [](const fs::path& entry) { fs::create_directories(entry); }, ": not a regular file"},
        {"a FIFO, which must not block",
         [](const fs::path& entry) {
             // Opening a FIFO for reading normally waits for a writer, and none ever comes here,
             // so a plain open would hang the test.
             fs::create_directories(entry.parent_path());
             ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
         },
         ": not a regular file"},
        {"larger than any entry",
         [](const fs::path& entry) { write(entry, std::string(marker_line) + "\n" + std::string(2 << 20, '#')); },
         ": larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        TempHome home;
        Inputs inputs{home.root() / "data", "/opt/Orvane.AppImage", home.root() / "appdir", "com.example.Launcher",
                      "Example"};
        // install_files stops at a missing icon, so a readable one is needed to get as far as the
        // entry.
        write(icon_source_path(inputs), "\x89PNG icon bytes");
        const auto entry = entry_path(inputs);
        c.make(entry);
        const auto status = fs::status(entry).type();
        // Only a regular file has a size to compare. The folder and the FIFO get 0, which skips
        // the size check below and leaves the comparison of file types.
        const auto size = fs::is_regular_file(entry) ? fs::file_size(entry) : 0;

        const auto outcome = install_files(inputs);
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error(), "can't read " + entry.string() + c.error_end) << c.name;
        EXPECT_EQ(fs::status(entry).type(), status) << c.name;
        if (size != 0) {
            EXPECT_EQ(fs::file_size(entry), size) << c.name;
        }
        EXPECT_FALSE(fs::exists(icon_path(inputs))) << c.name;
    }
}

TEST(DesktopIntegration, IconIsReadFirstAndOnlyWhenRegular) {
    TempHome home;
    Inputs inputs{home.root() / "data", "/opt/Orvane.AppImage", home.root() / "appdir", "com.example.Launcher",
                  "Example"};
    auto outcome = install_files(inputs);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "can't read " + icon_source_path(inputs).string() + ": No such file or directory");
    // This makes a folder at the icon's own path, so the second run finds something there but
    // nothing it may read as a file.
    fs::create_directories(icon_source_path(inputs));
    outcome = install_files(inputs);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "can't read " + icon_source_path(inputs).string() + ": not a regular file");
    EXPECT_FALSE(fs::exists(entry_path(inputs)));
}

}  // namespace
