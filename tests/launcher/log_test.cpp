// The launcher log: line format, the size rule, and logging with no folder.

#include "launcher/core/log.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_home.hpp"

namespace {

// The stamp is in UTC, and the second case falls on the leap day of 2000. A time before 1970 is
// shown as the epoch. A line feed inside the message is kept, and one more ends the line.
TEST(Log, LineFormat) {
    EXPECT_EQ(log_format::line(0, 42, "Running"), "1970-01-01 00:00:00Z [42] Running\n");
    EXPECT_EQ(log_format::time_stamp(951'782'400), "2000-02-29 00:00:00Z");
    EXPECT_EQ(log_format::time_stamp(-5), "1970-01-01 00:00:00Z");
    EXPECT_EQ(log_format::time_stamp(1'781'488'799), "2026-06-15 01:59:59Z");
    EXPECT_EQ(log_format::line(0, 7, "a\nb"), "1970-01-01 00:00:00Z [7] a\nb\n");
}

// A file that can't be opened reads as an empty string, so the checks on its content fail instead
// of the read.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Log, StartsOverOnlyPastTheLimit) {
    TempHome home;
    const auto file = home.root() / "cache" / "nimbo" / "log" / "launcher.log";
    log("first");
    ASSERT_TRUE(read_file(file).ends_with("] first\n"));

    // Grows the file to exactly the limit. That is not yet past it, so the next line is still
    // appended, and only the one after finds the file too large and starts it afresh.
    std::filesystem::resize_file(file, log_format::size_limit);
    log("at the limit");
    const auto kept = read_file(file);
    EXPECT_GT(kept.size(), log_format::size_limit);
    EXPECT_TRUE(kept.ends_with("] at the limit\n"));

    log("past it");
    const auto fresh = read_file(file);
    EXPECT_TRUE(fresh.ends_with("] past it\n"));
    EXPECT_LT(fresh.size(), 100u);
    EXPECT_EQ(fresh.find("first"), std::string::npos);
}

TEST(Log, NoFolderOrUnwritableFolderStillReturns) {
    TempHome home;
    // A file where the cache folder should be: nothing under it can be created.
    std::ofstream(home.root() / "blocked") << "x";
    home.set("XDG_CACHE_HOME", home.root() / "blocked");
    testing::internal::CaptureStderr();
    log("only on stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "only on stderr\n");

    // No cache folder can be named: the line goes to stderr and nowhere else.
    home.unset("XDG_CACHE_HOME");
    // Both variables have to go, since the cache folder can also be derived from the home folder.
    home.unset("HOME");
    EXPECT_EQ(log_folder(), std::nullopt);
    testing::internal::CaptureStderr();
    log("no cache folder");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no cache folder\n");
    EXPECT_FALSE(std::filesystem::exists(home.root() / ".cache"));
}

// Appending through the link would change a file outside the log folder. The line must go to
// stderr instead and the link's target stay as it was.
TEST(Log, IsNotWrittenThroughASymbolicLink) {
    TempHome home;
    const auto folder = home.root() / "cache" / "nimbo" / "log";
    std::filesystem::create_directories(folder);
    std::ofstream(home.root() / "elsewhere") << "someone else's file\n";
    std::filesystem::create_symlink(home.root() / "elsewhere", folder / "launcher.log");
    testing::internal::CaptureStderr();
    log("not through the link");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "not through the link\n");
    EXPECT_EQ(read_file(home.root() / "elsewhere"), "someone else's file\n");
}

}  // namespace
