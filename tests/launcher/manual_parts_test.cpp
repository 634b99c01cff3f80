/*
 * Checks how a report that a player sends by hand is put together and previewed. The first tests
 * give text straight to the functions that make the game key and read processor, memory and system
 * facts. The fixture then points the config, cache and home folders into a temporary one, where
 * its tests lay out session records, last records and logs before they call manual_parts or
 * preview_json. The last two start previews in the background and poll an event queue for the
 * answers, so they depend on time limits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "../reports/temp_folder.hpp"
#include "launcher/report_form/machine_facts.hpp"
#include "launcher/report_form/manual_parts.hpp"
#include "launcher/report_form/preview.hpp"
#include "reports/gzip.hpp"
#include "reports/iso_time.hpp"

using testing_support::ScopedEnv;
using testing_support::session_json;
using testing_support::TempFolder;

namespace {

// Each byte that isn't an ASCII letter, digit, dash or underscore is dropped, so both bytes of a
// UTF-8 "Ä" go. If nothing is left, the key is "unknown". The 32 limit counts kept characters: in
// the last case the dots and the exclamation mark use up no room, which leaves 20 x and 12 y.
TEST(GameKey, KeepsAsciiLettersDigitsDashAndUnderscoreLowerCased) {
    const struct {
        std::string game, key;
    } cases[] = {
        {"  Brm!!", "brm"},
        {"Fernwick Online 2", "fernwickonline2"},
        {"\xc3\x84nderung", "nderung"},
        {"???", "unknown"},
        {"", "unknown"},
        {"A-b_C", "a-b_c"},
        {std::string(40, 'Q'), std::string(32, 'q')},
        {"..." + std::string(20, 'x') + "!" + std::string(20, 'y'), std::string(20, 'x') + std::string(12, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::game_key(c.game), c.key) << c.game;
}

// The first "cpu cores" line with a readable number wins, so "x" is passed over for the 4 below
// it. The number ends at a second colon, and a plus sign is allowed. 4294967296 is one more than
// 32 bits hold and gives nothing, as do a negative number and a key with a space before it.
TEST(OwnFacts, CoresFromCpuinfo) {
    using reports::facts::cores_from_cpuinfo;
    EXPECT_EQ(cores_from_cpuinfo("processor\t: 0\ncpu cores\t: 8\n"), 8u);
    EXPECT_EQ(cores_from_cpuinfo("cpu cores\t: x\ncpu cores\t: 4\n"), 4u);
    EXPECT_EQ(cores_from_cpuinfo("cpu cores : +6 : trailing\n"), 6u);
    EXPECT_EQ(cores_from_cpuinfo("cpu cores\t: 4294967296\n"), std::nullopt);
    EXPECT_EQ(cores_from_cpuinfo("cpu cores\t: -1\nsiblings : 2\n"), std::nullopt);
    EXPECT_EQ(cores_from_cpuinfo(" cpu cores : 2\n"), std::nullopt);
    EXPECT_EQ(cores_from_cpuinfo(""), std::nullopt);
}

// Kilobytes are divided by 1024 and rounded down: 8123456 / 1024 is 7933.06, so 7933, and 1023 kB
// gives 0. A line in another unit is skipped and the search goes on. The largest 64-bit number
// must pass without overflow.
TEST(OwnFacts, AvailableMemoryFromMeminfo) {
    using reports::facts::available_mb_from_meminfo;
    EXPECT_EQ(available_mb_from_meminfo("MemTotal: 1 kB\nMemAvailable:    8123456 kB\n"), 7933u);
    EXPECT_EQ(available_mb_from_meminfo("MemAvailable: 8123456kB\n"), 7933u);
    EXPECT_EQ(available_mb_from_meminfo("MemAvailable: 1023 kB\n"), 0u);
    EXPECT_EQ(available_mb_from_meminfo("MemAvailable: 12 MB\nMemAvailable: +2048 kB\n"), 2u);
    EXPECT_EQ(available_mb_from_meminfo("MemAvailable: 18446744073709551615 kB\n"), 18014398509481983u);
    EXPECT_EQ(available_mb_from_meminfo("MemFree: 4096 kB\n"), std::nullopt);
}

// A variant is added to the name, and quotes and backslash escapes are undone. Numeric version
// parts lose their leading zeros, so 21.03.007 becomes 21.3.7. Rolling systems get a fixed
// wording, with the version in brackets if there is one. Empty text still gives a name and a
// version.
TEST(OwnFacts, OsNameAndVersionFromReleaseInformation) {
    using reports::facts::os_from_release;
    const struct {
        std::string release, name, version;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "Debian GNU/Linux", "12"},
        {"NAME='Fedora Linux'\nVARIANT=\"Workstation Edition\"\nVERSION_ID=39\n", "Fedora Linux Workstation Edition",
         "39"},
        {"NAME=Mint\nVERSION_ID=21.03.007\n", "Mint", "21.3.7"},
        {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\nID=arch\n", "Arch Linux", "Rolling Release"},
        {"NAME=\"openSUSE Tumbleweed\"\nID=\"opensuse-tumbleweed\"\nVERSION_ID=\"20240101\"\n", "openSUSE Tumbleweed",
         "Rolling Release (20240101)"},
        {"# comment\nNAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\"", "Unknown"},
        {"", "Linux", "Unknown"},
    };
    for (const auto& c : cases) {
        const auto os = os_from_release(c.release);
        EXPECT_EQ(os.name, c.name) << c.release;
        EXPECT_EQ(os.version, c.version) << c.release;
    }
}

TEST(OwnFacts, FeatureListHasTenEntries) {
    const std::string features = reports::facts::cpu_features();
    std::string bare = " " + features;
    // Takes the minus sign off each entry that has one, so the names and their order can be
    // compared on any processor. The space put in front lets the first entry match too, and each
    // pass removes one match, so the loop ends.
    for (std::size_t at; (at = bare.find(" -")) != std::string::npos;) bare.erase(at + 1, 1);
    EXPECT_EQ(bare, " sse4.2 popcnt avx avx2 fma bmi1 bmi2 f16c movbe avx512f") << features;
    EXPECT_FALSE(reports::facts::cpu_brand().empty());
    EXPECT_GE(reports::facts::cpu_threads(), 1u);
}

// A user's folders in a temporary place: config (reports) and cache (the launcher's log).
class ManualParts : public ::testing::Test {
protected:
    // Must stay the first member: the three variables below build their values from its path, and
    // members are set up in the order they are declared.
    TempFolder root;
    ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (root.path() / "cache").string()};
    ScopedEnv home{"HOME", (root.path() / "home").string()};

    std::filesystem::path reports_file(const std::string& relative, const std::string& content) {
        return root.write("config/nimbo/reports/" + relative, content);
    }
    std::filesystem::path log_file(const std::string& name, const std::string& content) {
        return root.write("cache/nimbo/log/" + name, content);
    }
    // Sets a file's time in whole seconds, so a test can place it before or after a session's
    // start without waiting. A failed assertion leaves only this helper, and the calling test goes
    // on.
    static void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
        utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }
    // Unpacks at most 16 MiB. A missing log turns into "(none)", so a comparison fails with
    // readable text instead of reading an empty optional.
    static std::string gunzip(const std::optional<std::string>& data) {
        return data ? reports::gzip::decompress(*data, 1 << 24) : "(none)";
    }
};

TEST_F(ManualParts, CopiesTheLatestSessionAndMarksItManual) {
    const std::string extra = R"(,"gpus":[{"name":"G","vendor":"V","device":"D"}],)"
                              R"("display":{"width":1920,"height":1080,"scale":1},"description":"player's")";
    reports_file("sessions/1.json", session_json("brm", 100, extra));
    reports_file("sessions/2.json", session_json("brm", 200, extra));
    // The clock may pass to the next second during the call, so the report's time may match the
    // moment before or the one after.
    const auto before = std::chrono::system_clock::now();
    const auto parts = reports::manual_parts("  Brm!!", "crashed", "It froze.", "Hero");
    const auto after = std::chrono::system_clock::now();

    const auto& r = parts.report;
    EXPECT_EQ(r.kind, "manual");
    // The typed "  Brm!!" is reduced to its key, which is also how the sessions of "brm" are
    // found.
    EXPECT_EQ(r.game, "brm");
    EXPECT_EQ(r.reason, "crashed");
    EXPECT_FALSE(r.session_seconds);
    EXPECT_TRUE(r.time == reports::iso_time(before) || r.time == reports::iso_time(after)) << r.time;
    EXPECT_EQ(r.schema, 2u);
    EXPECT_EQ(r.app.version, "3.6.1");
    // This text comes from the session record. What the player typed now is kept apart, in
    // parts.description.
    EXPECT_EQ(r.description, "player's");
    ASSERT_EQ(r.gpus.size(), 1u);
    ASSERT_TRUE(r.display);
    EXPECT_EQ(r.display->width, 1920u);
    EXPECT_EQ(parts.description, "It froze.");
    EXPECT_EQ(parts.gamechar, "Hero");
    EXPECT_FALSE(parts.alternate_engine);
}

TEST_F(ManualParts, FallsBackOnTheLastRecordOfTheGame) {
    reports_file("sessions/1.json", session_json("fw3d", 100));
    // The record is found by its file name, although the game inside it differs. Game and reason
    // are then overwritten with those asked for, so neither "someone-else" nor "old" remains. The
    // newer session belongs to another game and is passed over.
    reports_file("last/brm.json", session_json("someone-else", 50, R"(,"reason":"old")"));
    const auto parts = reports::manual_parts("BRM", "slow", "", "");
    EXPECT_EQ(parts.report.game, "brm");
    EXPECT_EQ(parts.report.app.version, "3.6.1");
    EXPECT_EQ(parts.report.reason, "slow");
}

TEST_F(ManualParts, GathersItsOwnFactsWithoutASession) {
    // A record that can't be parsed counts as no record, so the facts are gathered from the
    // machine itself.
    reports_file("last/brm.json", "{ not json");
    const auto parts = reports::manual_parts("brm", "other", "", "");
    const auto& r = parts.report;
    EXPECT_EQ(r.schema, 1u);
    EXPECT_EQ(r.app.version, "3.5.0");
    EXPECT_EQ(r.app.commit, "unknown");
    EXPECT_EQ(r.app.platform, "linux");
    EXPECT_EQ(r.os.arch, "x86_64");
    EXPECT_FALSE(r.os.name.empty());
    EXPECT_FALSE(r.os.version.empty());
    EXPECT_GE(r.cpu.threads, 1u);
    // Nine spaces separate the ten entries of the feature list.
    EXPECT_EQ(std::count(r.cpu.features.begin(), r.cpu.features.end(), ' '), 9);
    EXPECT_TRUE(r.memory_mb.free_at_report);
    EXPECT_FALSE(r.memory_mb.total || r.memory_mb.process_peak);
    EXPECT_TRUE(r.gpus.empty());
    // What only a session could know stays unset and isn't filled with zeros or empty text.
    EXPECT_FALSE(r.description || r.game_url || r.display || r.graphics || r.performance || r.crash || r.android ||
                 r.ios);
}

TEST_F(ManualParts, AttachesOnlyACrashNoteWrittenSinceTheSessionStarted) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const auto note = log_file("crash.txt", "player crashed");
    set_mtime(note, now - 100);

    // No session: any crash note goes.
    EXPECT_EQ(reports::manual_parts("brm", "", "", "").crash_text, "player crashed");

    // The session starts 50 seconds after the note was written, so the note belongs to an earlier
    // run and is left out.
    reports_file("sessions/1.json", session_json("brm", static_cast<unsigned long long>(now - 50)));
    EXPECT_FALSE(reports::manual_parts("brm", "", "", "").crash_text);
    // A note written in the very second the session started still counts.
    set_mtime(note, now - 50);
    EXPECT_EQ(reports::manual_parts("brm", "", "", "").crash_text, "player crashed");

    // A start past any signed time never compares as earlier.
    reports_file("sessions/1.json", session_json("brm", 18446744073709551615ull));
    // Converted to a signed 64-bit number, this start would become -1, and the note would wrongly
    // look newer than the session.
    EXPECT_FALSE(reports::manual_parts("brm", "", "", "").crash_text);
}

TEST_F(ManualParts, TakesTheSessionLogElseTheLaunchersOwn) {
    log_file("launcher.log", "launcher line\n");
    // There is no session yet, so the launcher's log is used. The line ending at the end is
    // trimmed, as is the carriage return in the game's log below.
    EXPECT_EQ(gunzip(reports::manual_parts("brm", "", "", "").log_tail), "launcher line");

    const auto game_log = root.write("game.log", "game line\r\n");
    reports_file("sessions/1.json", session_json("brm", 1, "", R"(,"log":")" + game_log.string() + "\""));
    EXPECT_EQ(gunzip(reports::manual_parts("brm", "", "", "").log_tail), "game line");

    // A session log that is gone gives no tail at all, not the launcher's.
    std::filesystem::remove(game_log);
    EXPECT_FALSE(reports::manual_parts("brm", "", "", "").log_tail);
}

TEST_F(ManualParts, PreviewGivesFourteenStringPairs) {
    reports_file("sessions/1.json", session_json("brm", 1));
    // Parsed into the ordered kind of JSON because the plain kind sorts its keys, and the check
    // that "game" comes first would then prove nothing.
    const auto outcome = nlohmann::ordered_json::parse(reports::preview_json("  Brm!!", "crashed"));
    // The page gets the game back exactly as it was typed, not as a key.
    EXPECT_EQ(outcome["game"], "  Brm!!");
    EXPECT_EQ(outcome["reason"], "crashed");
    EXPECT_EQ(outcome.begin().key(), "game");
    const auto& fields = outcome["fields"];
    ASSERT_EQ(fields.size(), 14u);
    for (const auto& pair : fields) {
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_TRUE(pair[1].is_string()) << pair;
    }
    EXPECT_EQ(fields[0], nlohmann::ordered_json::array({"appID", "1"}));
    EXPECT_EQ(fields[1], nlohmann::ordered_json::array({"categoryID", "68"}));
    // The title joins the label of the reason with the game's full name, which is looked up for
    // "brm". A game without one shows up under its key, as "fw3d" does in the next test.
    EXPECT_EQ(fields[8], nlohmann::ordered_json::array({"shortDesc", "Crashed: Brackenmoor"}));
    EXPECT_EQ(fields[13][0], "deviceID");
    const std::string id = fields[13][1].get<std::string>();
    // The identifier has no fixed value to compare with, so only its form is checked: 32
    // lower-case hexadecimal digits.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // The preview never starts the send spacing.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "config/nimbo/reports/last-send"));
}

TEST_F(ManualParts, PreviewThreadPostsItsOutcome) {
    auto queue = std::make_shared<loop::EventQueue<LauncherEvent>>();
    reports::start_preview("fw3d", "sound", EventsProxy(queue));
    std::optional<LauncherEvent> event;
    // Taking from an empty queue returns at once with nothing, so the test polls every 10
    // milliseconds and gives up after about 5 seconds.
    for (int i = 0; i < 500 && !event; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event = queue->take();
    }
    ASSERT_TRUE(event);
    auto* done = std::get_if<event::ReportPreviewDone>(&*event);
    ASSERT_NE(done, nullptr);
    const auto outcome = nlohmann::json::parse(done->json);
    EXPECT_EQ(outcome["game"], "fw3d");
    EXPECT_EQ(outcome["fields"][8][1], "Sound: fw3d");
}

TEST_F(ManualParts, OnePreviewAtATimeAndTheNewestWins) {
    auto queue = std::make_shared<loop::EventQueue<LauncherEvent>>();
    // A page asking as fast as it can: each request while one is built replaces the
    // waiting one.
    for (int i = 0; i < 50; ++i) reports::start_preview("game" + std::to_string(i), "sound", EventsProxy(queue));
    std::vector<std::string> games;
    // Waits about 10 seconds at most for the newest answer. Earlier answers are kept as well,
    // because their number is checked below.
    for (int i = 0; i < 1000 && (games.empty() || games.back() != "game49"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (auto event = queue->take()) {
            games.push_back(nlohmann::json::parse(std::get<event::ReportPreviewDone>(*event).json)["game"]);
        }
    }
    ASSERT_FALSE(games.empty());
    EXPECT_EQ(games.back(), "game49");
    // Two is the preview already being built when the others came in, plus the newest one waiting.
    // Should all requests arrive before building starts, there is just one.
    EXPECT_LE(games.size(), 2u) << "answered: " << testing::PrintToString(games);
    // Nothing more comes after the newest.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The pause gives a late answer time to arrive. Without it the queue could look empty only
    // because the check came too early.
    EXPECT_FALSE(queue->take());
}

}  // namespace
