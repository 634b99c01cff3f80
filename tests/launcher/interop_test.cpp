// Reading the portal's messages, the navigation rule, and filling the page script.

#include <gtest/gtest.h>

#include "launcher/core/page_calls.hpp"
#include "launcher/core/starting.hpp"
#include "launcher/page/interop.hpp"
#include "launcher/page/navigation.hpp"
#include "launcher/page/page_script.hpp"

namespace {

// The sender that the tests below pass by default. It has to stand above the origin, which is
// worked out from it when the program starts, and constants in one file are set up from top to
// bottom.
const std::string page = "https://games.example/gamelauncher";
const auto origin = launcher_origin_of(page);

// Hands the message on with the fixed launcher origin, so a test names a sender only when the
// sender is what it checks.
std::optional<LauncherEvent> read(std::string_view message, std::string_view from = page) {
    return read_interop_message(message, from, origin);
}

// Scheme, host and port must match the launcher's, while path and query don't count. Port 443 is
// the default for https, so naming it changes nothing, but 8443 is another origin. Scheme and host
// compare without regard to case.
TEST(Interop, OnlyThePortalsOriginIsHeard) {
    ASSERT_TRUE(origin.has_value());
    EXPECT_TRUE(read("clear", "https://games.example:443/other?x"));
    EXPECT_TRUE(read("clear", "HTTPS://GAMES.EXAMPLE/"));
    EXPECT_FALSE(read("clear", "http://games.example/gamelauncher"));
    EXPECT_FALSE(read("clear", "https://games.example:8443/gamelauncher"));
    EXPECT_FALSE(read("clear", "https://evil.example/gamelauncher"));
    EXPECT_FALSE(read("clear", "not a url"));
    // With no launcher origin to compare with, nothing is heard, not even from the page itself.
    EXPECT_FALSE(read_interop_message("clear", page, std::nullopt));
    EXPECT_FALSE(launcher_origin_of("data:text/html,hi").has_value());
    EXPECT_EQ(launcher_origin_of("https://h.example:443/x")->serialize(), "https://h.example");
    EXPECT_EQ(launcher_origin_of("http://127.0.0.1:8080/")->serialize(), "http://127.0.0.1:8080");
}

// The first line is the command, matched with its case, and the next three are address, name and
// key. At least one line must follow the command.
TEST(Interop, PlayReadsItsLines) {
    EXPECT_FALSE(read("play"));
    EXPECT_FALSE(read(""));
    EXPECT_FALSE(read("Play\nhttps://g/a"));
    struct Case {
        std::string message;
        Game game;
    };
    // An empty name or key line counts as not given, but an empty address stays an empty string,
    // as in the third case. A carriage return before the line feed is dropped, and lines after the
    // key are ignored.
    const std::vector<Case> cases = {
        {"play\nhttps://g/a", {"https://g/a", std::nullopt, std::nullopt}},
        {"play\nhttps://g/a\n\nkey", {"https://g/a", std::nullopt, "key"}},
        {"play\n\nName", {"", "Name", std::nullopt}},
        {"play\r\nhttps://g/a\r\nName\r\nkey\r\nextra", {"https://g/a", "Name", "key"}},
        {"play\nhttps://g/a\nName\n", {"https://g/a", "Name", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto event = read(c.message);
        ASSERT_TRUE(event) << c.message;
        const Game& game = std::get<event::Play>(*event).game;
        EXPECT_EQ(game.url, c.game.url) << c.message;
        EXPECT_EQ(game.name, c.game.name) << c.message;
        EXPECT_EQ(game.key, c.game.key) << c.message;
    }
}

TEST(Interop, GamesSettingsAndOpen) {
    // A line without a tab is skipped and the rest of the list survives. Only the first tab
    // splits, so "b\tB\tC" gives key "b" and name "B\tC".
    auto games = read("games\na\tA\nno tab\nb\tB\tC");
    ASSERT_TRUE(games);
    EXPECT_EQ(std::get<event::Games>(*games).list, (GamesList{{"a", "A"}, {"b", "B\tC"}}));
    // The command alone is still an event, with an empty list, unlike a bare "play" or "open",
    // which is refused.
    EXPECT_TRUE(std::get<event::Games>(*read("games")).list.empty());

    EXPECT_EQ(std::get<event::SmoothMotion>(*read("smooth-motion\non")).value, OnOff(true));
    EXPECT_EQ(std::get<event::SmoothMotion>(*read("smooth-motion\noff")).value, OnOff(false));
    // Only the exact words "on" and "off" give a value. Anything else, or no argument, still
    // arrives as an event, but with the value unset.
    EXPECT_EQ(std::get<event::SmoothMotion>(*read("smooth-motion\nOn")).value, std::nullopt);
    EXPECT_EQ(std::get<event::SmoothMotion>(*read("smooth-motion")).value, std::nullopt);
    EXPECT_EQ(std::get<event::AutoScale>(*read("auto-scale\nyes")).value, std::nullopt);

    EXPECT_FALSE(read("open"));
    EXPECT_FALSE(read("open\n")) << "a final line feed starts no empty argument";
    // The second line feed ends an empty first argument, so the address is present and empty.
    EXPECT_EQ(std::get<event::Open>(*read("open\n\n")).address, "");
    EXPECT_TRUE(std::holds_alternative<event::Clear>(*read("clear\nignored")));
    EXPECT_FALSE(read("unknown\nx"));
}

// A report needs a JSON object whose reason is one of the known words in their exact case and
// whose game is a string. A failed check drops the whole message.
TEST(Interop, ReportsAreCheckedAndCapped) {
    EXPECT_FALSE(read(R"(report
{"reason":"Other","game":"g"})"));
    EXPECT_FALSE(read(R"(report
{"reason":"","game":"g"})"));
    EXPECT_FALSE(read(R"(report
{"reason":"other","game":7})"));
    EXPECT_FALSE(read("report\n[1,2]"));
    EXPECT_FALSE(read("report\n{not json"));
    EXPECT_FALSE(read("report"));

    // 1500 characters of two bytes each: the first 1000 characters are kept, not bytes.
    std::string long_text;
    for (int i = 0; i < 1500; ++i) long_text += "\xc3\xa9";
    // The spaces around the object and the empty game are both accepted.
    auto report = read("report\n  {\"reason\":\"crashed\",\"game\":\"\",\"description\":\"" + long_text + "\"}  ");
    ASSERT_TRUE(report);
    const auto& r = std::get<event::Report>(*report);
    EXPECT_EQ(r.reason, "crashed");
    EXPECT_EQ(r.game, "");
    // 1000 characters of two bytes each make 2000 bytes. A cut at 1000 bytes would keep only 500
    // characters.
    EXPECT_EQ(r.description, long_text.substr(0, 2000));
    // A field the page left out reads as an empty string.
    EXPECT_EQ(r.gamechar, "");

    auto preview = read(R"(report-preview
{"game":"g","reason":"anything"})");
    ASSERT_TRUE(preview);
    // A preview takes any reason text, unlike a report, but the reason must be there.
    EXPECT_EQ(std::get<event::ReportPreview>(*preview).reason, "anything");
    EXPECT_FALSE(read(R"(report-preview
{"game":"g"})"));
}

TEST(Interop, MessagesAndGamesListsAreBounded) {
    // Sized so that the command, its line feed and the filler come to exactly the limit, which is
    // still accepted. One byte more is refused.
    const std::string filler(message_limit - std::string("open\n").size(), 'a');
    EXPECT_TRUE(read("open\n" + filler));
    EXPECT_FALSE(read("open\n" + filler + "a"));
    EXPECT_FALSE(read("open\nhttps://a.example/\xff"));
    EXPECT_FALSE(read("open\nhttps://a.example/\xed\xa0\x80")) << "an encoded surrogate is not UTF-8";

    std::string games = "games";
    // Goes 100 entries over the cap, so the cut has something to drop.
    for (std::size_t i = 0; i < games_limit + 100; ++i)
        games += "\nk" + std::to_string(i) + "\tGame " + std::to_string(i);
    // Were the text over the message limit, the whole message would be refused and the next line
    // would read an empty optional.
    ASSERT_LE(games.size(), message_limit);
    const auto list = std::get<event::Games>(*read(games)).list;
    ASSERT_EQ(list.size(), games_limit);
    EXPECT_EQ(list.front(), (std::pair<std::string, std::string>{"k0", "Game 0"}));
    // The entries past the cap are dropped from the end, so the last one kept has the number
    // games_limit - 1.
    EXPECT_EQ(list.back().first, "k" + std::to_string(games_limit - 1));
}

TEST(OpenOutside, OnlyBrowserAndMailSchemes) {
    EXPECT_TRUE(opens_outside("https://a.example/"));
    EXPECT_TRUE(opens_outside("HTTP://a.example/"));
    EXPECT_TRUE(opens_outside("mailto:a@b.example"));
    EXPECT_FALSE(opens_outside("file:///etc/passwd"));
    EXPECT_FALSE(opens_outside("javascript:alert(1)"));
    EXPECT_FALSE(opens_outside("not a url"));
}

// For mail only the subject and body parameters pass, so a link can't make the mail program attach
// a file or add recipients. Names match in any case, and what passes keeps its spelling and
// percent codes. The fragment and empty pieces go, and so does the question mark once no parameter
// is left. Web addresses pass unchanged, even with "attach" in the query.
TEST(OpenOutside, MailGetsOnlyItsAddressSubjectAndBody) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"HTTPS://a.example/x?attach=/etc/passwd", "HTTPS://a.example/x?attach=/etc/passwd"},
        {"mailto:a@b.example", "mailto:a@b.example"},
        {"mailto:a@b.example?subject=Hi%20there&body=Line", "mailto:a@b.example?subject=Hi%20there&body=Line"},
        {"mailto:a@b.example?attach=/home/me/.ssh/id_rsa&Subject=Hi&cc=c@d.example&BODY=x&attachment=y",
         "mailto:a@b.example?Subject=Hi&BODY=x"},
        {"mailto:a@b.example?attach=%2Fetc%2Fpasswd", "mailto:a@b.example"},
        {"mailto:a@b.example?subject=s#fragment", "mailto:a@b.example?subject=s"},
        {"mailto:?to=a@b.example&body=b", "mailto:?body=b"},
        {"mailto:a@b.example?&&subject", "mailto:a@b.example?subject"},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& [given, handed] : cases) EXPECT_EQ(outside_address(given), handed) << given;
}

TEST(Navigation, Rules) {
    // These answers must be the same with and without a click.
    for (bool gesture : {true, false}) {
        EXPECT_EQ(navigation_decision("https://games.example/x", gesture), Navigation::allow);
        EXPECT_EQ(navigation_decision("HTTPS://games.example/x", gesture), Navigation::allow);
        EXPECT_EQ(navigation_decision("about:blank", gesture), Navigation::allow);
        EXPECT_EQ(navigation_decision("data:text/html,hi", gesture), Navigation::allow);
        // The ending is matched in any case and on the path alone, so the query after it doesn't
        // hide it.
        EXPECT_EQ(navigation_decision("https://games.example/game.SWF?x=1", gesture), Navigation::refuse);
        EXPECT_EQ(navigation_decision("::", gesture), Navigation::refuse);
    }
    // Addresses for the desktop go out only on a person's click.
    EXPECT_EQ(navigation_decision("mailto:a@b.example", true), Navigation::refuse_and_open);
    EXPECT_EQ(navigation_decision("javascript:void(0)", true), Navigation::refuse_and_open);
    EXPECT_EQ(navigation_decision("file:///tmp/x", true), Navigation::refuse_and_open);
    EXPECT_EQ(navigation_decision("mailto:a@b.example", false), Navigation::refuse);
    EXPECT_EQ(navigation_decision("file:///tmp/x", false), Navigation::refuse);
}

TEST(PageScript, PlaceholdersAreFilledOnceEach) {
    PageScriptValues values;
    values.launcher_origin = "https://h.example";
    values.smooth_motion = true;
    // The first address contains a placeholder's name, which must come out untouched: values
    // already filled in are not searched again. The entry without an equals sign is skipped,
    // spaces around names and addresses are trimmed, and the quotes must be escaped to keep the
    // script valid.
    values.game_urls_config = " a = https://x/SMOOTH_MOTION , broken, b=https://y/\"q\"";
    const std::string script =
        "o=LAUNCHER_ORIGIN;v=INTEROP_VERSION;t=STARTING_TIMEOUT_MS;g=GAME_URLS;s=SMOOTH_MOTION;a=AUTO_SCALE;"
        "r=REPORT_REASONS;";
    // The timeout and the reasons are taken from the program's own values, so changing those
    // doesn't break this test. auto_scale was never set and comes out as false.
    EXPECT_EQ(fill_page_script(script, values),
              "o=\"https://h.example\";v=220;t=" + std::to_string(starting_time::page.count()) +
                  ";g={\"a\": \"https://x/SMOOTH_MOTION\", \"b\": "
                  "\"https://y/\\\"q\\\"\"};s=true;a=false;r=" +
                  report_reasons_json() + ";");
    EXPECT_EQ(game_urls_literal(""), "{}");
    EXPECT_EQ(page_calls::script_string(""), "\"\"");
    EXPECT_TRUE(report_reasons_json().starts_with(R"([["wont_start","Game won't start"],["black_screen","Black or f)"));
    EXPECT_TRUE(report_reasons_json().ends_with(R"(["other","Other"]])"));
}

}  // namespace
