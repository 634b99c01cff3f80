/*
 * Searches the text of a web page for Flash movies and returns them as one list without
 * duplicates. find_all runs two independent scans: TagScan walks the object, embed and param tags
 * that movie_tags picks out, and find_in_scripts looks at quoted strings. Both hand raw addresses
 * to movie_at, which resolves them to http or https URLs. Tag movies are listed before string
 * movies. A second stage then settles names, preferring the script title nearest to a quoted
 * occurrence of the address and finally cutting the words shared with the page title. Most helpers
 * return views or byte offsets into the text they were given, so that text must outlive their
 * results.
 */
#include "launcher/movies/embedded_movie.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace embedded_movie {
namespace {

constexpr std::size_t npos = std::string_view::npos;

using text::ascii_iequal;
using text::ascii_lower;
using text::ascii_lowercase;

// lower_suffix must be lower case. The size test comes first because the subtraction in substr
// would wrap for a text shorter than the suffix.
bool ends_with_ci(std::string_view text, std::string_view lower_suffix) {
    return text.size() >= lower_suffix.size() &&
           ascii_iequal(text.substr(text.size() - lower_suffix.size()), lower_suffix);
}

// The length in bytes of the Unicode White_Space character that starts at text[i], or 0.
// Matching whole encoded sequences keeps multi-byte characters from being split.
std::size_t whitespace_at(std::string_view text, std::size_t i) {
    // char may be signed, in which case a byte such as 0xE2 would compare as negative and pass the
    // ASCII test below. The caller must ensure that i is inside text.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    // A sequence cut off by the end of the text counts as no whitespace, so the reads of i + 1 and
    // i + 2 stay in bounds.
    const std::size_t left = text.size() - i;
    if (c == 0xC2) {
        if (left < 2) return 0;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    }
    if (c < 0xE1 || c > 0xE3 || left < 3) return 0;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (c == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
    if (c == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
    if (b1 == 0x80) {
        // U+2000..U+200A, U+2028, U+2029, U+202F
        return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
    }
    return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
}

// The length of the White_Space character that ends at text[end - 1], or 0.
std::size_t whitespace_before(std::string_view text, std::size_t end) {
    if (end == 0) return 0;
    // Each probe asks for exactly the length it stepped back. A space two bytes before end gives 1
    // rather than 2 and is rightly ignored, since it does not reach end. For the bytes C2 A0 the
    // first probe sees A0 alone and gives 0, and the second gives 2.
    if (whitespace_at(text, end - 1) == 1) return 1;
    if (end >= 2 && whitespace_at(text, end - 2) == 2) return 2;
    if (end >= 3 && whitespace_at(text, end - 3) == 3) return 3;
    return 0;
}

std::size_t skip_whitespace(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const std::size_t n = whitespace_at(text, i);
        if (n == 0) break;
        i += n;
    }
    return i;
}

std::string_view trim(std::string_view text) {
    const std::size_t begin = skip_whitespace(text, 0);
    std::size_t end = text.size();
    // For a text that is all whitespace begin already equals the size, so the loop does not run
    // and the result is empty.
    while (end > begin) {
        const std::size_t n = whitespace_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

// The words are views into text. Stepping byte by byte through a word cannot split a character,
// because UTF-8 continuation bytes (0x80 to 0xBF) never match in whitespace_at.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = skip_whitespace(text, 0);
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && whitespace_at(text, i) == 0) ++i;
        words.push_back(text.substr(start, i - start));
        i = skip_whitespace(text, i);
    }
    return words;
}

// Expects a code point of at most 0x10FFFF that is no surrogate, which append_reference checks
// before calling. For example 0xE9 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29
// gives A9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// An unsigned 32-bit number with an optional leading "+"; nothing on overflow, on any
// other character, or when there are no digits.
std::optional<std::uint32_t> parse_number(std::string_view digits, std::uint32_t radix) {
    // Just one sign is dropped, so "+65" is read as 65 while "++65" fails at the second plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = std::uint32_t(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = std::uint32_t(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = std::uint32_t(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        // The test after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit product cannot overflow however many digits follow.
        value = value * radix + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return std::uint32_t(value);
}

// Appends the replacement for the reference name (between "&" and ";"), or returns false
// when the name is not one the finder understands.
bool append_reference(std::string& out, std::string_view name) {
    // Named references are matched with case, so "LT" is refused. Nothing has been appended when
    // the result is false, which lets decode write the "&" itself and carry on.
    if (name == "lt") {
        out += '<';
    } else if (name == "gt") {
        out += '>';
    } else if (name == "amp") {
        out += '&';
    } else if (name == "quot") {
        out += '"';
    } else if (name == "apos") {
        out += '\'';
    } else if (!name.empty() && name.front() == '#') {
        std::string_view number = name.substr(1);
        std::uint32_t radix = 10;
        if (!number.empty() && (number.front() == 'x' || number.front() == 'X')) {
            number.remove_prefix(1);
            radix = 16;
        }
        const auto cp = parse_number(number, radix);
        // Surrogates and values above 0x10FFFF have no UTF-8 form. Zero passes, so "&#0;" puts a
        // NUL byte into the output.
        if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
        append_utf8(out, *cp);
    } else {
        return false;
    }
    return true;
}

// Duplicates resolve to the first one. A null result means the attribute is absent, while an
// attribute without a value gives a pointer to an empty string. The pointer refers into attributes
// and is valid while that list is unchanged.
const std::string* first_value(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::optional<std::string> optional_copy(const std::string* value) {
    if (!value) return std::nullopt;
    return *value;
}

// Whether text starts with the (lower-case) tag name followed by the end of the text,
// whitespace or "/": the tag scan only cares about three names, so it never needs to
// read the full name of any other tag.
bool tag_name_is(std::string_view text, std::string_view name) {
    // The check on the following character is what keeps "embedded" from being taken for "embed".
    if (text.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(text[i]) != name[i]) return false;
    }
    return text.size() == name.size() || text[name.size()] == '/' || whitespace_at(text, name.size()) > 0;
}

// Whether the bytes at p continue with needle, ASCII letters compared without case.
// needle is lower case.
bool matches_ci(const char* p, std::string_view needle) {
    // There is no bounds check here: the caller must know that needle.size() bytes are readable at
    // p.
    for (std::size_t k = 0; k < needle.size(); ++k) {
        if (ascii_lower(p[k]) != needle[k]) return false;
    }
    return true;
}

#if defined(__SSE2__)
// Sixteen positions at a time: the mask of positions i..i+15 whose byte is '<'.
__m128i lt_at(const char* p) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('<'));
}

