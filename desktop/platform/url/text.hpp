#pragma once

// Byte and code point helpers shared by the URL parser and the host parser.

#include <string>
#include <string_view>

namespace url_text {

// UTF-8 decoding with replacement: each maximal invalid subpart becomes one U+FFFD, so
// arbitrary bytes always decode.
std::u32string utf8_decode(std::string_view bytes);
void utf8_append(std::string& out, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);

// Percent-decoding of bytes: "%XY" with two hex digits becomes that byte, anything else stays.
std::string percent_decode(std::string_view input);

// The percent-encode sets, each a superset of the one before it except `special_query`
// (query plus "'") and `path` (query plus "?", "`", "{", "}").
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component, form };

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c as UTF-8, percent-encoding every byte when c is in the set.
void percent_encode_append(std::string& out, char32_t c, EncodeSet set);

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
inline bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

}  // namespace url_text
