// The spacing between sends, without a server: what "last-send" may hold, and when two
// sends are too close.

#include <gtest/gtest.h>

#include <limits>

#include "reports/send.hpp"
#include "temp_folder.hpp"

namespace {

using reports::send::last_send_time;
using reports::send::too_soon;

// The text counts as a whole or not at all, so trailing letters or a second number give no time.
// One leading plus is allowed. The largest value is 2^64 - 1, and one more is refused rather than
// wrapped to 0. The 0xFF row is split into two literals because digits right after a hex escape
// would become part of it.
TEST(LastSend, OnlyAnUnsignedDecimalNumberBetweenWhiteSpaceCounts) {
    const struct {
        std::string text;
        std::optional<std::uint64_t> time;
    } cases[] = {
        {"1700000000", 1'700'000'000},
        {" +42\n", 42},
        {"\xC2\xA0\t7\xE3\x80\x80", 7},  // Unicode spaces around it
        {"0", 0},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"letters", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"1 2", std::nullopt},
        {"12s", std::nullopt},
        {"0x10", std::nullopt},
        {"\xFF"
         "12",
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(last_send_time(c.text), c.time) << c.text;
}

// A last send 180 seconds ahead of now, as after the clock was set back, is too close as well,
// while 181 is not. The rows with max and 0 catch wrapping: 0 - max in unsigned 64 bits is 1,
// which would look like one second apart.
TEST(LastSend, TwoSendsWithin180SecondsEitherWayAreTooClose) {
    const std::uint64_t now = 1'700'000'000;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t last, now;
        bool too_soon;
    } cases[] = {
        {now - 100, now, true}, {now - 180, now, true},  {now - 181, now, false}, {now, now, true},
        {now + 180, now, true}, {now + 181, now, false}, {now + 200, now, false}, {0, 0, true},
        {max, 0, false},        {0, max, false},         {max, max - 180, true},
    };
    for (const auto& c : cases) EXPECT_EQ(too_soon(c.last, c.now), c.too_soon) << c.last << " at " << c.now;
}

// Part seconds are dropped, so 1999 ms gives 1. A moment before 1970 gives 0, since a negative
// count turned unsigned would be a huge time.
TEST(LastSend, WholeSecondsSince1970AndNeverBefore) {
    using namespace std::chrono;
    using reports::send::seconds_since_1970;
    EXPECT_EQ(seconds_since_1970(system_clock::time_point(milliseconds(1'999))), 1u);
    EXPECT_EQ(seconds_since_1970(system_clock::time_point(seconds(-5))), 0u);
    EXPECT_EQ(seconds_since_1970(system_clock::time_point(milliseconds(-1))), 0u);
    EXPECT_EQ(reports::send::last_send_text(1'700'000'123), "1700000123");
}

TEST(LastSend, ReadFromTheReportsFolder) {
    testing_support::TempFolder folder;
    EXPECT_EQ(reports::send::last_send_in(folder.path()), std::nullopt);  // no file yet
    folder.write("last-send", " 1700000000\n");
    EXPECT_EQ(reports::send::last_send_in(folder.path()), 1'700'000'000u);
    folder.write("last-send", "soon");
    EXPECT_EQ(reports::send::last_send_in(folder.path()), std::nullopt);
    // Needs its own folder, because last-send is already a regular file in the first one.
    testing_support::TempFolder other;
    std::filesystem::create_directories(other.path() / "last-send");  // a folder in its place
    EXPECT_EQ(reports::send::last_send_in(other.path()), std::nullopt);
}

}  // namespace
