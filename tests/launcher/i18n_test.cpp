// The launcher's translations: filling a translated pattern, finding the catalogues
// beside the program, and the real catalogues as the launcher binds them. Each test runs
// in a process of its own, so binding in one leaves the others English.

#include "launcher/core/i18n.hpp"
#include "launcher/page/web_languages.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "temp_home.hpp"

namespace {

TEST(I18n, FillsPatterns) {
    struct Case {
        const char* pattern;
        std::initializer_list<std::string_view> values;
        const char* filled;
    };
    const Case cases[] = {
        {"Couldn't reach %s: %s", {"games.example.com", "timed out"}, "Couldn't reach games.example.com: timed out"},
        {"%2$s, dann %1$s", {"eins", "zwei"}, "zwei, dann eins"},
        {"100%% of %s", {"it"}, "100% of it"},
        {"%s and %s", {"one"}, "one and "},  // a missing value is left out
        {"%d %x %", {"x"}, "%d %x %"},       // only string marks are filled
        {"%s", {"%1$s %s"}, "%1$s %s"},      // values are never read as patterns
        {"no marks", {"unused"}, "no marks"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::fill(c.pattern, c.values), c.filled) << c.pattern;
}

TEST(I18n, FindsTheCataloguesBesideTheProgram) {
    TempHome home;
    const auto root = home.root();
    std::filesystem::create_directories(root / "usr" / "bin");
    std::filesystem::create_directories(root / "usr" / "share" / "locale");
    std::filesystem::create_directories(root / "build" / "desktop" / "launcher" / "shell");
    std::filesystem::create_directories(root / "build" / "share" / "locale");
    EXPECT_EQ(i18n::locale_folder_near(root / "usr" / "bin" / "program"), root / "usr" / "share" / "locale");
    EXPECT_EQ(i18n::locale_folder_near(root / "build" / "desktop" / "launcher" / "shell" / "program"),
              root / "build" / "share" / "locale");
    std::filesystem::create_directories(root / "a" / "b" / "c" / "d" / "e" / "f");
    EXPECT_EQ(i18n::locale_folder_near(root / "a" / "b" / "c" / "d" / "e" / "f" / "program"), std::nullopt);
}

TEST(I18n, EnglishUntilEnabled) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "de", 1);
    // The tool and the tests never enable: the same text comes back, not a copy.
    const char* text = "Quit";
    EXPECT_EQ(i18n::tr(text), text);
    EXPECT_STREQ(i18n::tr_n("%s game", "%s games", 2), "%s games");
    EXPECT_STREQ(i18n::tr_c("menu", "Quit"), "Quit");
    EXPECT_EQ(i18n::language_tag(), "en");
}

TEST(I18n, TranslatesFromTheBuiltCatalogues) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "fr", 1);
    i18n::enable(std::filesystem::path(ORVANE_BINARY_DIR) / "share" / "locale");
    EXPECT_STREQ(i18n::tr("Quit"), "Quitter");
    EXPECT_EQ(i18n::fill(i18n::tr("Couldn't reach %s: %s"), {"games.example.com", "refused"}),
              "Impossible de joindre games.example.com\u00a0: refused");
    // A text the catalogue lacks stays English.
    EXPECT_STREQ(i18n::tr("Not in any catalogue"), "Not in any catalogue");
    EXPECT_STREQ(i18n::tr_n("%s game", "%s games", 1), "%s game");
    EXPECT_STREQ(i18n::tr_c("menu", "Not in any catalogue"), "Not in any catalogue");
    // The launcher's own pages say which language their texts are in.
    EXPECT_EQ(i18n::language_tag(), "fr");
}

TEST(I18n, LanguageTagFromACataloguesHeader) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Project-Id-Version: x\nLanguage: de\nMIME-Version: 1.0\n", "de"},
        {"Language: pt_BR\r\n", "pt-BR"},
        {"Language:   sr_RS@latin  \n", "sr-RS"},
        {"Language-Team: French\nLanguage: fr", "fr"},
        {"Language: \n", "en"},
        {"Language: \" onload=x\n", "en"},
        {"Language: _de\n", "en"},
        {"", "en"},
    };
    for (const auto& [header, tag] : cases) EXPECT_EQ(i18n::language_tag_of(header), tag) << header;
}

TEST(I18n, WebLanguagesFromLocaleNames) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {{"fr", "C.UTF-8", "C"}, {"fr"}},
        {{"pt_BR.UTF-8", "pt_BR", "pt.UTF-8", "pt", "C"}, {"pt-BR", "pt"}},
        {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr", "C"}, {"sr-RS", "sr"}},
        {{"C.UTF-8", "C", "POSIX"}, {}},
        {{"de_DE", "de", "en_GB", "de"}, {"de-DE", "de", "en-GB"}},
        {{"", "_x", "a b", "ja"}, {"ja"}},
    };
    for (const auto& c : cases) EXPECT_EQ(web_languages(c.names), c.tags) << c.names.front();
}

}  // namespace