// The bytes at p with ASCII letters folded to lower case by setting bit 5; other bytes may
// change too, so every hit found with it is confirmed byte by byte.
__m128i folded_at(const char* p) {
    return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(0x20));
}

__m128i equals(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
#endif

// The tag names the tag scan reads; no other tag changes its state.
constexpr std::string_view movie_tag_names[] = {"object", "embed", "param"};

// Whether the '<' at page[i] opens an object, embed or param tag (closing or not): the name
// must be followed by whitespace, '/' or the '>' that ends the tag text.
bool names_movie_tag(std::string_view page, std::size_t i) {
    std::size_t name = i + 1;
    if (name < page.size() && page[name] == '/') ++name;
    for (const std::string_view tag : movie_tag_names) {
        const std::size_t after = name + tag.size();
        // Requiring a byte after the name also makes the whole name readable for matches_ci. The
        // three names start with different letters, so once one matches, no other could, and the
        // answer can be given at once.
        if (after < page.size() && matches_ci(page.data() + name, tag)) {
            return page[after] == '>' || page[after] == '/' || whitespace_at(page, after) > 0;
        }
    }
    return false;
}

}  // namespace

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view needle) {
    // needle must not be empty, because its first byte is read below. Testing from first keeps the
    // subtraction from wrapping, and the second test does the same for last, the final position
    // where needle still fits.
    if (from > text.size() || text.size() - from < needle.size()) return npos;
    const std::size_t last = text.size() - needle.size();
    const char* p = text.data();
    std::size_t i = from;
#if defined(__SSE2__)
    if (needle.size() >= 3) {
        // Filter on the first three bytes, then confirm the rest.
        auto load = [&](std::size_t at, char c) {
            // Only letters are folded. A "<" or "/" in the needle is compared with the unchanged
            // byte, as setting bit 5 could turn other bytes into it.
            const bool letter = c >= 'a' && c <= 'z';
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return equals(letter ? _mm_or_si128(v, _mm_set1_epi8(0x20)) : v, c);
        };
        // The three loads start at i, i + 1 and i + 2 and read 16 bytes each, so they touch bytes
        // i to i + 17. Whatever is left at the end goes to the plain loop further down.
        for (; i + 18 <= text.size(); i += 16) {
            const __m128i hit =
                _mm_and_si128(_mm_and_si128(load(i, needle[0]), load(i + 1, needle[1])), load(i + 2, needle[2]));
            // Bit k stands for position i + k. Taking the lowest set bit and clearing it with mask
            // - 1 visits hits in rising order, so the first confirmed hit is the earliest match. A
            // mask of 0110 gives offsets 1 and then 2.
            for (auto mask = unsigned(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
                const std::size_t at = i + std::size_t(std::countr_zero(mask));
                // The filter can hit on the first three bytes of a needle that would run past the
                // end; the test against last stops matches_ci from reading there.
                if (at <= last && matches_ci(p + at, needle)) return at;
            }
        }
    }
#endif
    // memchr finds one exact byte, so it can jump ahead only when the first byte of needle has no
    // upper-case form. For a letter the loop tries every position.
    const bool letter = needle[0] >= 'a' && needle[0] <= 'z';
    for (; i <= last; ++i) {
        if (!letter) {
            // The length last + 1 - i limits the jump to positions where the whole needle fits.
            const void* found = std::memchr(p + i, needle[0], last + 1 - i);
            if (!found) return npos;
            i = std::size_t(static_cast<const char*>(found) - p);
        }
        if (matches_ci(p + i, needle)) return i;
    }
    return npos;
}

std::vector<std::pair<std::size_t, std::size_t>> movie_tags(std::string_view page) {
    // The full tag scan reads "<", then the first ">" after it, then the first "<" after
    // that, and so on. Every "<" that follows a ">" with no "<" between them is therefore a
    // tag start, as is the page's first "<". So instead of stepping through every tag,
    // this looks only at the "<" that name a movie tag and checks backwards whether each
    // starts a tag; each stretch of the page is searched a bounded number of times.
    std::vector<std::pair<std::size_t, std::size_t>> tags;
    const char* p = page.data();
    std::size_t previous = npos;  // the last candidate "<" looked at
    bool ended = false;
    auto consider = [&](std::size_t i) {
        if (ended || !names_movie_tag(page, i)) return;
        // Calls must come with rising i, since the lengths below are computed as i - lo. Starting
        // at the previous candidate instead of the page start is what bounds the repeated
        // searching.
        const std::size_t lo = previous == npos ? 0 : previous;
        bool starts_tag;
        // Only the last ">" before i matters: i starts a tag if no "<" lies between the two. With
        // no ">" since the previous candidate, that candidate's "<" is still waiting for its end,
        // so i lies inside it. In "a < b <embed src=x>" the "<" at 6 is no start, because the one
        // at 2 is still open.
        if (const void* gt = memrchr(p + lo, '>', i - lo)) {
            const std::size_t after = std::size_t(static_cast<const char*>(gt) - p) + 1;
            starts_tag = std::memchr(p + after, '<', i - after) == nullptr;
        } else {
            starts_tag = previous == npos && std::memchr(p, '<', i) == nullptr;
        }
        // Recorded even when this "<" starts no tag, because a later candidate may still be
        // searched from here: the answer depends only on the "<" and ">" characters in between.
        previous = i;
        if (!starts_tag) return;
        // The first ">" ends the tag even when it stands inside a quoted attribute value, as the
        // walk knows nothing of quotes.
        const void* close = std::memchr(p + i + 1, '>', page.size() - i - 1);
        if (!close) {
            ended = true;  // the scan stops at a tag that never closes
            return;
        }
        tags.emplace_back(i, std::size_t(static_cast<const char*>(close) - p));
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 18 <= page.size() && !ended; i += 16) {
        const __m128i second = folded_at(p + i + 1);
        const __m128i third = folded_at(p + i + 2);
        // A cheap filter on the two bytes after "<": "ob", "em" or "pa". A tag such as "<path>"
        // also passes it and is then turned away by names_movie_tag without touching previous.
        const __m128i opening = _mm_or_si128(_mm_or_si128(_mm_and_si128(equals(second, 'o'), equals(third, 'b')),
                                                          _mm_and_si128(equals(second, 'e'), equals(third, 'm'))),
                                             _mm_and_si128(equals(second, 'p'), equals(third, 'a')));
        // The slash is compared with the unfolded byte, since folding would also turn 0x0F into
        // "/". After the slash one letter is enough here, as names_movie_tag reads the whole name.
        const __m128i closing =
            _mm_and_si128(equals(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)), '/'),
                          _mm_or_si128(_mm_or_si128(equals(third, 'o'), equals(third, 'e')), equals(third, 'p')));
        const __m128i hit = _mm_and_si128(lt_at(p + i), _mm_or_si128(opening, closing));
        for (auto mask = unsigned(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            consider(i + std::size_t(std::countr_zero(mask)));
        }
    }
#endif
    // Continues where the block loop stopped, or covers the entire page when SSE2 is not
    // available. No position is offered twice, and the order stays rising across the switch.
    while (i < page.size() && !ended) {
        const void* lt = std::memchr(p + i, '<', page.size() - i);
        if (!lt) break;
        i = std::size_t(static_cast<const char*>(lt) - p);
        consider(i);
        ++i;
    }
    return tags;
}

