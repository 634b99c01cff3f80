// The URL parser against the web-platform tests' URL data, plus origins and form-urlencoded.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "url/url.hpp"

namespace {

const std::string data_dir = std::string(ORVANE_SOURCE_DIR) + "/../shared/testdata/wpt-url";

// The data holds lone surrogates as JSON escapes. A string handed to the URL parser from
// script has those replaced by U+FFFD, so they are replaced here before the JSON reader,
// which rejects them, sees the text.
std::string replace_lone_surrogates(const std::string& text) {
    auto hex4 = [&](std::size_t at) -> long {
        if (at + 4 > text.size()) return -1;
        try {
            std::size_t used = 0;
            long value = std::stol(text.substr(at, 4), &used, 16);
            return used == 4 ? value : -1;
        } catch (...) {
            return -1;
        }
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        if (text[i + 1] != 'u') {
            out.append(text, i, 2);
            ++i;
            continue;
        }
        long unit = hex4(i + 2);
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 11 < text.size() && text.compare(i + 6, 2, "\\u") == 0) {
            long next = hex4(i + 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
                continue;
            }
        }
        out += (high || low) ? "\\ufffd" : text.substr(i, 6);
        i += 5;
    }
    return out;
}

// The array of tests, or a non-array when the file is missing or unreadable.
nlohmann::json load(const std::string& name) {
    std::ifstream file(data_dir + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
}

// Entries that fail only because of what libidn2 can do, keyed by input, with the reason.
// A listed entry that starts to pass fails the test, so the list stays true.
const std::map<std::string, std::string> known_url_differences = {};
const std::map<std::string, std::string> known_toascii_differences = {};

// Appends a CJK ideograph, a different one for each i below 20,000, as UTF-8.
void append_cjk(std::string& out, int i) {
    char32_t c = 0x4E00 + char32_t(i % 20000);
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
}

}  // namespace

TEST(UrlWpt, EveryUrlTestDataEntry) {
    auto tests = load("urltestdata.json");
    ASSERT_TRUE(tests.is_array()) << "cannot read " << data_dir << "/urltestdata.json";
    int passed = 0, checked = 0, known = 0;
    for (const auto& test : tests) {
        if (!test.is_object()) continue;
        ++checked;
        std::string input = test["input"];
        Result<Url> url =
            test["base"].is_null() ? Url::parse(input) : Url::parse(input, test["base"].get<std::string>());
        std::vector<std::string> mismatches;
        if (test.value("failure", false)) {
            if (url) mismatches.push_back("parsed as " + url->href() + " but should fail");
        } else if (!url) {
            mismatches.push_back("failed: " + url.error());
        } else {
            auto check = [&](const char* field, const std::string& actual) {
                if (test.contains(field) && test[field] != actual)
                    mismatches.push_back(std::string(field) + " is " + actual + ", expected " +
                                         test[field].get<std::string>());
            };
            check("href", url->href());
            check("origin", url->origin().serialize());
            check("protocol", url->protocol());
            check("username", std::string(url->username()));
            check("password", std::string(url->password()));
            check("host", url->host_and_port());
            check("hostname", url->hostname());
            check("port", url->port_text());
            check("pathname", url->pathname());
            check("search", url->search());
            check("hash", url->hash());
        }
        if (mismatches.empty()) {
            ++passed;
            EXPECT_FALSE(known_url_differences.count(input)) << "listed as a known difference but passes: " << input;
            continue;
        }
        if (known_url_differences.count(input)) {
            ++known;
            continue;
        }
        std::string report;
        for (const auto& m : mismatches) report += "\n  " + m;
        ADD_FAILURE() << "input " << nlohmann::json(input).dump() << " base " << test["base"].dump() << report;
    }
    std::cout << "urltestdata: " << passed << " of " << checked << " pass, " << known << " known differences\n";
    EXPECT_GT(checked, 500);
}

TEST(UrlWpt, EveryToAsciiEntry) {
    auto tests = load("toascii.json");
    ASSERT_TRUE(tests.is_array()) << "cannot read " << data_dir << "/toascii.json";
    int passed = 0, checked = 0, known = 0;
    for (const auto& test : tests) {
        if (!test.is_object()) continue;
        ++checked;
        std::string input = test["input"];
        auto url = Url::parse("https://" + input + "/x");
        std::string problem;
        if (test["output"].is_null()) {
            if (url) problem = "parsed with host " + url->hostname() + " but should fail";
        } else {
            std::string output = test["output"];
            if (!url)
                problem = "failed: " + url.error();
            else if (url->hostname() != output || url->host_and_port() != output || url->pathname() != "/x" ||
                     url->href() != "https://" + output + "/x")
                problem = "gave " + url->href() + ", expected host " + output;
        }
        if (problem.empty()) {
            ++passed;
            EXPECT_FALSE(known_toascii_differences.count(input))
                << "listed as a known difference but passes: " << input;
        } else if (known_toascii_differences.count(input)) {
            ++known;
        } else {
            ADD_FAILURE() << "input " << nlohmann::json(input).dump() << ": " << problem;
        }
    }
    std::cout << "toascii: " << passed << " of " << checked << " pass, " << known << " known differences\n";
    EXPECT_GT(checked, 40);
}

