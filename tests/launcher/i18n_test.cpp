// The launcher's translations: filling a translated pattern, finding the catalogues
// beside the program, and the real catalogues as the launcher binds them. Each test runs
// in a process of its own, so binding in one leaves the others English.

#include "launcher/core/i18n.hpp"
#include "launcher/page/page_script.hpp"
#include "launcher/page/web_languages.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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

TEST(I18n, FindsTheCataloguesWhereAnInstallationOrTheBuildTreePutsThem) {
    TempHome home;
    const auto root = home.root();
    namespace fs = std::filesystem;
    ::umask(022);  // the folders below are made writable by group or others only on purpose
    const auto make = [&](const fs::path& folder) {
        fs::create_directories(root / folder);
        return root / folder;
    };
    const auto usr_locale = make("usr/share/locale");
    make("usr/bin");
    const auto build_locale = make("build/share/locale");
    make("build/desktop/launcher/shell");
    make("build/demo/launcher");
    make("x/y/share/locale");
    make("x/y/z/w");
    make("open/share/locale");
    make("open/bin");
    fs::permissions(root / "open", fs::perms::others_write, fs::perm_options::add);
    make("loose/share/locale");
    make("loose/bin");
    fs::permissions(root / "loose/share/locale", fs::perms::group_write, fs::perm_options::add);
    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        {"usr/bin/program", usr_locale},                         // an installation, an AppImage
        {"build/desktop/launcher/shell/program", build_locale},  // the build tree
        {"build/demo/launcher/program", build_locale},           // the demo launcher
        {"x/y/z/w/program", std::nullopt},                       // never a folder further up
        {"x/y/z/bin/program", std::nullopt},                     // no share/locale beside its bin
        {"open/bin/program", std::nullopt},                      // a prefix others may write
        {"loose/bin/program", std::nullopt},                     // a catalogue folder the group may write
    };
    for (const auto& [program, folder] : cases) EXPECT_EQ(i18n::locale_folder_near(root / program), folder) << program;
}

// A catalogue as msgfmt writes it, from (original, translation) pairs in strcmp order.
std::string catalogue(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto word = [](std::string& out, std::uint32_t value) { out.append(reinterpret_cast<char*>(&value), 4); };
    const std::uint32_t count = std::uint32_t(entries.size());
    const std::uint32_t originals = 28, translations = originals + 8 * count;
    std::uint32_t offset = translations + 8 * count;
    std::string out, tables[2], strings;
    for (int side = 0; side < 2; ++side) {
        for (const auto& entry : entries) {
            const std::string& text = side == 0 ? entry.first : entry.second;
            word(tables[side], std::uint32_t(text.size()));
            word(tables[side], offset + std::uint32_t(strings.size()));
            strings += text;
            strings += '\0';
        }
    }
    for (std::uint32_t value : {0x950412deU, 0U, count, originals, translations, 0U, offset}) word(out, value);
    return out + tables[0] + tables[1] + strings;
}

TEST(I18n, ACatalogueThatIsNotUtf8StillGivesThePageItsTexts) {
    TempHome home;
    const auto folder = home.root() / "locale" / "xx" / "LC_MESSAGES";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "orvane-games-launcher.mo", std::ios::binary)
        << catalogue({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                      {"Game won't start", "Ne d\xe9marre pas"},
                      {"Send", "Envoy\xff\xfe"}});
    home.set("LC_ALL", "C.UTF-8");
    home.set("LANGUAGE", "xx");
    i18n::enable(home.root() / "locale");
    ASSERT_STREQ(i18n::tr("Send"), "Envoy\xff\xfe") << "gettext hands the bytes on unchecked";
    std::string texts, reasons;
    ASSERT_NO_THROW(texts = page_texts_json());
    ASSERT_NO_THROW(reasons = report_reasons_json());
    EXPECT_NE(texts.find("\"send\":\"Envoy\xef\xbf\xbd"), std::string::npos) << texts;
    EXPECT_NE(reasons.find("\"Ne d\xef\xbf\xbd"), std::string::npos) << reasons;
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