namespace {

// The object whose tags are being read: its movie address, flashvars and name.
struct OpenObject {
    // Stays true after an embed has used up the address, so later params of the same object are
    // still read.
    bool inside = false;
    std::optional<std::string> address;
    std::optional<std::string> flashvars;
    std::optional<std::string> name;
};

class TagScan {
public:
    // Only a reference is kept, so page_address must outlive the scan.
    explicit TagScan(const Url& page_address) : page_address_(page_address) {}

    std::vector<EmbeddedMovie> run(std::string_view page) {
        for (const auto& [open, close] : movie_tags(page)) handle(page.substr(open + 1, close - open - 1));
        // Moves the result out, so a TagScan is good for one run.
        return std::move(movies_);
    }

private:
    void handle(std::string_view text) {
        bool closing = false;
        if (!text.empty() && text.front() == '/') {
            closing = true;
            text.remove_prefix(1);
        }
        if (text.empty()) return;
        // Only object tells opening from closing. "</param>" and "</embed>" go through the same
        // calls as their opening forms, but with no attributes param and embed return without
        // doing anything.
        if (tag_name_is(text, "param")) {
            if (object_.inside) param(attributes(text.substr(5)));
        } else if (tag_name_is(text, "embed")) {
            embed(attributes(text.substr(5)));
        } else if (tag_name_is(text, "object")) {
            if (closing) {
                close_object();
            } else {
                open_object(attributes(text.substr(6)));
            }
        }
    }

