/*
 * Turns the host text of a URL into its canonical serialized form, or an error. The entry point
 * tries a bracketed IPv6 literal first, then an opaque host, and otherwise decodes percent
 * escapes, maps the domain to ASCII and checks whether its last label is numeric. Addresses are
 * parsed to integers and written out again, so different spellings of one address end up as the
 * same string. The parsers report failure as an empty optional, which the entry point turns into
 * an error message. No state is kept between calls.
 */
#include "url/host.hpp"

#include <vector>

#include "url/text.hpp"

namespace url_host {

using namespace url_text;

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// A percent sign is refused here but not for opaque hosts: a domain has been percent-decoded by
// the time it is checked, so "%2541" arrives as "%41" and is rejected rather than decoded twice.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

namespace {

// The result holds at least one part, even for empty text, so callers may use back() unchecked. A
// trailing dot yields an empty last part. The parts are views into the argument, which must
// outlive them.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of a dotted address in decimal, octal ("0" prefix) or hex ("0x" prefix). Values
// past 2^32 are all as bad as each other, so they saturate instead of overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // A bare "0x" counts as zero. A lone "0" never loses its digit, since the octal prefix needs
    // at least two characters.
    if (input.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = hex_value(static_cast<unsigned char>(c));
        if (digit < 0 || unsigned(digit) >= radix) return std::nullopt;
        value = value * radix + unsigned(digit);
        // The loop goes on after saturating so that later bad digits are still caught; 2^32 * 16 +
        // 15 fits easily in 64 bits.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;
    }
    return value;
}

// Decides whether a domain must be an IPv4 address. One trailing dot is ignored.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view ascii) {
    auto parts = split_on_dots(ascii);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number fills all the bytes the earlier ones leave: with four parts it must be below
    // 2^8, with two below 2^24, with one below 2^32.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    // For "127.1" this adds 127 << 24 to 1, giving 0x7F000001, or 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::uint32_t(address);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end yields a sentinel, so the lookahead below needs no bounds checks.
    auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t(-1); };
    constexpr char32_t end = char32_t(-1);

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != end) {
        if (piece_index == 8) return std::nullopt;
        // The colon after a piece is consumed with that piece, so a colon here is the second of a
        // "::". It may occur once, and takes up one zero piece itself.
        if (at(pointer) == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + unsigned(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hex belong to a dotted IPv4 tail, so they are read again as
            // decimal. The tail fills two pieces, hence the limit of 6 on the index.
            pointer -= length;
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != end) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer))) return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    unsigned number = unsigned(at(pointer) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                // Two decimal numbers share a piece: 192.168 becomes 192 * 0x100 + 168 = 0xC0A8.
                address[piece_index] = std::uint16_t(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        } else if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == end) return std::nullopt;
        } else if (at(pointer) != end) {
            return std::nullopt;
        }
        address[piece_index] = std::uint16_t(value);
        ++piece_index;
    }
    // Pieces after the "::" were stored right behind it and now move to the end, last first. For
    // "1::2", compress is 2 and piece_index 3, so one swap exchanges address[2] with address[7].
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i != 0) out.push_back('.');
    }
    return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is the one written as "::".
    int compress = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // A preceding piece has already written its own colon, so one more completes the "::";
            // at the start both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned nibble = (address[i] >> shift) & 0xF;
            // Leading zeros are dropped but the last digit is kept, so 0x00A0 gives "a0" and 0
            // gives "0".
            if (leading && nibble == 0 && shift != 0) continue;
            leading = false;
            out.push_back(digits[nibble]);
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

Result<std::string> parse(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return Error{"invalid IPv6 address"};
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return Error{"invalid IPv6 address"};
        return serialize_ipv6(*address);
    }
    // Opaque hosts are never read as IPv4 and may be empty, whereas an empty domain is an error.
    if (is_opaque) {
        std::string out;
        for (char32_t c : input) {
            if (is_forbidden_host_code_point(c)) return Error{"invalid host"};
            percent_encode_append(out, c, EncodeSet::c0_control);
        }
        return out;
    }
    auto domain = percent_decode(utf8_encode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return Error{"invalid host"};
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return Error{"invalid IPv4 address"};
        return serialize_ipv4(*address);
    }
    return std::move(*ascii);
}

}  // namespace url_host