TEST(Url, PunycodeLabelsAreKeptOnlyWhenTheirUnicodeFormIsValid) {
    struct Case {
        const char* input;
        const char* host;  // nullptr: failure
    } cases[] = {
        {"https://XN--ZCA.example/", "xn--zca.example"},
        {"https://xn--n3h.example/", "xn--n3h.example"},  // a symbol UTS #46 allows
        {"https://xn--a---kp0a/", "xn--a---kp0a"},        // hyphens at 3 and 4 once decoded
        {"https://xn--abc-/", nullptr},                   // decodes to plain ASCII
        {"https://xn--/", nullptr},                       // decodes to nothing
        {"https://xn--ZCA-/", nullptr},                   // not what an encoder writes
        {"https://xn--mhb.xn--n3h/", nullptr},            // right-to-left domain, symbol label
        {"https://\xE2\x98\x83.example/", "xn--n3h.example"},
        {"https://a\xC3\xA9--b.example/", "xn--a--b-bpa.example"},  // hyphens kept, not a DNS rule here
        {"https://\xC3\xA9\xE2\x80\x8D/", nullptr},                 // joiner without a virama before it
        {"https://www.\xC3\x9Fppl\xF0\x9F\x92\xA9"
         "e.com/",
         "www.xn--pple-una39787e.com"},       // deviation and emoji
        {"https://\xC3\xA9&/", "xn--&-9fa"},  // ASCII symbols are allowed beside Unicode
        {"https://\xF0\x9F\x92\xA9-/", "xn----wb3s"},
        {"https://\xE2\x98\x83.\xD7\x90/", nullptr},  // symbol label in a right-to-left domain
        {"https://\xD7\x90\xD7\x91.com/", "xn--4dbc.com"},
        // Labels that map to Punycode ("\u02B8" maps to "y", fullwidth "x" to "x"): the
        // domain is right-to-left when the decoded label is, and letters after Syriac
        // break the bidi rule.
        {"https://Xn--pkkoopx\xCA\xB8\xCA\xB8-nvnBBfff/", nullptr},
        {"https://\xEF\xBD\x98n--4dbc.com/", "xn--4dbc.com"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        if (!c.host) {
            EXPECT_FALSE(url) << c.input << " gave " << (url ? url->href() : "");
            continue;
        }
        ASSERT_TRUE(url) << c.input << ": " << url.error();
        EXPECT_EQ(url->hostname(), c.host) << c.input;
    }
    // A label whose Punycode is longer than DNS allows, with uppercase and hyphens.
    std::string long_label;
    for (int i = 0; i < 30; ++i) long_label += "A\xC3\x89-";
    auto url = Url::parse("https://" + long_label + "/");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->hostname(),
              "xn--a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a-a--bifccccccccccccccccccccccccccccc");
    // Labels that need Punycode are refused past 1024 code points, as its cost is quadratic,
    // in either form: "\u00E9" and 1015 letters is 1016 code points and 1024 in Punycode,
    // one letter more passes the limit in Punycode only. Whatever parses reads back from
    // its serialization as itself.
    const std::string e_acute = "\xC3\xA9";
    const std::string longest = e_acute + std::string(1015, 'a');
    auto at_limit = Url::parse("https://" + longest + "/");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->hostname().size(), 1024u);
    auto again = Url::parse(at_limit->href());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->href(), at_limit->href());
    EXPECT_FALSE(Url::parse("https://" + longest + "a/"));
    std::string many_cjk;
    for (int i = 0; i < 1025; ++i) append_cjk(many_cjk, i);
    EXPECT_FALSE(Url::parse("https://" + many_cjk + "/"));
    const char nul_inside[] =
        "https://\xF0\x9F\x92\xA9"
        "a\0"
        "b/";  // NUL within a Unicode label
    EXPECT_FALSE(Url::parse(std::string_view(nul_inside, sizeof nul_inside - 1)));
}

TEST(Url, InvalidUtf8IsReplacedNotRejected) {
    // A lone continuation byte, a truncated sequence and an overlong form each become U+FFFD.
    auto url = Url::parse(
        "https://h/\x80"
        "a\xE2\x82?\xC0\xAF#\xFF");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), "https://h/%EF%BF%BDa%EF%BF%BD?%EF%BF%BD%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(Url::parse("https://\xFF/"));  // U+FFFD is not allowed in a domain
}

