// The command line: the page address, separators and player arguments.

#include "launcher/shell/command_line.hpp"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ReadsAddressSeparatorsAndPlayerArguments) {
    struct Case {
        Args in;
        std::optional<std::string> address;
        Args player;
    };
    // Both "--" directly after P are dropped, while the one after A reaches the player. A "-psn_"
    // argument disappears before or after the address, but "-psn" without its underscore stays. An
    // option in first place means there is no address, so even P goes to the player.
    const std::vector<Case> cases = {
        {{}, std::nullopt, {}},
        {{"P"}, "P", {}},
        {{"--fullscreen", "P"}, std::nullopt, {"--fullscreen", "P"}},
        {{"--", "--fullscreen"}, std::nullopt, {"--fullscreen"}},
        {{"P", "--", "--", "A", "--", "B"}, "P", {"A", "--", "B"}},
        {{"-psn_0_1234", "P", "A"}, "P", {"A"}},
        {{"P", "-psn_9", "A"}, "P", {"A"}},
        {{"-psn", "P"}, std::nullopt, {"-psn", "P"}},
        {{"", "A"}, "", {"A"}},
    };
    for (const auto& c : cases) {
        const CommandLine got = parse_command_line(c.in);
        EXPECT_EQ(got.page_address, c.address) << testing::PrintToString(c.in);
        EXPECT_EQ(got.player_arguments, c.player) << testing::PrintToString(c.in);
    }
}

TEST(CommandLine, InvalidUtf8IsReplaced) {
    // The lone byte FF becomes U+FFFD (EF BF BD) and the text around it survives.
    EXPECT_EQ(utf8_argument("ok\xff"
                            "go"),
              "ok\xef\xbf\xbdgo");
    EXPECT_EQ(utf8_argument("https://h/\xc3\xa9"), "https://h/\xc3\xa9");
}

}  // namespace
