/*
 * Checks how movies are found in a page's HTML and given an address, flashvars and a name. The
 * building blocks come first, each with its own table: the movie test, character references,
 * attributes, names and titles. EmbeddedMovie::find_all is then run on short snippets, on fixture
 * pages and on huge malformed input. The local find_all turns its results into Found values, so a
 * case compares addresses, texts and order in one step. Many expectations describe what real pages
 * need rather than strict HTML, so a surprising row is usually a rule to keep.
 */
#include "launcher/movies/embedded_movie.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using embedded_movie::Attributes;
using testing::ElementsAre;
using testing::IsEmpty;

const char* const page_address = "https://games.example.com/g/index.html";

Url parse(const char* text) {
    Result<Url> url = Url::parse(text);
    EXPECT_TRUE(url.ok()) << text;
    return std::move(url).value();
}

// A movie as the tests write it: the serialized url and the two optional texts.
struct Found {
    std::string url;
    std::optional<std::string> flashvars;
    std::optional<std::string> name;
    // A missing text and an empty one are unequal here, so a case must say which of the two it
    // expects.
    friend bool operator==(const Found&, const Found&) = default;
    // GoogleTest finds this operator and uses it to print both sides of a failed comparison as
    // readable text.
    friend std::ostream& operator<<(std::ostream& out, const Found& f) {
        return out << "{" << f.url << ", " << f.flashvars.value_or("(none)") << ", " << f.name.value_or("(none)")
                   << "}";
    }
};

std::vector<Found> find_all(std::string_view page, const char* address = page_address) {
    std::vector<Found> found;
    for (const EmbeddedMovie& movie : EmbeddedMovie::find_all(page, parse(address))) {
        found.push_back({movie.url.href(), movie.flashvars, movie.name});
    }
    return found;
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(ORVANE_FIXTURES_DIR) + "/pages/" + name, std::ios::binary);
    // Without this check a missing fixture would look like an empty page, and the failure would
    // seem to lie in the search.
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr auto none = std::nullopt;