TEST(Url, ComponentsAndErrors) {
    auto base = Url::parse("https://user:pw@example.com:8443/dir/page?q=1#top");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->scheme(), "https");
    EXPECT_EQ(base->username(), "user");
    EXPECT_EQ(base->password(), "pw");
    EXPECT_EQ(base->host(), std::optional<std::string_view>("example.com"));
    EXPECT_EQ(base->port(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(base->path(), "/dir/page");
    EXPECT_EQ(base->query(), std::optional<std::string_view>("q=1"));
    EXPECT_EQ(base->fragment(), std::optional<std::string_view>("top"));

    auto relative = Url::parse("../other.swf?x#", *base);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->href(), "https://user:pw@example.com:8443/other.swf?x#");
    EXPECT_EQ(relative->fragment(), std::optional<std::string_view>(""));
    EXPECT_EQ(relative->hash(), "");

    // Host null, empty and present are three different things.
    EXPECT_EQ(Url::parse("mailto:a@b")->host(), std::nullopt);
    EXPECT_EQ(Url::parse("file:///tmp/x")->host(), std::optional<std::string_view>(""));
    EXPECT_TRUE(Url::parse("mailto:a@b")->has_opaque_path());
    // A path starting with an empty segment keeps "/." so the serialization reads back.
    EXPECT_EQ(Url::parse("web+demo:/.//not-a-host/")->href(), "web+demo:/.//not-a-host/");
    EXPECT_EQ(Url::parse("web+demo:/.//not-a-host/")->path(), "//not-a-host/");

    struct Failure {
        const char* input;
        const char* error;
    } failures[] = {
        {"page.html", "relative URL without a base"},
        {"https://exa mple.com/", "invalid host"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://h:65536/", "port out of range"},
        {"https://h:8a/", "invalid port"},
        {"https://u@/", "missing host"},
    };
    for (const auto& f : failures) {
        auto url = Url::parse(f.input);
        ASSERT_FALSE(url) << f.input;
        EXPECT_EQ(url.error(), f.error) << f.input;
    }
    EXPECT_EQ(Url::parse("x", "not a base").error(), "invalid base URL");
}

TEST(Url, OriginsSerializeAndCompareWithoutDefaultPorts) {
    struct Case {
        const char* input;
        const char* origin;
    } cases[] = {
        {"https://h:443/", "https://h"},
        {"https://h:8443/a", "https://h:8443"},
        {"http://H\xC3\x89.example:80/", "http://xn--h-bga.example"},
        {"ws://h:443/", "ws://h:443"},
        {"wss://[::1]:443/", "wss://[::1]"},
        {"ftp://h:21/", "ftp://h"},
        {"blob:https://h:443/uuid", "https://h"},
        {"blob:ftp://h/uuid", "null"},
        {"file:///etc/hosts", "null"},
        {"data:text/plain,x", "null"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->origin().serialize(), c.origin) << c.input;
    }
    EXPECT_EQ(Url::parse("https://h:443/a")->origin(), Url::parse("https://h/b?c")->origin());
    EXPECT_EQ(Origin::tuple("https", "h", 443), Origin::tuple("https", "h", std::nullopt));
    EXPECT_FALSE(Url::parse("https://h/")->origin() == Url::parse("http://h/")->origin());
    EXPECT_FALSE(Url::parse("https://h/")->origin() == Url::parse("https://h:8443/")->origin());
    EXPECT_FALSE(Url::parse("https://h/")->origin() == Url::parse("https://sub.h/")->origin());
    auto opaque = Url::parse("data:,x")->origin();
    EXPECT_FALSE(opaque == opaque);
}

TEST(Url, FormUrlencodedParse) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(form_urlencoded_parse(""), Pairs{});
    EXPECT_EQ(form_urlencoded_parse("a=1&&b=2&"), (Pairs{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(form_urlencoded_parse("a=b=c&flag&=v"), (Pairs{{"a", "b=c"}, {"flag", ""}, {"", "v"}}));
    EXPECT_EQ(form_urlencoded_parse("name=J+Doe%2B%26&x%3Dy=%zz%4"), (Pairs{{"name", "J Doe+&"}, {"x=y", "%zz%4"}}));
    EXPECT_EQ(form_urlencoded_parse("t=%E2%98%83&bad=%FF%C3"),
              (Pairs{{"t", "\xE2\x98\x83"}, {"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}));
}

TEST(Url, HrefReparsesToItselfForDeepAndHugeInputs) {
    std::string deep = "https://h/";
    for (int i = 0; i < 20000; ++i) deep += (i % 3 == 0) ? "%2e%2E/" : "a/";
    auto url = Url::parse(deep);
    ASSERT_TRUE(url);
    EXPECT_EQ(Url::parse(url->href())->href(), url->href());

    std::string huge = "https://h/?" + std::string(1 << 20, '\xE9');
    auto big = Url::parse(huge);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->query()->size(), std::size_t(9) << 20);  // each byte became %EF%BF%BD
}
