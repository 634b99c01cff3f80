/*
 * Feeds JSON text to reports::read_report and reports::session::read_record and checks the fields
 * that come back, or that the text is refused. Most inputs are built on report_json or
 * session_json, which supply a complete record and splice in extra members as raw text, so a test
 * spells out only what differs. A table covers inputs where only acceptance matters, and the last
 * tests read the session record that wraps a report.
 */
#include <gtest/gtest.h>

#include <string>

#include "reports/report.hpp"
#include "reports/session.hpp"
#include "temp_folder.hpp"

using testing_support::report_json;
using testing_support::session_json;

namespace {

// Mixes nulls and whole numbers into the optional parts: a null leaves its field empty
// (free_at_report, module), and the integer 2 for drawing_scale reads as 2.0.
TEST(ReportRecord, ReadsAFullRecordInEveryField) {
    // Has to start with a comma, because report_json puts it straight after the cpu object and
    // then adds the closing brace.
    const std::string extra =
        R"(,"reason":"crashed","description":"d","game_url":"https://g/x",)"
        R"("memory_mb":{"total":16000,"free_at_report":null,"process_peak":900},)"
        R"("gpus":[{"name":"G","vendor":"V","device":"D","driver":"1.2","api":"gl","memory_budget_mb":512}],)"
        R"("display":{"width":2560,"height":1440,"scale":1.25,"refresh_hz":144,"hdr":false,"window":[1280,720]},)"
        R"("graphics":{"api_tried":["vulkan","gl"],"api_used":"gl","drawing_scale":2,"msaa":4},)"
        R"("performance":{"game_fps":59.9,"frame_ms_median":16,"frame_ms_p95":null},)"
        R"("crash":{"code":"SIGSEGV","module":null,"message":"boom"},)"
        R"("android":{"device":"Pixel","api_level":33,"tablet":false},)"
        R"("ios":{"device":"iPad13,1","low_power":true})";
    auto report = reports::read_report(report_json("brm", extra));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->schema, 2u);
    EXPECT_EQ(report->game, "brm");
    EXPECT_EQ(report->reason, "crashed");
    EXPECT_EQ(report->session_seconds, 61u);
    EXPECT_EQ(report->app.commit, "0123456789abcdef");
    EXPECT_EQ(report->cpu.cores, 4u);
    EXPECT_EQ(report->cpu.threads, 8u);
    EXPECT_EQ(report->memory_mb.total, 16000u);
    EXPECT_FALSE(report->memory_mb.free_at_report);
    ASSERT_EQ(report->gpus.size(), 1u);
    EXPECT_EQ(report->gpus[0].memory_budget_mb, 512u);
    ASSERT_TRUE(report->display);
    EXPECT_DOUBLE_EQ(report->display->scale, 1.25);
    EXPECT_EQ(report->display->window, (std::array<std::uint32_t, 2>{1280, 720}));
    ASSERT_TRUE(report->graphics);
    EXPECT_EQ(report->graphics->api_tried, (std::vector<std::string>{"vulkan", "gl"}));
    EXPECT_EQ(report->graphics->drawing_scale, 2.0);
    EXPECT_FALSE(report->graphics->renderer);
    ASSERT_TRUE(report->crash);
    EXPECT_FALSE(report->crash->module);
    EXPECT_EQ(report->android->tablet, false);
    EXPECT_EQ(report->ios->low_power, true);
}

// Leaving a key out is no error for these parts: gpus comes back empty, a gpu's driver and api
// come back as "", and the optional parts hold nothing. The unknown key, with an array and a null
// nested in it, does not fail the report.
TEST(ReportRecord, MissingPartsTakeTheirDefaults) {
    auto report = reports::read_report(
        report_json("brm", R"(,"gpus":[{"name":"G","vendor":"V","device":"D"}],"unknown":{"a":[1,{"b":null}]})"));
    ASSERT_TRUE(report) << report.error();
    EXPECT_FALSE(report->memory_mb.total || report->memory_mb.free_at_report || report->memory_mb.process_peak);
    ASSERT_EQ(report->gpus.size(), 1u);
    EXPECT_EQ(report->gpus[0].driver, "");
    EXPECT_EQ(report->gpus[0].api, "");
    EXPECT_FALSE(report->display || report->graphics || report->crash || report->android || report->ios);

    auto bare = reports::read_report(report_json("brm"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->gpus.empty());
}

// what names the row in a failure message, json is the whole input text, and accepted is the
// verdict read_report has to reach.
struct Case {
    const char* what;
    std::string json;
    bool accepted;
};

class ReportRecordCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReportRecordCases, AcceptsOrRejectsWhole) {
    const auto& c = GetParam();
    auto report = reports::read_report(c.json);
    EXPECT_EQ(report.ok(), c.accepted) << c.what << ": " << (report ? "accepted" : report.error());
}

// Swaps the cpu object by cutting the report at its key, then writing the new value and the final
// brace. This works because report_json without extra puts cpu last; a member placed after it
// would be lost. With {} as cpu, the text ends in "cpu":{}}.
std::string with_cpu(std::string_view cpu) {
    std::string json = report_json("brm");
    const auto at = json.find(R"("cpu":)");
    return json.substr(0, at) + R"("cpu":)" + std::string(cpu) + "}";
}

