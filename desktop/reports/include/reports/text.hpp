#pragma once

// Small UTF-8 helpers shared by the reports code. Texts that leave the machine are
// counted and cut in characters (Unicode scalar values), never in bytes, so that no
// character is ever split.

#include <cstddef>
#include <string>
#include <string_view>

namespace reports::text {

// The bytes as UTF-8, each invalid sequence (its longest valid-looking start) replaced by
// one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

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

}  // namespace reports::text
