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

nlohmann::json load(const std::string& name) {
    std::ifstream file(data_dir + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// Entries whose expected result depends on IDNA data that libidn2 does not share with the
// URL Standard's UTS #46 processing, keyed by input, with the reason.
const std::map<std::string, std::string> known_url_differences = {};
const std::map<std::string, std::string> known_toascii_differences = {};

}  // namespace

TEST(UrlWpt, EveryUrlTestDataEntry) {
    auto tests = load("urltestdata.json");
    int passed = 0, checked = 0, known = 0;
    for (const auto& test : tests) {
        if (!test.is_object()) continue;
        ++checked;
        std::string input = test["input"];
        Result<Url> url = test["base"].is_null() ? Url::parse(input)
                                                 : Url::parse(input, test["base"].get<std::string>());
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
        ADD_FAILURE() << "input " << nlohmann::json(input).dump() << " base "
                      << test["base"].dump() << report;
    }
    std::cout << "urltestdata: " << passed << " of " << checked << " pass, " << known << " known differences\n";
    EXPECT_GT(checked, 500);
}

TEST(UrlWpt, EveryToAsciiEntry) {
    auto tests = load("toascii.json");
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
            EXPECT_FALSE(known_toascii_differences.count(input)) << "listed as a known difference but passes: " << input;
        } else if (known_toascii_differences.count(input)) {
            ++known;
        } else {
            ADD_FAILURE() << "input " << nlohmann::json(input).dump() << ": " << problem;
        }
    }
    std::cout << "toascii: " << passed << " of " << checked << " pass, " << known << " known differences\n";
    EXPECT_GT(checked, 40);
}