    void param(const Attributes& attrs) {
        const std::string* value = first_value(attrs, "value");
        const std::string* name = first_value(attrs, "name");
        if (!name) return;
        const std::string lower = ascii_lowercase(*name);
        if (lower == "src" || lower == "movie") {
            // Replaces whatever address is held, including one taken from the object's data
            // attribute, so the last such param wins. A param without a value attribute clears the
            // address.
            object_.address = optional_copy(value);
        } else if (lower == "flashvars") {
            object_.flashvars = optional_copy(value);
        }
    }

    void embed(const Attributes& attrs) {
        const std::string* src = first_value(attrs, "src");
        // Without src the embed is ignored entirely, and an address held by the surrounding object
        // stays there for close_object.
        if (!src) return;
        std::optional<std::string> embed_name = Tag::name_attribute(attrs);
        if (object_.inside && object_.address) {
            // When the surrounding object holds a movie address, that address wins and the embed's
            // own src and flashvars are not used. The embed only lends its name, and only if the
            // object has none.
            if (is_movie(*object_.address, std::nullopt)) {
                std::optional<std::string> name = object_.name ? std::move(object_.name) : std::move(embed_name);
                emit(*object_.address, std::move(object_.flashvars), std::move(name));
                // Clearing the address keeps close_object from reporting the same movie again at
                // the closing tag.
                object_.address.reset();
                object_.flashvars.reset();
                object_.name.reset();
                return;
            }
            object_.address.reset();
        }
        // A type attribute that is present decides alone, even when empty: "a.swf" with type
        // "text/html" is no movie. Only a missing type lets the file name decide.
        const std::string* type = first_value(attrs, "type");
        if (is_movie(*src, type ? std::optional<std::string_view>(*type) : std::nullopt)) {
            emit(*src, optional_copy(first_value(attrs, "flashvars")), std::move(embed_name));
        }
    }

