// The player's preferences file may hold any TOML the player (or a person) wrote. Setting
// one key must give exactly the document wanted: the old one with that key set. It is
// either the old text with only the key's value replaced (or one line added), every
// other byte as it was, or, when no such edit fits the document, the document written
// out afresh; never anything in between.

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "launcher/settings/preferences.hpp"

namespace {

std::optional<toml::table> parse(std::string_view text) {
    if (!text::valid_utf8(text)) return std::nullopt;
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// As the launcher writes a whole document: texts as basic strings.
std::string afresh(const toml::table& document) {
    std::ostringstream out;
    out << toml::toml_formatter(document,
                                toml::toml_formatter::default_flags & ~(toml::format_flags::allow_multi_line_strings |
                                                                      toml::format_flags::allow_literal_strings));
    std::string text = out.str();
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// How many bytes two texts share at their start, and at their end.
std::size_t common_prefix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}
std::size_t common_suffix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

// Whether `edited` is `text` with one span (the key's old value) replaced by `value`.
bool value_replaced(std::string_view text, std::string_view edited, std::string_view value) {
    if (edited.size() > text.size() + value.size()) return false;
    const std::size_t removed = text.size() + value.size() - edited.size();
    const std::size_t prefix = common_prefix(text, edited), suffix = common_suffix(text, edited);
    for (std::size_t from = 0; from <= prefix && from + removed <= text.size(); ++from) {
        // Before `from` the texts agree; after the value, `edited`'s rest must be `text`'s.
        if (edited.size() - from - value.size() <= suffix && edited.substr(from, value.size()) == value) return true;
    }
    return false;
}

// Whether `edited` is `text` with one line "KEY = VALUE" added (after a line end, when
// the text's last line had none).
bool line_added(std::string_view text, std::string_view edited, std::string_view value) {
    if (edited.size() <= text.size()) return false;
    const std::size_t added = edited.size() - text.size();
    const std::size_t prefix = common_prefix(text, edited), suffix = common_suffix(text, edited);
    const std::string lf = " = " + std::string(value) + "\n", crlf = " = " + std::string(value) + "\r\n";
    for (std::size_t at = 0; at <= prefix && at <= text.size(); ++at) {
        if (text.size() - at > suffix) continue;
        const std::string_view line = edited.substr(at, added);
        if (line.ends_with(lf) || line.ends_with(crlf)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string keys[] = {"frame_interpolation", "auto_scale", "a", "two words", "caf\xc3\xa9"};
    const std::string& key = keys[(data[0] >> 1) % std::size(keys)];
    const bool on = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto document = parse(text);
    const auto edited = preferences::with_boolean(text, key, on);
    if (!document) {
        if (edited) std::abort();
        return 0;
    }
    if (!edited) std::abort();

    toml::table expected = *document;
    expected.insert_or_assign(key, on);
    const auto reread = parse(*edited);
    if (!reread || *reread != expected) std::abort();
    if (*edited == afresh(expected)) return 0;
    // Edited in place: all but one span is the old text, byte for byte.
    const std::string_view value = on ? "true" : "false";
    if (!value_replaced(text, *edited, value) && !line_added(text, *edited, value)) std::abort();
    return 0;
}
