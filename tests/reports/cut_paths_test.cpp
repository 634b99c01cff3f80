/*
 * Checks how report text loses its folder paths: the home folder first becomes a tilde, ignoring
 * ASCII case, and remaining paths are then cut to their last component. cut_paths_with_home takes
 * the home as an argument, so only the test of cut_paths has to set HOME.
 */
#include <gtest/gtest.h>

#include <string>

#include "reports/cut_paths.hpp"
#include "temp_folder.hpp"

namespace {

struct Case {
    std::string input, output;
};

// "/home/ann/" becomes "~/" first, and the cut then keeps what follows the last slash: nothing.
// Leading punctuation may precede a path, so "='/tmp/x/y.txt'" is cut, while "path='/tmp/x/y.txt'"
// begins with a letter and stays.
TEST(CutPaths, ScrubsHomeAndFoldersWithHomeAnn) {
    const Case cases[] = {
        {"open /home/ann/Games/save.sol failed", "open save.sol failed"},
        {"at (/usr/lib/libfoo.so.1)", "at (libfoo.so.1)"},
        {"path='/tmp/x/y.txt'", "path='/tmp/x/y.txt'"},
        {"='/tmp/x/y.txt'", "='y.txt'"},
        {"C:\\Games\\app.exe crashed", "app.exe crashed"},
        {"see c:/x/ now", "see  now"},
        {"\\\\server\\share\\f.txt", "f.txt"},
        {"~\\notes.txt", "notes.txt"},
        {"/HOME/ANN", "~"},
        {"/home/ann/", ""},
        {"1/2 done", "1/2 done"},
        {"a\t/x/y\n\n  \"/p/q\"  end", "a\ty\n\n  \"q\"  end"},
        {"x\xc2\xa0/a/b\xe3\x80\x80/c/d",
         "x\xc2\xa0"
         "b\xe3\x80\x80"
         "d"},
        {"[<=(/deep/f.so) ok", "[<=(f.so) ok"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::cut_paths_with_home(c.input, "/home/Ann"), c.output) << c.input;
}

// Even "/a//" is too short once its trailing slashes go; were "/a" replaced, the text would start
// with "~".
TEST(CutPaths, ShortOrMissingHomeSkipsOnlyTheFirstStage) {
    for (std::optional<std::string_view> home :
         {std::optional<std::string_view>("/"), std::optional<std::string_view>(""),
          std::optional<std::string_view>("/a//"), std::optional<std::string_view>()}) {
        EXPECT_EQ(reports::cut_paths_with_home("/a is /a/b and a/b", home), "a is b and a/b");
    }
}

TEST(CutPaths, ComparesOnlyAsciiLettersIgnoringCase) {
    EXPECT_EQ(reports::cut_paths_with_home("/home/änne/x", "/home/Änne"), "x");
    // The bytes of "ä" and "Ä" differ, so no tilde appears and only the cut applies.
    EXPECT_EQ(reports::cut_paths_with_home("in /home/änne", "/home/Änne"), "in änne");
    EXPECT_EQ(reports::cut_paths_with_home("in /HOME/ÄNNE", "/home/Änne"), "in ~");
}

TEST(CutPaths, FindsABackslashHomeWrittenEitherWay) {
    const auto home = "C:\\Users\\Ann\\";
    EXPECT_EQ(reports::cut_paths_with_home("at C:/users/ann and C:\\Users\\Ann", home), "at ~ and ~");
}

TEST(CutPaths, UsesTheCurrentHome) {
    testing_support::ScopedEnv home("HOME", "/home/Zed");
    EXPECT_EQ(reports::cut_paths("/home/zed is home"), "~ is home");
}

TEST(ReplaceIgnoringCase, ReplacesEachOccurrenceWithATilde) {
    EXPECT_EQ(reports::replace_ignoring_case("aXaXa", "xa"), "a~~");
    // Matches don't overlap: four letters hold two.
    EXPECT_EQ(reports::replace_ignoring_case("aaaa", "AA"), "~~");
    EXPECT_EQ(reports::replace_ignoring_case("Ünï", "ünï"), "Ünï");
    EXPECT_EQ(reports::replace_ignoring_case("", "x"), "");
}

}  // namespace