    void open_object(const Attributes& attrs) {
        std::optional<std::string> address;
        if (const std::string* data = first_value(attrs, "data")) {
            const std::string* type = first_value(attrs, "type");
            if (is_movie(*data, type ? std::optional<std::string_view>(*type) : std::nullopt)) address = *data;
        }
        // Replaces every field at once, so nothing from an earlier object, closed or not, carries
        // over. flashvars start absent and can only come from a param.
        object_ = OpenObject{true, std::move(address), std::nullopt, Tag::name_attribute(attrs)};
    }

    void close_object() {
        // An address still held here was not used by an embed. For a stray closing tag there is no
        // address, so nothing is emitted.
        if (object_.address && is_movie(*object_.address, std::nullopt)) {
            emit(*object_.address, std::move(object_.flashvars), std::move(object_.name));
            object_.flashvars.reset();
            object_.name.reset();
        }
        object_.address.reset();
        object_.inside = false;
    }

    void emit(std::string_view address, std::optional<std::string> flashvars, std::optional<std::string> name) {
        if (auto movie = movie_at(address, std::move(flashvars), std::move(name), page_address_)) {
            movies_.push_back(std::move(*movie));
        }
    }

    const Url& page_address_;
    OpenObject object_;
    std::vector<EmbeddedMovie> movies_;
};

bool is_installer(const Url& url) {
    const std::string_view path = url.path();
    const std::size_t slash = path.rfind('/');
    // The whole last path segment must match, so "/js/expressInstall.swf" is an installer and
    // "/my-expressinstall.swf" is not. The query takes no part, as only the path is read.
    const std::string_view segment = slash == npos ? path : path.substr(slash + 1);
    return ascii_iequal(segment, "playerproductinstall.swf") || ascii_iequal(segment, "expressinstall.swf");
}

// A title element found inside a script range, with byte offsets.
struct ScriptTitle {
    std::string text;
    std::size_t position;  // of "<title"
};

// A script range that holds at least one title: titles[first, last) lie in it.
struct ScriptRange {
    // The range runs from the offset of "<script" up to, but not including, that of "</script", or
    // to the page's end when the script is not closed.
    std::size_t start;
    std::size_t end;
    std::size_t first;
    std::size_t last;
};

struct ScriptTitles {
    std::vector<ScriptTitle> titles;  // in page order
    std::vector<ScriptRange> ranges;  // in page order, disjoint
};

// Finds "<title" … ">" … "</title" (without case) within page[begin, end) and gives the
// offsets of "<title", ">" and "</title".
struct TitleElement {
    std::size_t open;
    std::size_t close_angle;
    std::size_t end_tag;
};

std::optional<TitleElement> find_title(std::string_view page, std::size_t begin, std::size_t end) {
    // Cutting only the end of the page keeps all offsets relative to the page, and all three parts
    // of the element must lie before end.
    const std::string_view range = page.substr(0, end);
    const std::size_t open = find_ci(range, begin, "<title");
    if (open == npos) return std::nullopt;
    const std::size_t angle = range.find('>', open);
    if (angle == npos) return std::nullopt;
    const std::size_t end_tag = find_ci(range, angle + 1, "</title");
    if (end_tag == npos) return std::nullopt;
    return TitleElement{open, angle, end_tag};
}

ScriptTitles find_script_titles(std::string_view page) {
    ScriptTitles found;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = find_ci(page, from, "<script");
        if (start == npos) break;
        std::size_t end = find_ci(page, start, "</script");
        if (end == npos) end = page.size();
        const std::size_t first = found.titles.size();
        std::size_t at = start;
        while (const auto element = find_title(page, at, end)) {
            std::string text =
                decode(trim(page.substr(element->close_angle + 1, element->end_tag - element->close_angle - 1)));
            if (!text.empty()) found.titles.push_back({std::move(text), element->open});
            // Resuming at "</title" cannot find the same element again, because the slash keeps it
            // from matching "<title".
            at = element->end_tag;
        }
        // Ranges without a usable title are left out, so nearest_title can count on at least one
        // title in each range it sees.
        if (found.titles.size() > first) found.ranges.push_back({start, end, first, found.titles.size()});
        if (end == page.size()) break;
        from = end;
    }
    return found;
}

