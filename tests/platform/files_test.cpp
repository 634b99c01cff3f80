// Replacing a file: what it leaves in its folder, and what killed writers left there before.

#include "core/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

void set_age(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(ReplaceFile, RemovesOnlyItsOwnStaleTemporaryFilesWhenTheFolderIsWritten) {
    testing_support::TempFolder folder;
    const fs::path other = folder.path() / "other";
    fs::create_directories(other);
    const struct {
        std::string name;
        char kind;  // 'f' regular file, 'l' symbolic link, 'd' folder
        std::time_t age;
        bool removed;
    } cases[] = {
        {".preferences.toml.4242.tmp", 'f', 7200, true},
        {".preferences.toml.4242-3.tmp", 'f', 7200, true},
        {".file.17.tmp", 'f', 3601 + 60, true},
        // Young: a replacement may be under way in another process.
        {".preferences.toml.4243.tmp", 'f', 60, false},
        // Not this naming.
        {"preferences.toml.4242.tmp", 'f', 7200, false},
        {".preferences.toml.tmp", 'f', 7200, false},
        {".preferences.toml.42a.tmp", 'f', 7200, false},
        {".preferences.toml.4242.tmp~", 'f', 7200, false},
        {"..4242.tmp", 'f', 7200, false},
        {".x.-3.tmp", 'f', 7200, false},
        // Not regular files.
        {".link.4242.tmp", 'l', 7200, false},
        {".folder.4242.tmp", 'd', 7200, false},
    };
    for (const auto& c : cases) {
        const fs::path path = folder.path() / c.name;
        if (c.kind == 'f') folder.write(c.name, "left behind");
        if (c.kind == 'l') fs::create_symlink(folder.path() / "target-of-link", path);
        if (c.kind == 'd') fs::create_directory(path);
        set_age(path, c.age);
        // The same stale file in a folder that is not written stays.
        std::ofstream(other / c.name) << "elsewhere";
        set_age(other / c.name, c.age);
    }
    folder.write("target-of-link", "kept");

    ASSERT_TRUE(files::replace_file(folder.path() / "preferences.toml", "new").status.ok());

    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(fs::symlink_status(folder.path() / c.name)), !c.removed) << c.name;
        EXPECT_TRUE(fs::exists(other / c.name)) << c.name;
    }
    EXPECT_TRUE(fs::exists(folder.path() / "target-of-link"));
    EXPECT_TRUE(fs::exists(folder.path() / "preferences.toml"));
}

TEST(ReplaceFile, ItsTemporaryNamesAreTheOnesItRecognises) {
    for (const char* name : {"preferences.toml", "a", "", "caf\xC3\xA9", "\xFF"}) {
        EXPECT_TRUE(files::is_temporary_name(files::temporary_path(fs::path("/x") / name, 123).filename().string()))
            << name;
    }
}

TEST(ReadRegular, OnlySmallRegularFilesAndWhyNot) {
    testing_support::TempFolder folder;
    folder.write("small", "12345");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::size_t limit;
        std::optional<std::string> bytes;
        int error;
        std::string why;
    } cases[] = {
        {folder.path() / "small", 5, "12345", 0, ""},
        {folder.path() / "small", 4, std::nullopt, 0, "larger than 4 bytes"},
        {folder.path() / "missing", 5, std::nullopt, ENOENT, "No such file or directory"},
        {folder.path() / "fifo", 5, std::nullopt, 0, "not a regular file"},
        {"/dev/zero", 5, std::nullopt, 0, "not a regular file"},
        {folder.path(), 5, std::nullopt, 0, "not a regular file"},
    };
    for (const auto& c : cases) {
        const auto read = files::read_regular(c.path, c.limit);
        EXPECT_EQ(read.bytes, c.bytes) << c.path;
        EXPECT_EQ(read.error, c.error) << c.path;
        EXPECT_EQ(read.why, c.why) << c.path;
    }
    // A file of /proc tells no size beforehand and is read to its end.
    const auto status = files::read_regular("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.bytes) << status.why;
    EXPECT_NE(status.bytes->find("Pid:"), std::string::npos);
}

}  // namespace