TEST(IsMovie, AddressOrContentType) {
    struct Case {
        const char* address;
        std::optional<std::string_view> type;
        bool expected;
    };
    // Without a type, the query and fragment are cut off before the ending is compared:
    // "a.swf?x=y.php" is a movie and "a.php?x=y.swf" is not. An empty type still counts as given,
    // so it refuses even game.swf. Letter case is ignored in both the ending and the type, but a
    // leading space or a charset parameter makes the type differ.
    const Case cases[] = {
        {"a.swf", none, true},
        {"GAME/A.SWF", none, true},
        {"intro.spl", none, true},
        {".swf", none, true},
        {"swf", none, false},
        {"", none, false},
        {"a.swfx", none, false},
        {"a.swf?x=y.php", none, true},
        {"a.php?x=y.swf", none, false},
        {"a.swf#frame", none, true},
        {"a.php#x.swf", none, false},
        // A given type decides alone, compared whole.
        {"game.php", "application/x-shockwave-flash", true},
        {"game.php", "Application/X-Shockwave-Flash", true},
        {"game", "application/futuresplash", true},
        {"game.swf", "text/html", false},
        {"game.swf", "", false},
        {"game", " application/x-shockwave-flash", false},
        {"game", "application/x-shockwave-flash; charset=x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(embedded_movie::is_movie(c.address, c.type), c.expected)
            << c.address << " / " << (c.type ? std::string(*c.type) : "(no type)");
    }
}

TEST(Decode, CharacterReferences) {
    // Numbers up to 1114111 (hex 10FFFF) are decoded, except the surrogates, and one plus sign may
    // precede the digits. In "&#000000065;" the name is "#" and nine digits, exactly 10
    // characters; one more zero makes 11 and the text stays. An "&" that starts no known reference
    // is kept and the search goes on right after it, so "&&amp;" gives "&&", and the "&lt;" after
    // "fish & chips;" is still decoded.
    const std::pair<std::string, std::string> cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#X41;", "A"},
        {"&#+65;", "A"},
        {"&#x+41;", "A"},
        {"&#65;&#66;", "AB"},
        {"x&#x1F600;y", "x\xF0\x9F\x98\x80y"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#xE000;", "\xEE\x80\x80"},
        {"&#0;", std::string(1, '\0')},
        {"&amp;lt;", "&lt;"},  // one pass only
        {"&&amp;", "&&"},
        // The name may be at most 10 characters: ";" among the 12 characters from "&".
        {"&#000000065;", "A"},
        {"&#0000000065;", "&#0000000065;"},
        // Left as written.
        {"&#xD800;", "&#xD800;"},
        {"&#xdfff;", "&#xdfff;"},
        {"&#1114112;", "&#1114112;"},
        {"&#;", "&#;"},
        {"&#+;", "&#+;"},
        {"&#x;", "&#x;"},
        {"&#x+;", "&#x+;"},
        {"&#++65;", "&#++65;"},
        {"&#-65;", "&#-65;"},
        {"&#6a;", "&#6a;"},
        {"&nbsp;", "&nbsp;"},
        {"&AMP;", "&AMP;"},
        {"&;", "&;"},
        {"a & b", "a & b"},
        {"&amp", "&amp"},
        {"&          ;", "&          ;"},
        {"fish & chips; &lt;", "fish & chips; <"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(embedded_movie::decode(text), expected) << text;
}

TEST(Attributes, ReadsNamesAndValues) {
    // Names are put in lower case and repeated ones are all kept, in order, so the caller decides
    // which counts. An unquoted value runs to the next whitespace, which is why "a.swf/" keeps its
    // slash and x"y'z its quotes. An unclosed quote takes the rest of the text. A "=" with no name
    // before it ends the reading: " a=1 =b c=2" gives a alone, and c is never reached.
    const std::pair<std::string, Attributes> cases[] = {
        {R"( src="a.swf" name='N' flag)", {{"src", "a.swf"}, {"name", "N"}, {"flag", ""}}},
        {" SRC=a.swf/ x=1", {{"src", "a.swf/"}, {"x", "1"}}},
        {R"( a = "1" b)", {{"a", "1"}, {"b", ""}}},
        {" a=", {{"a", ""}}},
        {"=x a=1", {}},
        {" a=1 =b c=2", {{"a", "1"}}},
        {R"( a="unclosed b=2)", {{"a", "unclosed b=2"}}},
        {R"( a=x"y'z b)", {{"a", "x\"y'z"}, {"b", ""}}},
        {"/a/b=1", {{"a", ""}, {"b", "1"}}},
        {R"( v="&lt;x&gt;" w=&amp;)", {{"v", "<x>"}, {"w", "&"}}},
        {R"( A="x" a="y")", {{"a", "x"}, {"a", "y"}}},
        // Unicode whitespace separates; other non-ASCII text stays in place.
        {" a=1\u00A0b=2", {{"a", "1"}, {"b", "2"}}},
        {" a\u3000=\u30001 c=x\u00E9y", {{"a", "1"}, {"c", "x\u00E9y"}}},
        {"", {}},
        {" / ", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(embedded_movie::attributes(text), expected) << text;
}

TEST(Tag, NameAttribute) {
    // A name wins over an id wherever it stands, unless it is blank once trimmed, and U+00A0
    // counts as blank. Only the first name attribute is looked at: an empty one followed by
    // "second" gives no name.
    const std::pair<Attributes, std::optional<std::string>> cases[] = {
        {{{"name", " N "}, {"id", "I"}}, "N"},
        {{{"id", "I"}, {"name", "N"}}, "N"},
        {{{"name", " \u00A0"}, {"id", " I "}}, "I"},
        {{{"name", ""}, {"name", "second"}}, none},
        {{{"id", "I"}}, "I"},
        {{}, none},
    };
    for (const auto& [attributes, expected] : cases) {
        EXPECT_EQ(embedded_movie::Tag::name_attribute(attributes), expected);
    }
}

TEST(PageTitle, FirstTitleElement) {
    // The opening tag is matched by its start alone, so "<titlefoo>" counts as a title. The text
    // is decoded and trimmed, and a title that is blank or never closed gives none, not empty
    // text.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", none},
        {"<title>A</title>", "A"},
        {"<TITLE> A &amp; B </TITLE>", "A & B"},
        {"<title> \t\n </title>", none},
        {"<title>\u00A0Hi\u3000</title>", "Hi"},
        {"<titlefoo>X</title>", "X"},
        {"<title lang='en'>A</title><title>B</title>", "A"},
        {"<title>unterminated", none},
        {"<title", none},
        {"</title><title>A</title>", "A"},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(embedded_movie::page_title(page), expected) << page;
}

TEST(WithoutSharedStart, DropsTheTitlesWords) {
    struct Case {
        const char* name;
        std::optional<std::string_view> title;
        const char* expected;
    };
    // Whole words are compared from the left until two differ, so "Orchard Days" loses only
    // "Orchard", and "Days:" survives because it isn't "Days". Separators at the new start are
    // dropped next, even when no word was shared, as "- Orchard" shows. If nothing but separators
    // would remain, the full name is kept, so "Orchard Run -" comes back whole. Runs of whitespace
    // become one space in either case.
    const Case cases[] = {
        {"Orchard Run \u2013 Level 2", "Orchard Run", "Level 2"},
        {"Orchard Run", "Orchard Run", "Orchard Run"},
        {"orchard  RUN\tLevel\u00A0 2", "Orchard Run", "Level 2"},
        {"Level 2", none, "Level 2"},
        {"  A   B ", none, "A B"},
        {"Orchard Run - : | \u00B7 \u2014 -:| Bonus", "Orchard Run", "Bonus"},
        {"Orchard Run -", "Orchard Run", "Orchard Run -"},
        {"Orchard Days", "Orchard Run", "Days"},
        {"Harbour Days: Chat", "Harbour Days", "Days: Chat"},
        {"Run", "Orchard Run", "Run"},
        {"Orchard Run Extra", "Orchard", "Run Extra"},
        {"- Orchard", "Orchard", "Orchard"},
        // Only ASCII letters compare without case.
        {"\u00D8rchard Run", "\u00F8rchard Run", "\u00D8rchard Run"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(embedded_movie::without_shared_start(c.name, c.title), c.expected) << c.name;
    }
}

// Quotes pair up from left to right whatever they were meant to enclose. In "a" b.swf" "c" the
// pairs hold a and a single space, b.swf falls between them, and nothing is found. A double quote
// within single quotes is part of the address and is written as %22.
TEST(FindAll, Cases) {
    const std::string base = "https://games.example.com/g/";
    struct Case {
        const char* page;
        std::vector<Found> expected;
    };
    // Movies from tags come first, in page order, then those seen only in quoted strings, and an
    // address found both ways is listed once. This explains rows that look contradictory: an embed
    // of type text/html is refused as a tag, yet src="game.swf" still yields the movie as a quoted
    // string, while src=game.swf yields nothing. Many rows leave out the quotes so that the tag
    // rules are tested alone.
    const Case cases[] = {
        {"", {}},
        // The object's movie is emitted at the embed; the embed's own quoted src follows
        // as a quoted-string candidate.
        {R"(<object name="Game"><param name="movie" value="a.swf"><embed src="b.swf"></object>)",
         {{base + "a.swf", none, "Game"}, {base + "b.swf", none, none}}},
        {R"(<object><param name="movie" value="a.swf"><embed src="b.swf" name="E"></object>)",
         {{base + "a.swf", none, "E"}, {base + "b.swf", none, none}}},
        // The type decides for an embed.
        {R"(<embed src="game.php" type="application/x-shockwave-flash">)", {{base + "game.php", none, none}}},
        {R"(<embed src=game.swf type="text/html">)", {}},
        {R"(<embed src="game.swf" type="text/html">)", {{base + "game.swf", none, none}}},
        {R"(<embed src=game.swf type="">)", {}},
        // An object's address needs a movie file name when it is emitted.
        {R"(<object data="x.php" type="application/x-shockwave-flash"></object>)", {}},
        {"<object><param name=movie value=a.swf>", {}},
        {"<embed src=game.swf>", {{base + "game.swf", none, none}}},
        {"<EMBED SRC=game.swf />", {{base + "game.swf", none, none}}},
        {"<embed\u00A0src=game.swf>", {{base + "game.swf", none, none}}},
        {"<embedx src=game.swf>", {}},
        {"< embed src=game.swf>", {}},
        {R"(<embed src="../a.swf?x=1&amp;y=2">)", {{"https://games.example.com/a.swf?x=1&y=2", none, none}}},
        {R"(<embed src="ftp://h/a.swf"><embed src="javascript:x.swf"><embed src="data:,x.swf">)", {}},
        {R"(<script>var m = "media\/game.swf";</script>)", {{base + "media/game.swf", none, none}}},
        {"x = \"a b.swf\"; y = \"a\nb.swf\"; z = '<a.swf'; w = 'a>.swf';", {}},
        {R"(a = "/x/expressInstall.swf"; b = 'PLAYERPRODUCTINSTALL.SWF'; <embed src="a/ExpressInstall.swf?v=1">)", {}},
        // A movie seen in quotes and in a tag keeps its tag position.
        {R"(<script>var x = "b.swf";</script><embed src=a.swf><embed src=b.swf>)",
         {{base + "a.swf", none, none}, {base + "b.swf", none, none}}},
        {R"(<script>"z.swf"</script><object data=a.swf></object>)",
         {{base + "a.swf", none, none}, {base + "z.swf", none, none}}},
        // Quotes pair strictly in sequence.
        {R"("a.swf)", {}},
        {R"("x" "a.swf" ")", {{base + "a.swf", none, none}}},
        {R"("a" b.swf" "c")", {}},
        {R"('a.swf"b.swf')", {{base + "a.swf%22b.swf", none, none}}},
        // A nested object discards the outer one; params count only inside an object.
        {"<object name=outer><param name=movie value=outer.swf><object name=inner></object></object>", {}},
        {"<param name=movie value=a.swf></object>", {}},
        {"<object data=a.swf name=N><param name=FlashVars value=\"x=1&amp;y=2\"></object>",
         {{base + "a.swf", "x=1&y=2", "N"}}},
        {"<object data=a.swf><param name=movie></object>", {}},
        {"<object><param name=src value=a.swf><param name=flashvars value=q=1><param name=flashvars></object>",
         {{base + "a.swf", none, none}}},
        // An object address without a movie file name gives way to the embed's own src.
        {"<object><param name=movie value=game.php><embed src=b.swf flashvars=k=v name=E></object>",
         {{base + "b.swf", "k=v", "E"}}},
        {"<object><param name=movie value=a.swf></object><embed src=b.swf>",
         {{base + "a.swf", none, none}, {base + "b.swf", none, none}}},
        // Tags are delimited by the first ">" after each "<": a movie tag inside another
        // tag's text is not a tag.
        {R"(<a title="<embed src=a.swf>">)", {}},
        {"<<embed src=a.swf>", {}},
        {"x><embed src=a.swf>", {{base + "a.swf", none, none}}},
        {"<p a=1>text<EMBED src=a.swf></embed><p><embed src=b.swf>",
         {{base + "a.swf", none, none}, {base + "b.swf", none, none}}},
        // A ">" inside a quoted value ends the tag there.
        {R"(<embed src=a.swf title="x>y" name=late>)", {{base + "a.swf", none, none}}},
        // Names from titles inside scripts: the nearest one, the earlier on a tie, and
        // only from the script that holds the quoted address.
        {"<title>Orchard Run</title><script>var t = '<title>Orchard Run \u2013 Level 2</title>'; "
         "load(\"lvl2.swf\");</script>",
         {{base + "lvl2.swf", none, "Level 2"}}},
        {R"(<script><title>A</title>"a.swf"1234567890<title>B</title></script>)", {{base + "a.swf", none, "B"}}},
        {R"(<script><title>A</title>"a.swf"12345678901<title>B</title></script>)", {{base + "a.swf", none, "A"}}},
        {R"(<script><title>Other</title></script><embed src=a.swf name=Tagged><script>"a.swf"</script>)",
         {{base + "a.swf", none, "Tagged"}}},
        {R"(<embed src=a.swf name=Tagged><script>"a.swf"<title> &lt;Scripted&gt; </title></script>)",
         {{base + "a.swf", none, "<Scripted>"}}},
        {R"(<script>"a.swf"<title>Unclosed script</title>)", {{base + "a.swf", none, "Unclosed script"}}},
    };
    // The two rows with digits fix how the nearest title is chosen. Counting from the first
    // character of the address to the "<" of each title, ten digits put title A 17 characters away
    // and B 16, so B wins. An eleventh digit makes it 17 for both, and the earlier one, A, is
    // taken.
    for (const Case& c : cases) EXPECT_EQ(find_all(c.page), c.expected) << c.page;
}

TEST(FindAll, FixturePages) {
    struct Case {
        const char* file;
        std::vector<Found> expected;
    };
    // On whole pages the rules act together, and the order of the movies is part of each
    // expectation. A movie without flashvars or a name must show none, not empty text.
    const Case cases[] = {
        {"swfobject.html", {{"https://games.example.com/g/media/orchard-run.swf?v=7", none, none}}},
        {"object_embed.html",
         {{"https://games.example.com/g/games/run.swf", "level=2&lang=en", "Level 2"},
          {"https://games.example.com/g/extras/credits.swf", none, "credits"}}},
        {"script_strings.html",
         {{"https://games.example.com/g/media/lanterns-small.swf", none, "Small Screen"},
          {"https://cdn.example.net/sky/lanterns.swf?build=41&mode=hd", none, "Big Screen"}}},
        {"companions.html",
         {{"https://games.example.com/movies/harbour-main.swf?lang=en", "save=cookie&music=on", "main"},
          {"https://games.example.com/movies/harbour-map.swf", none, none},
          {"https://games.example.com/movies/harbour-chat.swf", none, "Chat"},
          {"https://games.example.com/movies/harbour-sound.swf", none, none}}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_all(read_fixture(c.file)), c.expected) << c.file;
    EXPECT_EQ(embedded_movie::page_title(read_fixture("swfobject.html")), "Orchard Run & Friends");
    EXPECT_EQ(embedded_movie::page_title(read_fixture("companions.html")), "Harbour Days");
}

TEST(FindAll, RelativeToThePageAddress) {
    EXPECT_THAT(find_all(R"(<embed src="a.swf">)", "http://example.org/games/x/"),
                ElementsAre(Found{"http://example.org/games/x/a.swf", none, none}));
    // An address that starts with "//" takes its scheme from the page, so an http page gives an
    // http movie.
    EXPECT_THAT(find_all(R"(<embed src="//cdn.example.org/a.swf">)", "http://example.org/"),
                ElementsAre(Found{"http://cdn.example.org/a.swf", none, none}));
}

TEST(Parameters, QueryPairsThenFlashvars) {
    // The query's pairs come before those of the flashvars. A pair with an empty name is dropped,
    // as "=skip" and "=no" are, and so is the empty piece between two "&", but a bare "flag" stays
    // with an empty value. Splitting comes before decoding, so the "&" from "%26" lands in the
    // value of pct and doesn't start a new pair.
    auto movie = embedded_movie::movie_at("https://h/a.swf?x=1&y=%20two+words&=skip&&flag",
                                          "k=v&empty=&=no&plus=a+b&pct=%26", none, parse(page_address));
    ASSERT_TRUE(movie);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_THAT(movie->parameters(),
                ElementsAre(Pair{"x", "1"}, Pair{"y", " two words"}, Pair{"flag", ""}, Pair{"k", "v"},
                            Pair{"empty", ""}, Pair{"plus", "a b"}, Pair{"pct", "&"}));
    // Empty flashvars are stored as none, so later code has one form of "nothing" to handle.
    auto bare = embedded_movie::movie_at("a.swf", "", none, parse(page_address));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->flashvars, none);
    EXPECT_THAT(bare->parameters(), IsEmpty());
}

TEST(MovieAt, OnlyHttpAndHttps) {
    const Url base = parse(page_address);
    // The scheme is compared after parsing, which puts it in lower case, so "HTTP:" is accepted.
    // The file address parses but has the wrong scheme, while the one with a space in its host
    // doesn't parse at all.
    EXPECT_TRUE(embedded_movie::movie_at("HTTP://Example.ORG/a.swf", none, none, base));
    EXPECT_FALSE(embedded_movie::movie_at("file:///a.swf", none, none, base));
    EXPECT_FALSE(embedded_movie::movie_at("https://exa mple.org/a.swf", none, none, base));
    EXPECT_EQ(embedded_movie::movie_at("HTTP://Example.ORG/a.swf", none, none, base)->url.href(),
              "http://example.org/a.swf");
}

// Whatever a site serves must come back, and in linear time; the benchmark watches the
// speed, these only make sure each shape finishes and finds nothing it should not.
TEST(FindAll, HostilePages) {
    const std::size_t big = 4 * 1024 * 1024;
    // Most shapes open something and never finish it: a tag, a reference, a quote, a script or an
    // object. A reader that searched to the end of the page from every such start would need
    // quadratic time. The page with NUL bytes passes its length of 17 because the literal would
    // otherwise end after "<embed".
    const std::string pages[] = {
        std::string(1000000, '<'),
        "<" + std::string(big, 'a'),
        "<embed src=a.swf " + std::string(big, ' '),
        std::string(big, '&'),
        std::string(big / 8, '\0') + std::string("<embed\0src=a.swf>", 17),
        std::string(big, '"'),
        "\"" + std::string(big, 'x') + ".swf",
        std::string(1000000, '\'') + "<script>" + std::string(100000, '"'),
        [] {
            // Roughly 129,000 copies put as many titles and addresses into one script that never
            // closes. Comparing every address with every title would take billions of steps.
            std::string s;
            while (s.size() < 4000000) s += "<script><title>t</title>\"a.swf\"";
            return s;
        }(),
        [] {
            // No object is ever closed and each new one discards the one before, so no address
            // from these tags may come out.
            std::string s;
            while (s.size() < 4000000) s += "<object data=a.swf><param name=movie value=b.swf>";
            return s;
        }(),
    };
    for (const std::string& page : pages) {
        const auto found = EmbeddedMovie::find_all(page, parse(page_address));
        // The same few addresses repeat throughout these pages, so a longer list would mean that
        // duplicates are no longer merged or that unfinished tags are counted.
        EXPECT_LE(found.size(), 2u);
        (void)embedded_movie::page_title(page);
    }
    // No ";" follows any of these, so each "&" must be given up after a short look ahead and
    // copied as it is, leaving the size unchanged.
    EXPECT_EQ(embedded_movie::decode(std::string(big, '&')).size(), big);
    // Slashes only separate attributes, so a text made of nothing else gives an empty list.
    EXPECT_EQ(embedded_movie::attributes(std::string(big, '/')), Attributes{});
}

}  // namespace
