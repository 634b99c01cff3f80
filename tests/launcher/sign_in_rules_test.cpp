// When the sign-in view is done, where it may go, and which cookie is the access cookie.

#include <gtest/gtest.h>

#include "launcher/page/sign_in_rules.hpp"

namespace {

using sign_in::Navigation;

TEST(SignInRules, CompletionAndNavigation) {
    const std::string_view game_host = "games.example";
    struct Case {
        const char* address;
        Navigation expected;
    };
    const Case cases[] = {
        // Back on the game's host, outside the gateway's pages: done.
        {"https://games.example/play/g.html", Navigation::complete},
        {"HTTPS://GAMES.EXAMPLE/play/g.html", Navigation::complete},  // hosts parse to lower case
        {"http://games.example:8080/", Navigation::complete},         // the port is not the host
        {"https://games.example/cdn-cgi", Navigation::complete},      // shorter than the prefix
        {"https://games.example/CDN-CGI/x", Navigation::complete},    // the prefix is matched exactly
        {"https://games.example/cdn-cgix/y", Navigation::complete},
        // The gateway's own steps on the game's host, and other hosts, are followed.
        {"https://games.example/cdn-cgi/x", Navigation::allow},
        {"https://games.example/cdn-cgi/access/authorized?token=t", Navigation::allow},
        {"https://team.cloudflareaccess.com/cdn-cgi/access/login/games.example", Navigation::allow},
        {"https://sub.games.example/", Navigation::allow},
        {"https://games.example.evil.example/", Navigation::allow},
        {"about:blank", Navigation::allow},
        {"data:text/html,hi", Navigation::allow},
        {"blob:https://games.example/1234", Navigation::allow},
        // Nothing leaves the view for the desktop.
        {"file:///etc/passwd", Navigation::refuse},
        {"mailto:help@games.example", Navigation::refuse},
        {"javascript:alert(1)", Navigation::refuse},
        {"ftp://files.example/", Navigation::refuse},
        {"not an address", Navigation::refuse},
        {"https://[bad/", Navigation::refuse},
        {"", Navigation::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign_in::navigation(c.address, game_host), c.expected) << c.address;
        EXPECT_EQ(sign_in::is_completion(c.address, game_host), c.expected == Navigation::complete) << c.address;
    }
}

TEST(SignInRules, AnAddressWithoutAHostNeverCompletes) {
    // A game without a host (it could not have reached the gateway) matches nothing, not
    // even addresses whose host is empty.
    EXPECT_FALSE(sign_in::is_completion("file:///play", ""));
    EXPECT_FALSE(sign_in::is_completion("about:blank", ""));
    EXPECT_FALSE(sign_in::is_completion("https://games.example/", ""));
    EXPECT_FALSE(sign_in::is_completion("mailto:games.example", "games.example"));
}

TEST(SignInRules, OnlyAWebPageIsShownAsTheLogin) {
    // A game site's redirect names the login; a path rule alone would take these.
    EXPECT_TRUE(sign_in::is_login_page("https://team.cloudflareaccess.com/cdn-cgi/access/login/g"));
    EXPECT_TRUE(sign_in::is_login_page("http://localhost:8080/cdn-cgi/access/login/g"));
    EXPECT_FALSE(sign_in::is_login_page("file:///cdn-cgi/access/login"));
    EXPECT_FALSE(sign_in::is_login_page("javascript:/cdn-cgi/access/login"));
    EXPECT_FALSE(sign_in::is_login_page("data:text/html,/cdn-cgi/access/login"));
    EXPECT_FALSE(sign_in::is_login_page("not an address"));
}

TEST(SignInRules, TheFirstCookieNamedExactlyCarriesTheAccess) {
    using Cookies = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(sign_in::access_cookie({}), std::nullopt);
    EXPECT_EQ(sign_in::access_cookie(Cookies{{"cf_authorization", "a"}, {"CF_AUTHORIZATION", "b"}, {"other", "c"}}),
              std::nullopt);
    EXPECT_EQ(sign_in::access_cookie(
                  Cookies{{"session", "s"}, {"CF_Authorization", "first"}, {"CF_Authorization", "second"}}),
              "CF_Authorization=first");
    // The value goes on as stored: no quoting, no escaping.
    EXPECT_EQ(sign_in::access_cookie(Cookies{{"CF_Authorization", "\"a b\";=c"}}), "CF_Authorization=\"a b\";=c");
    EXPECT_EQ(sign_in::access_cookie(Cookies{{"CF_Authorization", ""}}), "CF_Authorization=");
}

}  // namespace
