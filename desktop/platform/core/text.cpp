/*
 * Checks, repairs, measures, cuts and parses text held as UTF-8 bytes. Validation and repair share
 * one path: ASCII runs are skipped in bulk, and sequence_length judges each other sequence
 * strictly. The character helpers do no such checking and rely on their input being valid already,
 * so outside bytes should go through the repair first. Functions that return views point into the
 * caller's text, which must outlive them.
 */
#include "core/text.hpp"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `at`, or 0 when the bytes there are not one.
// On 0, `bad` is the length of the maximal subpart to replace with a single U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would pass U+10FFFF, so
    // these leads fall through to the invalid case, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range is narrowed for four leads: E0 and F0 exclude overlong forms, ED
        // excludes the surrogates U+D800 to U+DFFF, and F4 stops at U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= s.size()) {
            // The text ends inside the sequence: E2 82 at the end gives bad = 2, so both bytes
            // become one replacement.
            bad = k;
            return 0;
        }
        const unsigned char b = byte(at + k);
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            // The offending byte is not counted, since it may start a character of its own: for E2
            // 41, bad is 1 and the "A" survives.
            bad = k;
            return 0;
        }
    }
    return length;
}

// The end of the run of ASCII bytes starting at `at`, eight bytes at a time: pages are
// mostly ASCII, and this keeps checking them far cheaper than reading them.
std::size_t skip_ascii(std::string_view s, std::size_t at) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    while (at + 8 <= s.size()) {
        std::uint64_t word;
        // Copying through memcpy allows any alignment, and the mask test gives the same answer in
        // either byte order.
        std::memcpy(&word, s.data() + at, 8);
        // Some byte of these eight is not ASCII; the byte loop below finds which one.
        if (word & high_bits) break;
        at += 8;
    }
    while (at < s.size() && static_cast<unsigned char>(s[at]) < 0x80) ++at;
    return at;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Bytes from clean_from up to at are valid but not yet copied; they are appended in one piece
    // when an invalid sequence or the end is reached.
    std::size_t at = 0, clean_from = 0;
    while ((at = skip_ascii(bytes, at)) < bytes.size()) {
        std::size_t bad;
        const std::size_t length = sequence_length(bytes, at, bad);
        if (length != 0) {
            at += length;
            continue;
        }
        out.append(bytes.substr(clean_from, at - clean_from));
        out.append(replacement);
        at += bad;
        clean_from = at;
    }
    out.append(bytes.substr(clean_from));
    return out;
}

std::string valid_or_lossy_utf8(std::string bytes) {
    // Returning the by-value parameter moves it, so valid text keeps its buffer.
    if (valid_utf8(bytes)) return bytes;
    return lossy_utf8(bytes);
}

bool valid_utf8(std::string_view bytes) {
    std::size_t at = 0, bad;
    while ((at = skip_ascii(bytes, at)) < bytes.size()) {
        const std::size_t length = sequence_length(bytes, at, bad);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t decode(std::string_view s, std::size_t at, char32_t& c) {
    const auto byte = [&](std::size_t i) -> char32_t { return static_cast<unsigned char>(s[i]); };
    const char32_t lead = byte(at);
    // A lone last byte is returned as it stands, which keeps the reads below inside the text.
    if (lead < 0x80 || at + 1 >= s.size()) {
        c = lead;
        return 1;
    }
    if (lead < 0xE0) {
        // For C3 A9 this gives (3 << 6) | 0x29 = 0xE9, "é".
        c = ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
        return 2;
    }
    if (lead < 0xF0 && at + 2 < s.size()) {
        c = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        return 3;
    }
    if (at + 3 < s.size()) {
        c = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) |
            (byte(at + 3) & 0x3F);
        return 4;
    }
    // Too few bytes remain for the length the lead announces; advancing by one still lets a
    // caller's loop end.
    c = lead;
    return 1;
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t c;
        // The step back stops at a byte that is not a continuation byte, so decode sees the whole
        // character and multi-byte spaces such as U+3000 are trimmed too.
        decode(text, start, c);
        if (!is_white_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t c;
        const std::size_t length = decode(text, start, c);
        if (!is_white_space(c)) break;
        start += length;
    }
    return trim_end(text.substr(start));
}

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx; counting the other bytes counts one per
    // character.
    for (char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls just before character n + 1, so the continuation bytes of character n
            // are kept.
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::string_view last_chars(std::string_view text, std::size_t n) {
    // Without this case the loop would never match, as seen is at least 1 when compared, and the
    // whole text would be returned.
    if (n == 0) return text.substr(text.size());
    std::size_t seen = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80 && ++seen == n) return text.substr(i - 1);
    }
    return text;
}

bool parse_unsigned(std::string_view text, unsigned long long max, unsigned long long& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    unsigned long long result = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const unsigned digit = static_cast<unsigned>(ch - '0');
        // Tests before multiplying, so result cannot overflow: with max 255 and result 25, digit 5
        // passes as (255 - 5) / 10 = 25, while digit 6 fails as 249 / 10 = 24.
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    // Written only on success; a failed parse leaves the caller's value untouched.
    value = result;
    return true;
}

std::string_view trim_ascii_space(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return at the very end of the text stays: "a\r\nb\r" gives "a" and "b\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace text
