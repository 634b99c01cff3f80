/*
 * Checks where reports are kept, which session record is picked from a folder, how the end of a
 * log is packed, and how times are written. The session and log tests put real files in a
 * TempFolder, so listing and opening them are tested too. Packed logs are unpacked again and
 * compared as text, once with zlib directly. ScopedEnv changes the environment of the whole
 * process, so such a setting must end with its scope or later tests would see it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>

#include "reports/folder.hpp"
#include "reports/gzip.hpp"
#include "reports/iso_time.hpp"
#include "reports/send.hpp"
#include "reports/session.hpp"
#include "temp_folder.hpp"

using testing_support::ScopedEnv;
using testing_support::session_json;
using testing_support::TempFolder;

namespace {

TEST(ReportsFolder, FollowsTheConfigFolder) {
    TempFolder home;
    {
        ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "conf").string());
        EXPECT_EQ(reports::folder(), home.path() / "conf" / "nimbo" / "reports");
    }
    // An empty XDG_CONFIG_HOME counts as not set, so the path falls back to .config below HOME.
    ScopedEnv config("XDG_CONFIG_HOME", "");
    ScopedEnv home_variable("HOME", home.path().string());
    EXPECT_EQ(reports::folder(), home.path() / ".config" / "nimbo" / "reports");
}

// The files that must be passed over carry later times than the right answer: if d.txt (5000),
// x.JSON (6000) or .json (7000) were read, it would beat 250. The name .json is all stem to
// std::filesystem and has no extension.
TEST(LatestSession, PicksTheLatestReadableRecordOfTheGame) {
    TempFolder folder;
    const auto sessions = folder.path() / "sessions";
    folder.write("sessions/a.json", session_json("brm", 100));
    folder.write("sessions/b.json", session_json("brm", 250));
    folder.write("sessions/c.json", session_json("fw3d", 900));
    folder.write("sessions/d.txt", session_json("brm", 5000));
    folder.write("sessions/x.JSON", session_json("brm", 6000));
    folder.write("sessions/.json", session_json("brm", 7000));
    folder.write("sessions/e.lock", "");

    auto latest = reports::session::latest_in(sessions, "brm");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->started, 250u);
    EXPECT_EQ(reports::session::latest_in(sessions, "fw3d")->started, 900u);
    // Games are compared byte for byte.
    EXPECT_FALSE(reports::session::latest_in(sessions, "BRM"));
    EXPECT_FALSE(reports::session::latest_in(folder.path() / "missing", "brm"));
    // Over every game, the latest of all.
    EXPECT_EQ(reports::session::newest_in(sessions)->report.game, "fw3d");
    EXPECT_FALSE(reports::session::newest_in(folder.path() / "missing"));
}

// The bad records are all newer than good.json, so accepting one of them would change the result
// from 100.
TEST(LatestSession, SkipsRejectedAndUnreadableFiles) {
    TempFolder folder;
    const auto sessions = folder.path() / "sessions";
    folder.write("sessions/good.json", session_json("brm", 100));
    // Newer, but its report lacks "cpu".
    std::string no_cpu = session_json("brm", 900);
    const auto cpu = no_cpu.find(R"(,"cpu":)");
    // Removes the key with its leading comma up to the first closing brace, so the rest stays
    // valid JSON. That brace ends cpu only because cpu holds no nested object.
    no_cpu.erase(cpu, no_cpu.find('}', cpu) - cpu + 1);
    folder.write("sessions/no-cpu.json", no_cpu);
    folder.write("sessions/truncated.json", session_json("brm", 950).substr(0, 60));
    folder.write("sessions/not-utf8.json", session_json("brm\xc3", 960));
    folder.write("sessions/twice.json", session_json("brm", 970, "", R"(,"started":970)"));
    std::filesystem::create_directories(sessions / "folder.json");
    // Opening a pipe for reading normally waits for a writer, and none ever comes, so a reader
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((sessions / "pipe.json").c_str(), 0600), 0);

    auto latest = reports::session::latest_in(sessions, "brm");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->started, 100u);
}

// Listing order is up to the file system, so the test lists the folder itself and expects the last
// entry to win. The description ties a record to its file: s3.json holds "3".
TEST(LatestSession, OnATieTheLastListedWins) {
    TempFolder folder;
    const auto sessions = folder.path() / "sessions";
    for (int i = 0; i < 8; ++i) {
        folder.write("sessions/s" + std::to_string(i) + ".json",
                     session_json("brm", 500, R"(,"description":")" + std::to_string(i) + "\""));
    }
    std::string last_listed;
    for (const auto& entry : std::filesystem::directory_iterator(sessions)) last_listed = entry.path().stem().string();
    auto latest = reports::session::latest_in(sessions, "brm");
    ASSERT_TRUE(latest);
    // A missing description gives "s?", which matches no file and fails the check without
    // throwing.
    EXPECT_EQ("s" + latest->report.description.value_or("?"), last_listed);
}

// The same call finds nothing at first and then the new file, so a result must not be kept between
// calls.
TEST(LatestSession, ReadsTheUsersSessionsFolder) {
    TempFolder config;
    ScopedEnv variable("XDG_CONFIG_HOME", config.path().string());
    EXPECT_FALSE(reports::session::latest_for("brm"));
    config.write("nimbo/reports/sessions/1.json", session_json("brm", 42));
    ASSERT_TRUE(reports::session::latest_for("brm"));
    EXPECT_EQ(reports::session::latest_for("brm")->started, 42u);
}

std::string gunzip_all(const std::string& data) { return reports::gzip::decompress(data, 64 * 1024 * 1024); }

// Only a carriage return right before a newline goes; the one in a\rb stays. The final newline is
// dropped, an empty log gives an empty tail rather than none, and a byte that is not UTF-8 becomes
// U+FFFD.
TEST(LogTail, KeepsTheLastLinesWithoutCarriageReturns) {
    TempFolder folder;
    struct Case {
        std::string log, tail;
    } cases[] = {
        {"one\ntwo\nthree\n", "one\ntwo\nthree"},
        {"one\r\ntwo\r\nthree\r\n", "one\ntwo\nthree"},
        {"a\rb\n\nc", "a\rb\n\nc"},
        {"", ""},
        {"bad \xff byte\n", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) {
        const auto path = folder.write("log.txt", c.log);
        const auto tail = reports::send::log_tail(path);
        ASSERT_TRUE(tail);
        EXPECT_EQ(gunzip_all(*tail), c.tail) << c.log;
    }
    EXPECT_FALSE(reports::send::log_tail(folder.path() / "missing.log"));
}

// A pipe could block the reader and /dev/zero never ends, so the kind of file matters and not just
// whether it opens.
TEST(LogTail, ReadsOnlyRegularFiles) {
    // A session record may name any path as its log.
    TempFolder folder;
    const auto fifo = folder.path() / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(reports::send::log_tail(fifo));
    EXPECT_FALSE(reports::send::log_tail("/dev/zero"));
    EXPECT_FALSE(reports::send::log_tail(folder.path()));
    // A link to a regular file is read as that file.
    const auto real = folder.write("real.log", "line\n");
    std::filesystem::create_symlink(real, folder.path() / "link.log");
    ASSERT_TRUE(reports::send::log_tail(folder.path() / "link.log"));
}

TEST(LogTail, HasTheFixedGzipHeaderAndAStandardTrailer) {
    TempFolder folder;
    const auto tail = reports::send::log_tail(folder.write("log.txt", "hello\nworld\n"));
    ASSERT_TRUE(tail);
    // The length is given because the header contains zero bytes, and a string built from the
    // literal alone would stop at the first.
    const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    EXPECT_EQ(tail->substr(0, 10), header);

    // zlib's own reader, with its checks of CRC and length, agrees.
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer.
    ASSERT_EQ(inflateInit2(&stream, 16 + 15), Z_OK);
    std::string out(64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tail->data()));
    stream.avail_in = static_cast<uInt>(tail->size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Nothing may follow the trailer.
    EXPECT_EQ(stream.avail_in, 0u);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(out, "hello\nworld");
}

// At 100 bytes a line, 4 MiB holds over 41,000 lines, so the line limit decides first. 2000 lines
// without the final newline leave 1999 newlines and 199,999 bytes.
TEST(LogTail, ReadsOnlyTheLastFourMebibytesAndTwoThousandLines) {
    TempFolder folder;
    // 10 MiB of numbered lines of 100 bytes each.
    std::string log;
    for (int i = 0; log.size() < 10u * 1024 * 1024; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(99, 'x');
        log += line + "\n";
    }
    const auto tail = reports::send::log_tail(folder.write("big.log", log));
    ASSERT_TRUE(tail);
    const std::string text = gunzip_all(*tail);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1999);
    // The tail has no final newline, so the log drops its own before the two endings are compared.
    log.pop_back();
    EXPECT_EQ(log.substr(log.size() - text.size()), text);

    // Short lines: the 4 MiB window, not the line count, is the bound.
    std::string wide(5 * 1024 * 1024, 'y');
    wide += "\nlast";
    const std::string wide_text = gunzip_all(*reports::send::log_tail(folder.write("wide.log", wide)));
    // The window opens in the middle of the long line, and that partial line is kept: the size is
    // exactly 4 MiB.
    EXPECT_EQ(wide_text.size(), 4u * 1024 * 1024);
    EXPECT_EQ(wide_text.substr(wide_text.size() - 5), "\nlast");
}

// Times before 1970 are written as 1970 itself, a year past 9999 takes a fifth digit, and the 999
// ms of the last moment are cut off, not rounded up.
TEST(IsoTime, WritesUtcInTheFixedForm) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951'782'400, "2000-02-29T00:00:00Z"},
        {1'709'802'302, "2024-03-07T09:05:02Z"},
        {-5, "1970-01-01T00:00:00Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
        {253'402'300'800, "10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::iso_time(c.seconds), c.text) << c.seconds;
    const auto moment = std::chrono::system_clock::time_point(std::chrono::milliseconds(951'782'400'999));
    EXPECT_EQ(reports::iso_time(moment), "2000-02-29T00:00:00Z");
}

}  // namespace
