/*
 * Converts between UTF-8 bytes and code points, and escapes or unescapes URL text with percent
 * signs. Decoding puts U+FFFD in place of malformed input, so it has no error path. Escaping asks
 * in_encode_set about one code point and spells it through utf8_append, so a non-ASCII character
 * becomes several escapes. percent_decode works on bytes and may yield malformed UTF-8, which a
 * round trip through utf8_decode and utf8_encode repairs.
 */
#include "url/text.hpp"

namespace url_text {

std::u32string utf8_decode(std::string_view bytes) {
    // Never more code points than bytes: written by index, cut to length at the end.
    std::u32string out(bytes.size(), U'\0');
    std::size_t length = 0;
    char32_t code_point = 0;
    int needed = 0, seen = 0;
    // These bound only the next continuation byte. Leads E0, ED, F0 and F4 narrow them to shut out
    // overlong forms, surrogates and values above U+10FFFF, and they widen again after one
    // accepted byte.
    unsigned lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte < 0x80) {
                out[length++] = byte;
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each
                // gives its own U+FFFD.
                out[length++] = 0xFFFD;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence so far is one error; the byte that broke it starts afresh.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out[length++] = 0xFFFD;
            // The unsigned index cannot wrap here: a pending sequence means at least one byte came
            // before. For E2 41 the result is U+FFFD, then "A".
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            out[length++] = code_point;
            code_point = 0;
            needed = seen = 0;
        }
    }
    // Input that ends inside a sequence gives one U+FFFD for the whole tail, however many of its
    // bytes had arrived.
    if (needed != 0) out[length++] = 0xFFFD;
    out.resize(length);
    return out;
}

void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) utf8_append(out, c);
    return out;
}

bool in_encode_set(char32_t c, EncodeSet set) {
    // DEL and everything non-ASCII are escaped whatever the set, so the switch decides only for
    // 0x20 to 0x7E.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::path:
            // "%" is absent from this set, so "%20" already in a path passes unchanged; the
            // component set includes it and would give "%2520".
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
        case EncodeSet::userinfo:
            return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
        case EncodeSet::component:
            return in_encode_set(c, EncodeSet::userinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
        case EncodeSet::form:
            // What stays unescaped in this widest set is ASCII letters, digits, "*", "-", "." and
            // "_".
            return in_encode_set(c, EncodeSet::component) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
    }
    return true;
}

void percent_encode_append(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(char(c));
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(4);  // within the small-string buffer: no allocation
    utf8_append(encoded, c);
    // U+00E9 is C3 A9 in UTF-8 and comes out as "%C3%A9".
    for (char byte : encoded) {
        auto b = static_cast<unsigned char>(byte);
        const char escape[3] = {'%', digits[b >> 4], digits[b & 0xF]};
        out.append(escape, 3);
    }
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must lie inside the input, so a trailing "%4" is copied as it stands.
        if (input[i] == '%' && i + 2 < input.size() && hex_value(static_cast<unsigned char>(input[i + 1])) >= 0 &&
            hex_value(static_cast<unsigned char>(input[i + 2])) >= 0) {
            out.push_back(char(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(input[i + 2]))));
            // Decoded output is not scanned again: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace url_text
