#pragma once

// Small text helpers shared by every layer: UTF-8 checks and lossy decoding, trimming,
// ASCII case, hex digits and line splitting. Texts that leave the machine are counted and
// cut in characters (Unicode scalar values), never in bytes, so that no character is ever
// split.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The bytes as UTF-8, each invalid sequence (its longest valid-looking start) replaced by
// one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The bytes themselves when they are valid UTF-8, else `lossy_utf8` of them: a page of
// megabytes that is already valid is checked once and never copied.
std::string valid_or_lossy_utf8(std::string bytes);

bool valid_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes the character at `at` of valid UTF-8 text and returns its byte length.
std::size_t decode(std::string_view text, std::size_t at, char32_t& c);

// The following expect valid UTF-8.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
std::size_t count_chars(std::string_view text);
std::string_view first_chars(std::string_view text, std::size_t n);
std::string_view last_chars(std::string_view text, std::size_t n);

// Strict unsigned decimal: an optional leading "+", then one or more digits only, and
// the value must fit the given width. Nothing else is allowed, not even white space.
bool parse_unsigned(std::string_view text, unsigned long long max, unsigned long long& value);

// ASCII white space (space, tab, line feed, form feed, carriage return, vertical tab)
// trimmed from both ends; other bytes are left as they are.
std::string_view trim_ascii_space(std::string_view text);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string ascii_lowercase(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// The value of a hex digit, or -1.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The lines of a text, without their line ends: "\n", or "\r\n" (a carriage return
// counts as part of the line end only right before a line feed). Empty text has no lines;
// a final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace text