// The title nearest to position p among the titles of the script range holding p, and its
// distance; on equal distances the earlier title wins.
std::optional<std::pair<std::size_t, std::size_t>> nearest_title(const ScriptTitles& scripts, std::size_t p) {
    // Ranges are sorted and disjoint, so the last one starting at or before p is the only one that
    // can hold it. The end must still be checked, as p may lie between two scripts.
    auto range = std::upper_bound(scripts.ranges.begin(), scripts.ranges.end(), p,
                                  [](std::size_t value, const ScriptRange& r) { return value < r.start; });
    if (range == scripts.ranges.begin()) return std::nullopt;
    --range;
    if (p >= range->end) return std::nullopt;
    const auto first = scripts.titles.begin() + std::ptrdiff_t(range->first);
    const auto last = scripts.titles.begin() + std::ptrdiff_t(range->last);
    // Titles are sorted by position, so the nearest is either the first one at or after p or the
    // one just before it. With titles at 100 and 160, p = 140 picks 160 (20 against 40), while p =
    // 130 is a tie at 30 and keeps 100.
    const auto after =
        std::lower_bound(first, last, p, [](const ScriptTitle& t, std::size_t value) { return t.position < value; });
    auto distance = [p](const ScriptTitle& t) { return t.position > p ? t.position - p : p - t.position; };
    std::optional<std::pair<std::size_t, std::size_t>> best;
    if (after != first) {
        const auto before = after - 1;
        best = {std::size_t(before - scripts.titles.begin()), distance(*before)};
    }
    if (after != last && (!best || distance(*after) < best->second)) {
        best = {std::size_t(after - scripts.titles.begin()), distance(*after)};
    }
    return best;
}

}  // namespace

std::optional<std::string> page_title(std::string_view page) {
    const auto element = find_title(page, 0, page.size());
    if (!element) return std::nullopt;
    // Trimming comes before decoding, so a space written as "&#32;" counts as text and is kept.
    std::string text = decode(trim(page.substr(element->close_angle + 1, element->end_tag - element->close_angle - 1)));
    if (text.empty()) return std::nullopt;
    return text;
}

bool is_movie(std::string_view address, std::optional<std::string_view> content_type) {
    if (content_type) {
        return ascii_iequal(*content_type, "application/x-shockwave-flash") ||
               ascii_iequal(*content_type, "application/futuresplash");
    }
    // npos is the largest size_t, so min picks the earlier marker that exists, or leaves the
    // address whole when there is none. "a/movie.swf?v=2#top" has its markers at 11 and 15 and is
    // cut to "a/movie.swf".
    address = address.substr(0, std::min(address.find('?'), address.find('#')));
    return ends_with_ci(address, ".swf") || ends_with_ci(address, ".spl");
}

std::string decode(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // Everything before copied has already been dealt with. As it moves past each replacement,
    // output is never decoded again: "&amp;lt;" becomes "&lt;" and not "<".
    std::size_t copied = 0;
    while (amp != npos) {
        out.append(text.substr(copied, amp - copied));
        // The ";" must lie among the 12 characters from the "&" on, so a name has at most 10.
        const std::size_t semicolon = text.substr(amp, 12).find(';');
        // An offset of 1 would be "&;", which has no name and stays as written.
        if (semicolon != npos && semicolon > 1 && append_reference(out, text.substr(amp + 1, semicolon - 1))) {
            copied = amp + semicolon + 1;
        } else {
            // Only the "&" itself is passed over, so a reference starting right after it is still
            // found: "&&lt;" becomes "&<".
            out += '&';
            copied = amp + 1;
        }
        amp = text.find('&', copied);
    }
    out.append(text.substr(copied));
    return out;
}

Attributes attributes(std::string_view text) {
    Attributes result;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (true) {
        while (i < size) {
            // Slashes between attributes are skipped like whitespace, which covers the "/" of a
            // self-closing tag.
            if (text[i] == '/') {
                ++i;
                continue;
            }
            const std::size_t n = whitespace_at(text, i);
            if (n == 0) break;
            i += n;
        }
        if (i >= size) break;
        const std::size_t name_start = i;
        while (i < size && text[i] != '/' && text[i] != '=' && whitespace_at(text, i) == 0) ++i;
        if (i == name_start) break;  // the text starts with "="
        std::string name = ascii_lowercase(text.substr(name_start, i - name_start));
        i = skip_whitespace(text, i);
        // Whitespace around "=" is allowed, so the decision waits until it has been skipped. In
        // "hidden src=a.swf" the next character is "s", so hidden is stored with an empty value
        // and reading goes on at src.
        if (i >= size || text[i] != '=') {
            result.emplace_back(std::move(name), std::string());
            continue;
        }
        i = skip_whitespace(text, i + 1);
        std::string_view value;
        if (i < size && (text[i] == '"' || text[i] == '\'')) {
            // The closing quote must be the same character as the opening one, so the other kind
            // may appear inside the value.
            const std::size_t close = text.find(text[i], i + 1);
            if (close == npos) {
                // An unclosed quote takes the rest of the tag as its value, which leaves no
                // further attributes to read.
                result.emplace_back(std::move(name), decode(text.substr(i + 1)));
                break;
            }
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // An unquoted value ends only at whitespace, so the slashes of an address such as
            // src=/games/a.swf stay in it.
            const std::size_t value_start = i;
            while (i < size && whitespace_at(text, i) == 0) ++i;
            value = text.substr(value_start, i - value_start);
        }
        result.emplace_back(std::move(name), decode(value));
    }
    return result;
}

