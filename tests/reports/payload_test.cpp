/*
 * Checks how a report and its manual parts become the flat set of fields that is sent. Each test
 * starts from base_report, changes what it is about, and passes the report with its ManualParts
 * through make, which calls payload with a fixed device identifier. The expectations cover code
 * tables, summary lines, the shared character budget of the crash text and log, and the JSON form.
 * The log travels gzip-compressed, so tests compress it before handing it over.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/text.hpp"
#include "reports/gzip.hpp"
#include "reports/reportnow/payload.hpp"
#include "temp_folder.hpp"

using reports::reportnow::cap;
using reports::reportnow::payload;

namespace {

// Leaves the reason, display, graphics, crash, android and ios parts unset, so a test that needs
// one must add it. The summary tests spell these values out in full, so changing one here changes
// their expected text.
reports::Report base_report(std::string game = "brm") {
    reports::Report r;
    r.kind = "manual";
    r.game = std::move(game);
    r.time = "2024-03-07T09:05:02Z";
    r.app = {"3.5.0", "unknown", "linux"};
    r.os = {"Ubuntu", "22.4.0", "x86_64"};
    r.cpu.name = "Test CPU";
    r.cpu.threads = 8;
    r.cpu.features = "sse4.2 -avx512f";
    return r;
}

// The report is copied, so later changes to r do not reach parts.report. Tests that change r
// afterwards pass it to make again, and the result follows that first argument.
reports::ManualParts parts_for(const reports::Report& r) {
    reports::ManualParts parts;
    parts.report = r;
    return parts;
}

reports::reportnow::Payload make(const reports::Report& r, const reports::ManualParts& parts) {
    return payload(r, parts, "0123456789abcdef0123456789abcdef");
}

reports::reportnow::Payload make(const reports::Report& r) { return make(r, parts_for(r)); }

// gtest builds a new fixture for each test, so HOME is set before the body runs and stays set
// until it ends.
class Payload : public ::testing::Test {
    // Crash texts are scrubbed with the current home; keep it fixed.
    testing_support::ScopedEnv home_{"HOME", "/home/Ann"};
};

TEST_F(Payload, GameAndReasonGiveTheCodesAndLabels) {
    auto r = base_report("brm");
    r.reason = "crashed";
    auto p = make(r);
    EXPECT_EQ(p.appID, 1u);
    EXPECT_EQ(p.shortDesc, "Crashed: Brackenmoor");
    EXPECT_EQ(p.problemName, "Crashed");
    // The category does not depend on the reason: the JSON test sets none and expects 68 as well.
    EXPECT_EQ(p.categoryID, 68u);
    EXPECT_EQ(p.engineVersion, "3.5.0 - Nimbo - Ubuntu x86_64");

    // An unknown game gets appID 0, and its raw key stands in for the title in shortDesc.
    r.game = "fw3d";
    r.reason = "wont_start";
    p = make(r);
    EXPECT_EQ(p.appID, 0u);
    EXPECT_EQ(p.shortDesc, "Game won't start: fw3d");

    for (const auto& [key, id] :
         {std::pair{"gx", 2u}, {"thistlewyn", 3u}, {"mx", 4u}, {"stormlance", 5u}, {"fx", 9u}}) {
        r.game = key;
        EXPECT_EQ(make(r).appID, id) << key;
    }
    // Reason keys match exactly, so "Crashed" with a capital is as unknown as "slowly". Both, like
    // a missing reason, fall back to "Other".
    for (std::optional<std::string> reason :
         {std::optional<std::string>("Crashed"), std::optional<std::string>("slowly"), std::optional<std::string>()}) {
        r.reason = reason;
        EXPECT_EQ(reports::reportnow::problem_label(r), "Other");
    }
}

// On linux, windows and macos the flag picks the engine, for example 16 or 9 on linux. Android
// goes by tablet, where unset (18) differs from false (6). On ios a device name starting with
// "iPad" gives 8, and anything else here, even no name, gives 7. Unknown platforms get 16 whatever
// the flag.
TEST_F(Payload, PlatformTableGivesTheEngineType) {
    auto r = base_report();
    const struct {
        std::string platform;
        bool flag;
        std::optional<bool> tablet;
        std::optional<std::string> ios_device;
        std::uint32_t engine;
    } cases[] = {
        {"linux", false, {}, {}, 16},      {"linux", true, {}, {}, 9},      {"windows", false, {}, {}, 19},
        {"windows", true, {}, {}, 9},      {"macos", false, {}, {}, 17},    {"macos", true, {}, {}, 10},
        {"android", false, {}, {}, 18},    {"android", false, true, {}, 5}, {"android", false, false, {}, 6},
        {"ios", false, {}, "iPad13,1", 8}, {"ios", false, {}, "iPhone", 7}, {"ios", false, {}, {}, 7},
        {"", false, {}, {}, 16},           {"beos", true, {}, {}, 16},
    };
    for (const auto& c : cases) {
        r.app.platform = c.platform;
        // r is shared by all cases, so the parts set by an earlier one must be cleared or they
        // would leak into the next.
        r.android.reset();
        r.ios.reset();
        if (c.tablet) r.android = reports::Android{.tablet = c.tablet};
        if (c.ios_device) r.ios = reports::Ios{.device = c.ios_device};
        auto parts = parts_for(r);
        parts.alternate_engine = c.flag;
        EXPECT_EQ(make(r, parts).engineType, c.engine) << c.platform << " " << c.flag;
    }
}

TEST_F(Payload, ResolutionComesFromTheWindowElseTheDisplay) {
    auto r = base_report();
    EXPECT_EQ(make(r).resolution, "");
    r.display = reports::Display{.width = 2560, .height = 1440, .scale = 1};
    EXPECT_EQ(make(r).resolution, "2560x1440");
    r.display->window = std::array<std::uint32_t, 2>{1280, 720};
    EXPECT_EQ(make(r).resolution, "1280x720");
    // A window with a zero side gives an empty resolution; it does not fall back to the display's
    // 2560x1440.
    r.display->window = std::array<std::uint32_t, 2>{0, 720};
    EXPECT_EQ(make(r).resolution, "");
}

// Optional lines appear only when their part is set, but a missing value inside a line keeps its
// separators, hence the double spaces in the Iris and Android lines. The commit is cut to nine
// characters.
TEST_F(Payload, SummaryLinesDescribeTheMachine) {
    auto r = base_report();
    r.app.commit = "0123456789abcdef";
    r.memory_mb.total = 16000;
    r.memory_mb.free_at_report = 8000;
    r.memory_mb.process_peak = 900;
    r.gpus.push_back({"Radeon", "AMD", "0x73bf", "23.1", "vulkan", 8192});
    r.gpus.push_back({"Iris", "Intel", "0x9a49", "", "", {}});
    r.display = reports::Display{.width = 2560, .height = 1440, .scale = 1.25, .refresh_hz = 144};
    r.graphics = reports::Graphics{.api_tried = {"vulkan", "gl"}, .msaa = 4};
    r.session_seconds = 61;
    r.android = reports::Android{.device = "Pixel 7", .soc = "Tensor", .gl_renderer = "Mali", .api_level = 33};
    r.ios = reports::Ios{.device = "iPhone", .low_power = false};
    EXPECT_EQ(make(r).longDesc,
              "App 3.5.0 (012345678)\n"
              "OS Ubuntu 22.4.0 x86_64\n"
              "CPU Test CPU 8 threads sse4.2 -avx512f\n"
              "RAM 16000 MB total, 8000 free\n"
              "GPU Radeon AMD 0x73bf driver 23.1 vulkan\n"
              "GPU Iris Intel 0x9a49 driver  \n"
              "Display 2560x1440 scale 1.25 144Hz\n"
              "Graphics tried vulkan,gl msaa 4\n"
              "Session 61 s\n"
              "Android Pixel 7 Tensor  GL Mali  API 33\n"
              "iOS iPhone thermal  low power false");

    auto small = base_report();
    // Without a total, the RAM line changes its wording to the free amount alone.
    small.memory_mb.free_at_report = 7933;
    small.app.commit = "abcdefgh\xc3\xa9xyz";  // the tenth byte continues a character
    small.graphics = reports::Graphics{
        .api_used = "gl", .renderer = "r", .frames_on = "vsync on", .drawing_scale = 2.0, .quality = "high"};
    // Cutting this commit after nine bytes would split the two-byte "é", so it is shown whole.
    EXPECT_EQ(make(small).longDesc,
              "App 3.5.0 (abcdefgh\xc3\xa9xyz)\n"
              "OS Ubuntu 22.4.0 x86_64\n"
              "CPU Test CPU 8 threads sse4.2 -avx512f\n"
              "RAM 7933 MB free\n"
              "Graphics tried  used gl renderer r frames vsync on scale 2 quality high");
}

TEST(PlainNumber, IsShortestWithoutExponent) {
    EXPECT_EQ(reports::reportnow::plain_number(1.0), "1");
    EXPECT_EQ(reports::reportnow::plain_number(1.25), "1.25");
    EXPECT_EQ(reports::reportnow::plain_number(0.1), "0.1");
    // Default formatting would switch to an exponent at this size; the digits have to be written
    // out.
    EXPECT_EQ(reports::reportnow::plain_number(1e21), "1000000000000000000000");
    EXPECT_EQ(reports::reportnow::plain_number(1.5e-7), "0.00000015");
}

// Dereferences the result unchecked, so it is only for input that compress accepts.
std::string gzip(std::string_view text) { return *reports::gzip::compress(text); }

// The parts come in a fixed order: code, reason, note, log. Paths are cut in the message, the note
// and the log alike, the log after decompression, and whitespace at the log's end is dropped.
TEST_F(Payload, CrashDetailsCarryScrubbedLinesNoteAndLog) {
    auto r = base_report();
    r.crash = reports::Crash{.code = "SIGSEGV", .message = "read /home/ann/x/save.sol"};
    auto parts = parts_for(r);
    parts.crash_text = "note at C:\\dir\\file.txt";
    parts.log_tail = gzip("first line\nopened /home/Ann/.cache/a.log  \n\n");
    EXPECT_EQ(make(r, parts).crashDesc,
              "Code: SIGSEGV\nReason: read save.sol\nnote at file.txt\n--- log ---\nfirst line\nopened a.log");

    // A note of only whitespace counts as none, and without a log the header line is left out too.
    parts.crash_text = "  \n\t";
    parts.log_tail.reset();
    EXPECT_EQ(make(r, parts).crashDesc, "Code: SIGSEGV\nReason: read save.sol\n");
}

// The whole text may hold 4,000 characters. The note takes 1,800 and a newline, the header line
// "--- log ---" with its newline 12, which leaves 4,000 - 1,801 - 12 = 2,187 for the log.
TEST_F(Payload, CrashNoteIsCappedAndTheLogGetsWhatIsLeft) {
    auto r = base_report();
    auto parts = parts_for(r);
    parts.crash_text = std::string(5'000, 'n');
    std::string log;
    for (int i = 0; i < 250; ++i) log += "line " + std::to_string(i) + "\n";
    parts.log_tail = gzip(log);
    // 1,801 characters of note, then 2,187 for the log: the 250 short lines fit whole.
    auto p = make(r, parts);
    EXPECT_EQ(p.crashDesc.substr(0, 1'801), std::string(1'800, 'n') + "\n");
    // The log's final newline is trimmed, so the expected text drops it as well.
    log.pop_back();
    ASSERT_LT(log.size(), 2'187u);
    EXPECT_EQ(p.crashDesc.substr(1'801), "--- log ---\n" + log);

    // A longer log is cut to the budget and then to its first whole line.
    std::string long_log;
    for (int i = 0; i < 1'000; ++i) long_log += "line " + std::to_string(i) + "\n";
    parts.log_tail = gzip(long_log);
    p = make(r, parts);
    // Skips the note with its newline and the 12 characters of the header line.
    const std::string tail = p.crashDesc.substr(1'801 + 12);
    EXPECT_EQ(tail.substr(0, 5), "line ");
    EXPECT_EQ(tail.substr(tail.size() - 8), "line 999");
    // Finding the tail right after a newline shows that it is an unbroken piece of the log
    // starting at a line's beginning; "line " at its front alone would not prove the rest is
    // unaltered.
    EXPECT_NE(long_log.find("\n" + tail), std::string::npos);
    EXPECT_LE(text::count_chars(p.crashDesc), 4'000u);
}

TEST_F(Payload, NoLogWhenTheCrashTextFillsTheBudget) {
    auto r = base_report();
    r.crash = reports::Crash{.message = std::string(3'978, 'm')};  // "Reason: " + text + "\n" = 3,987
    auto parts = parts_for(r);
    parts.log_tail = gzip("abc");
    // 4,000 - 3,987 - 12 leaves one character, and the log keeps its end, so "abc" becomes "c".
    // There is no newline to cut at, so the partial line stays.
    EXPECT_EQ(make(r, parts).crashDesc.substr(3'987), "--- log ---\nc");

    r.crash->message->push_back('m');  // 3,988 characters: no room at all
    EXPECT_EQ(make(r, parts).crashDesc.find("--- log ---"), std::string::npos);
}

TEST_F(Payload, CorruptLogKeepsWhatDecompressed) {
    auto r = base_report();
    auto parts = parts_for(r);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "entry " + std::to_string(i) + "\n";
    std::string data = gzip(text);
    // A gzip stream ends with eight bytes of checksum and length. Without them decompression
    // cannot finish properly, although all the text has already come out.
    data.resize(data.size() - 8);  // no trailer
    parts.log_tail = data;
    EXPECT_NE(make(r, parts).crashDesc.find("entry 199"), std::string::npos);
    parts.log_tail = std::string("not gzip at all");
    // Nothing decompresses here, so not even the header line is written.
    EXPECT_EQ(make(r, parts).crashDesc, "");
}

// Limits count characters, not bytes: 1,500 three-byte characters are cut to 1,000, which is 3,000
// bytes, and 150 four-byte ones to 100, which is 400 bytes.
TEST_F(Payload, LimitsCountCharactersNeverSplittingOne) {
    auto r = base_report();
    r.os.name.clear();
    for (int i = 0; i < 60; ++i) r.os.name += "\xc3\xa9";
    auto parts = parts_for(r);
    for (int i = 0; i < 1'500; ++i) parts.description += "\xe2\x82\xac";
    for (int i = 0; i < 150; ++i) parts.gamechar += "\xf0\x9f\x98\x80";
    const auto p = make(r, parts);
    // "3.5.0 - Nimbo - " takes 16 characters, so the cut falls inside the run of two-byte letters.
    EXPECT_EQ(text::count_chars(p.engineVersion), 50u);
    EXPECT_EQ(text::count_chars(p.problemDesc), 1'000u);
    EXPECT_EQ(p.problemDesc.size(), 3'000u);
    EXPECT_EQ(text::count_chars(p.gamechar), 100u);
    EXPECT_EQ(p.gamechar.size(), 400u);
    for (const auto& [name, value] : p.fields()) EXPECT_TRUE(text::valid_utf8(value)) << name;

    parts.description = " \t\n ";
    parts.gamechar = "  Hero  ";
    EXPECT_EQ(make(r, parts).problemDesc, "");
    EXPECT_EQ(make(r, parts).gamechar, "Hero");
    EXPECT_EQ(cap("h\xc3\xa9llo", 2), "h\xc3\xa9");
    EXPECT_EQ(cap("abc", 5), "abc");
}

TEST_F(Payload, JsonHasTheFieldsInOrderWithExactEscaping) {
    auto r = base_report();
    auto parts = parts_for(r);
    parts.description = "q\"b\\s\b\t\n\f\r\x01\x1f\x7f é/";
    const auto p = make(r, parts);
    const std::string json = p.to_json();
    EXPECT_EQ(json.substr(0, 52), R"({"appID":1,"categoryID":68,"engineType":16,"engineVe)");
    EXPECT_NE(json.find(R"("problemDesc":"q\"b\\s\b\t\n\f\r\u0001\u001f)"
                        "\x7f"
                        R"( é/")"),
              std::string::npos)
        << json;
    // deviceID is the last field, so this also shows that no space follows its colon.
    EXPECT_EQ(json.find(' ', json.find("\"deviceID\"")), std::string::npos);

    // ordered_json keeps the order of the text; the plain json type would sort the names and hide
    // a wrong order.
    const auto parsed = nlohmann::ordered_json::parse(json);
    std::vector<std::string> names;
    for (const auto& [name, value] : parsed.items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"appID", "categoryID", "engineType", "engineVersion", "serverDesc",
                                               "gamechar", "emailAddress", "resolution", "shortDesc", "longDesc",
                                               "crashDesc", "problemName", "problemDesc", "deviceID"}));
    // Reading the value back shows that the escaping loses nothing.
    EXPECT_EQ(parsed["problemDesc"], parts.description);
    EXPECT_EQ(parsed["deviceID"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(parsed["serverDesc"], "");
}

}  // namespace