// Changes the first occurrence only. from must occur in text: otherwise find gives npos and
// replace throws std::out_of_range.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// threads is tried on both sides of its limit: 4294967295, which is 2^32 - 1, passes and one more
// fails. Null is fine for reason, graphics and cores, but not for threads, memory_mb, gpus or a
// gpu's driver. Where a row puts a key in front, substr(1) drops the report's opening brace, as
// the prefix brings its own. The truncated row keeps 40 characters and so ends just after
// "game":"b" and its comma.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportRecordCases,
    ::testing::Values(
        Case{"integer scale", report_json("b", R"(,"display":{"width":1920,"height":1080,"scale":1})"), true},
        Case{"window of one", report_json("b", R"(,"display":{"width":1,"height":1,"scale":1,"window":[800]})"), false},
        Case{"window of three", report_json("b", R"(,"display":{"width":1,"height":1,"scale":1,"window":[1,2,3]})"),
             false},
        Case{"graphics without api_tried", report_json("b", R"(,"graphics":{"api_used":"gl"})"), false},
        Case{"graphics null", report_json("b", R"(,"graphics":null)"), true},
        Case{"cores null", with_cpu(R"({"name":"c","cores":null,"threads":1,"features":""})"), true},
        Case{"threads null", with_cpu(R"({"name":"c","threads":null,"features":""})"), false},
        Case{"threads missing", with_cpu(R"({"name":"c","features":""})"), false},
        Case{"threads negative", with_cpu(R"({"name":"c","threads":-1,"features":""})"), false},
        Case{"threads fraction", with_cpu(R"({"name":"c","threads":1.5,"features":""})"), false},
        Case{"threads written as float", with_cpu(R"({"name":"c","threads":2.0,"features":""})"), false},
        Case{"threads past 32 bits", with_cpu(R"({"name":"c","threads":4294967296,"features":""})"), false},
        Case{"threads at 32 bits", with_cpu(R"({"name":"c","threads":4294967295,"features":""})"), true},
        Case{"threads as text", with_cpu(R"({"name":"c","threads":"8","features":""})"), false},
        Case{"game twice", R"({"game":"a",)" + report_json("b").substr(1), false},
        Case{"field twice inside a part", with_cpu(R"({"name":"c","name":"d","threads":1,"features":""})"), false},
        Case{"unknown key twice", report_json("b", R"(,"x":1,"x":2)"), true},
        // The replaced object's storage must not pass its repeated key on to "app".
        Case{"unknown key twice, first an object with a field twice",
             R"({"zz":{"version":1,"version":2},"zz":0,)" + report_json("b").substr(1), true},
        Case{"memory null", report_json("b", R"(,"memory_mb":null)"), false},
        Case{"gpus null", report_json("b", R"(,"gpus":null)"), false},
        Case{"gpu driver null", report_json("b", R"(,"gpus":[{"name":"G","vendor":"V","device":"D","driver":null}])"),
             false},
        Case{"session_seconds past 64 bits", report_json("b", R"(,"session_seconds":18446744073709551616)"), false},
        Case{"float too large", report_json("b", R"(,"performance":{"game_fps":1e400})"), false},
        Case{"reason null", report_json("b", R"(,"reason":null)"), true},
        Case{"schema as text", replaced(report_json("b"), R"("schema":2)", R"("schema":"2")"), false},
        Case{"app lacks commit", replaced(report_json("b"), R"("commit":"0123456789abcdef",)", ""), false},
        Case{"not an object", "[1,2]", false}, Case{"two values", report_json("b") + " {}", false},
        Case{"truncated", report_json("b").substr(0, 40), false}, Case{"empty", "", false},
        Case{"invalid UTF-8 in a string", report_json("b\xff"), false}));

// The fourth argument of session_json adds members beside report and started, while the third,
// empty here, would add them inside the report.
TEST(SessionRecord, ReadsLogAndStarted) {
    auto record = reports::session::read_record(session_json("brm", 250, "", R"(,"log":"/tmp/x.log")"));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->started, 250u);
    EXPECT_EQ(record->log, "/tmp/x.log");

    auto without_log = reports::session::read_record(session_json("brm", 1, "", R"(,"log":null,"extra":[])"));
    ASSERT_TRUE(without_log) << without_log.error();
    EXPECT_FALSE(without_log->log);

    // An unknown key given twice, first as an object with a key given twice, before a
    // valid report.
    auto after_repeats = reports::session::read_record(R"({"zz":{"game":1,"game":2},"zz":0,"report":)" +
                                                       report_json("brm") + R"(,"started":5})");
    ASSERT_TRUE(after_repeats) << after_repeats.error();
    EXPECT_EQ(after_repeats->report.game, "brm");

    EXPECT_FALSE(reports::session::read_record(R"({"report":)" + report_json("brm") + "}"));
    // session_json has already written started as 1, so this gives the same key a second time.
    EXPECT_FALSE(reports::session::read_record(session_json("brm", 1, "", R"(,"started":2)")));
}

// A reader that recursed once per bracket could run out of stack here, which would end the whole
// test program instead of failing one check.
TEST(SessionRecord, SurvivesDeepNesting) {
    // Balanced, so it is valid JSON: 200,000 arrays inside one another. As the whole record it is
    // refused, but under an unknown key it has to be skipped to its end.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_FALSE(reports::session::read_record(deep));
    EXPECT_TRUE(reports::session::read_record(session_json("brm", 1, "", R"(,"x":)" + deep)));
}

}  // namespace