std::optional<std::string> Tag::name_attribute(const Attributes& attributes) {
    // A name attribute that is blank after trimming does not end the search; the id attribute is
    // tried next.
    for (const std::string_view key : {"name", "id"}) {
        if (const std::string* value = first_value(attributes, key)) {
            const std::string_view trimmed = trim(*value);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return std::nullopt;
}

std::optional<EmbeddedMovie> movie_at(std::string_view address_text, std::optional<std::string> flashvars,
                                      std::optional<std::string> name, const Url& page_address) {
    Result<Url> url = Url::parse(address_text, page_address);
    // An address that cannot be parsed is dropped without a message, as is one with another scheme
    // such as "data:". Callers therefore need not check addresses beforehand.
    if (!url) return std::nullopt;
    const std::string_view scheme = url->scheme();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (flashvars && flashvars->empty()) flashvars.reset();
    return EmbeddedMovie{std::move(url).value(), std::move(flashvars), std::move(name)};
}

std::vector<ScriptCandidate> find_in_scripts(std::string_view page, const Url& page_address) {
    std::vector<ScriptCandidate> candidates;
    std::size_t first_of_second_pass = 0;
    // Each kind of quote is paired up in its own pass from the start of the page. An apostrophe in
    // running text shifts the pairs of the single-quote pass but leaves the double-quote pass
    // alone.
    for (const char quote : {'"', '\''}) {
        std::size_t from = 0;
        while (true) {
            const std::size_t open = page.find(quote, from);
            if (open == npos) break;
            const std::size_t close = page.find(quote, open + 1);
            if (close == npos) break;
            // Moves past the closing quote before any check can skip the string, so that quote is
            // not taken as the opening of the next one.
            from = close + 1;
            const std::string_view raw = page.substr(open + 1, close - open - 1);
            // Unescaping "\/" only removes a backslash before a slash, which can neither
            // create nor remove a movie file name, nor any of the rejected characters; so
            // the cheap checks run on the raw string and most strings cost one pass.
            if (!is_movie(raw, std::nullopt) || raw.find_first_of("<>\n ") != npos) continue;
            std::string unescaped;
            unescaped.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Drops just the backslash; the slash is copied on the next round, so
                // "games\/a.swf" becomes "games/a.swf". Other backslashes are kept.
                if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '/') continue;
                unescaped += raw[i];
            }
            if (auto movie = movie_at(decode(unescaped), std::nullopt, std::nullopt, page_address)) {
                candidates.push_back({open + 1, std::move(*movie)});
            }
        }
        // Marks where the double-quote results end, which is the boundary between the two sorted
        // runs merged below.
        if (quote == '"') first_of_second_pass = candidates.size();
    }
    // Each pass is already in page order; merging them gives page order overall.
    std::inplace_merge(candidates.begin(), candidates.begin() + std::ptrdiff_t(first_of_second_pass), candidates.end(),
                       [](const ScriptCandidate& a, const ScriptCandidate& b) { return a.position < b.position; });
    return candidates;
}

std::string without_shared_start(std::string_view name, std::optional<std::string_view> page_title) {
    const std::vector<std::string_view> words = split_words(name);
    std::size_t shared = 0;
    if (page_title) {
        const std::vector<std::string_view> title_words = split_words(*page_title);
        // For the name "Space Game - Level 2" and the title "Space Game | Play" two words are
        // shared, since "-" differs from "|". The separator step then skips "-" and leaves "Level
        // 2".
        while (shared < words.size() && shared < title_words.size() &&
               ascii_iequal(words[shared], title_words[shared])) {
            ++shared;
        }
    }
    // A word counts only if it consists entirely of separators, so "--" does and "-x" does not.
    // The steps of 3 and 2 are the UTF-8 lengths of the two dashes and the middle dot.
    auto is_separator = [](std::string_view word) {
        for (std::size_t i = 0; i < word.size();) {
            const std::string_view rest = word.substr(i);
            if (rest[0] == '-' || rest[0] == ':' || rest[0] == '|') {
                i += 1;
            } else if (rest.starts_with("\u2013") || rest.starts_with("\u2014")) {
                i += 3;
            } else if (rest.starts_with("\u00B7")) {
                i += 2;
            } else {
                return false;
            }
        }
        return true;
    };
    // Separators are skipped even when nothing is shared or there is no title, so "- Maze" becomes
    // "Maze".
    std::size_t first = shared;
    while (first < words.size() && is_separator(words[first])) ++first;
    // If every word was shared or a separator, the full name is kept. It is still rebuilt from its
    // words, so runs of whitespace become single spaces.
    if (first == words.size()) first = 0;
    std::string joined;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) joined += ' ';
        joined.append(words[i]);
    }
    return joined;
}

}  // namespace embedded_movie

std::vector<EmbeddedMovie> EmbeddedMovie::find_all(std::string_view page, const Url& page_address) {
    using namespace embedded_movie;

    // seen and positions below hold views of the serialized urls, taken from the elements of
    // candidates and tag_movies. Both lists must stay alive and unchanged while those containers
    // are in use.
    const std::vector<ScriptCandidate> candidates = find_in_scripts(page, page_address);
    std::vector<EmbeddedMovie> tag_movies = TagScan(page_address).run(page);

    std::vector<EmbeddedMovie> accepted;
    std::unordered_set<std::string_view> seen;
    auto consider = [&](const EmbeddedMovie& movie) {
        if (is_installer(movie.url)) return;
        // The first movie with a given url wins. The view comes from the source lists and not from
        // accepted, whose elements move when it grows.
        if (!seen.insert(movie.url.href()).second) return;
        accepted.push_back(movie);
    };
    // Tag movies go first because they can carry flashvars and a name, while script candidates
    // have neither. For an address found both ways, the richer entry is therefore the one kept.
    for (const EmbeddedMovie& movie : tag_movies) consider(movie);
    for (const ScriptCandidate& candidate : candidates) consider(candidate.movie);
    if (accepted.empty()) return accepted;

    const ScriptTitles scripts = find_script_titles(page);
    // The candidates of each movie, in position order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> positions;
    // Without script titles the map stays empty, and the lookup below simply leaves each name as
    // the tags gave it.
    if (!scripts.titles.empty()) {
        for (const ScriptCandidate& candidate : candidates) {
            positions[candidate.movie.url.href()].push_back(candidate.position);
        }
    }
    const std::optional<std::string> title = page_title(page);

    for (EmbeddedMovie& movie : accepted) {
        std::optional<std::pair<std::size_t, std::size_t>> chosen;
        // The lookup goes by url, so a movie found through a tag can also take its name from a
        // script that quotes the same address.
        if (const auto found = positions.find(movie.url.href()); found != positions.end()) {
            for (const std::size_t p : found->second) {
                const auto nearest = nearest_title(scripts, p);
                // nearest is empty for a position outside the scripts that have titles. The strict
                // comparison keeps the earlier position when two are equally close.
                if (nearest && (!chosen || nearest->second < chosen->second)) chosen = nearest;
            }
        }
        // A script title overrides the name from the tag's attributes. Shortening comes
        // afterwards, so it applies to a name from either source.
        if (chosen) movie.name = scripts.titles[chosen->first].text;
        if (movie.name) movie.name = without_shared_start(*movie.name, title);
    }
    return accepted;
}

std::vector<std::pair<std::string, std::string>> EmbeddedMovie::parameters() const {
    std::vector<std::pair<std::string, std::string>> pairs = form_urlencoded_parse(url.query().value_or(""));
    if (flashvars) {
        auto more = form_urlencoded_parse(*flashvars);
        // Repeated names are kept, with those from the url first: the query "x=1" and the
        // flashvars "x=2" give both pairs in that order.
        pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    std::erase_if(pairs, [](const auto& pair) { return pair.first.empty(); });
    return pairs;
}
