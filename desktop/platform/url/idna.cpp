// Domain to ASCII. libidn2 does the UTS #46 mapping, normalization and label checks; this
// file adds what URLs ask for on top of it: labels are handled one at a time so that no
// DNS length limit applies, and hyphens are allowed anywhere in a label.

#include <idn2.h>

#include <cstdlib>

#include "url/host.hpp"
#include "url/text.hpp"

namespace url_host {

using namespace url_text;

namespace {

bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

bool starts_with_ace_prefix(std::u32string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

bool is_ascii(std::u32string_view text) {
    for (char32_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// Code points that are a hyphen-minus once mapped.
bool maps_to_hyphen(char32_t c) { return c == '-' || c == 0xFE63 || c == 0xFF0D; }
// Code points that are a plus sign once mapped.
bool maps_to_plus(char32_t c) { return c == '+' || c == 0xFE62 || c == 0xFF0B || c == 0x207A || c == 0x208A; }

// Whether the label may read "xn--" once mapped; hyphens in such a label belong to the
// prefix and must not be swapped for anything.
bool might_map_to_ace_prefix(std::u32string_view label) {
    auto is = [](char32_t c, char lower) {
        char32_t upper = lower - 32;
        return c == char32_t(lower) || c == upper || c == 0xFF41 + char32_t(lower - 'a') ||
               c == 0xFF21 + char32_t(lower - 'a');
    };
    std::u32string first;
    for (char32_t c : label) {
        if (c == 0xAD) continue;  // ignored when mapped
        first.push_back(c);
        if (first.size() == 4) break;
    }
    return first.size() == 4 && is(first[0], 'x') && is(first[1], 'n') && maps_to_hyphen(first[2]) &&
           maps_to_hyphen(first[3]);
}

// Punycode decoding (RFC 3492) of what follows "xn--". Fails on anything that is not the
// output of an encoder: bad digits, overflow, code points past U+10FFFF or surrogates.
std::optional<std::u32string> punycode_decode(std::string_view input) {
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    constexpr std::uint32_t max = 0x7FFFFFFF;
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::u32string output;
    std::size_t delimiter = input.rfind('-');
    std::size_t in = 0;
    if (delimiter != std::string_view::npos) {
        for (std::size_t j = 0; j < delimiter; ++j) output.push_back(static_cast<unsigned char>(input[j]));
        in = delimiter + 1;
    }
    std::uint32_t n = 128, i = 0, bias = 72;
    while (in < input.size()) {
        std::uint32_t old_i = i, w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (in >= input.size()) return std::nullopt;
            char c = input[in++];
            std::uint32_t digit;
            if (c >= 'a' && c <= 'z')
                digit = std::uint32_t(c - 'a');
            else if (c >= 'A' && c <= 'Z')
                digit = std::uint32_t(c - 'A');
            else if (c >= '0' && c <= '9')
                digit = std::uint32_t(c - '0') + 26;
            else
                return std::nullopt;
            if (digit > (max - i) / w) return std::nullopt;
            i += digit * w;
            std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
            if (digit < t) break;
            if (w > max / (base - t)) return std::nullopt;
            w *= base - t;
        }
        std::uint32_t points = std::uint32_t(output.size()) + 1;
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > max - n) return std::nullopt;
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return std::nullopt;
        output.insert(output.begin() + i, char32_t(n));
        ++i;
    }
    return output;
}

// The four code points that transitional processing maps and non-transitional keeps.
bool is_deviation(char32_t c) { return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D; }

// Blocks whose code points are right-to-left or Arabic digits by default; a domain with
// none of them is never a bidi domain name, so the bidi rule does not apply to it.
bool in_right_to_left_block(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

int lookup(const std::string& label, int flags, std::string& result) {
    char* output = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), reinterpret_cast<uint8_t**>(&output),
                            flags | IDN2_NFC_INPUT);
    if (rc == IDN2_OK) result = output;
    std::free(output);
    return rc;
}

// UTS #46 non-transitional processing of one label given as Unicode (or as Punycode).
// The domain it came from is needed for the bidi question, which spans labels.
int process_label(std::u32string_view label, std::u32string_view domain, std::string& result, int extra_flags = 0) {
    std::string utf8 = utf8_encode(label);
    int rc = lookup(utf8, IDN2_NONTRANSITIONAL | extra_flags, result);
    if (rc != IDN2_DISALLOWED || starts_with_ace_prefix(label)) return rc;

    // libidn2 applies IDNA2008's DISALLOWED property on top of UTS #46, which rejects
    // symbols that UTS #46 accepts (U+2603, U+2020, emoji). Transitional processing still
    // maps and checks every code point against the UTS #46 table and checks leading marks,
    // but skips the IDNA2008 checks. Its answer is the non-transitional one when the label
    // has no deviation code points, hence no joiners to check either, and the domain has
    // no right-to-left code points, hence no bidi rule to apply.
    for (char32_t c : label)
        if (is_deviation(c)) return rc;
    for (char32_t c : domain)
        if (in_right_to_left_block(c)) return rc;
    return lookup(utf8, IDN2_TRANSITIONAL | extra_flags, result);
}

std::optional<std::string> label_to_ascii(std::u32string_view label, std::u32string_view domain);

// A label already in Punycode is kept as it is (lowercased) when its Unicode form is a
// valid label: processing that form must give back the same Punycode, which fails for
// code points that mapping would change, for text that is not in NFC, and for
// non-canonical encodings.
std::optional<std::string> ace_label_to_ascii(std::u32string_view label, std::u32string_view domain) {
    std::string lower;
    for (char32_t c : label) lower.push_back(char(ascii_lower(c)));
    auto decoded = punycode_decode(std::string_view(lower).substr(4));
    if (!decoded || is_ascii(*decoded) || starts_with_ace_prefix(*decoded)) return std::nullopt;
    auto again = label_to_ascii(*decoded, domain);
    if (!again || *again != lower) return std::nullopt;
    return lower;
}

std::optional<std::string> label_to_ascii(std::u32string_view label, std::u32string_view domain) {
    if (is_ascii(label) && starts_with_ace_prefix(label)) return ace_label_to_ascii(label, domain);
    std::string result;
    int rc = process_label(label, domain, result);
    if (rc == IDN2_OK) return result;
    if (rc != IDN2_2HYPHEN && rc != IDN2_HYPHEN_STARTEND) return std::nullopt;

    // libidn2 insists on the DNS rules for hyphens. A plus sign is also an ASCII code point
    // of the same bidirectional class that composes with nothing, so the label with its
    // hyphens swapped for plus signs passes every other check exactly as the original
    // does, and its Punycode differs only in those basic code points.
    // libidn2's check that its own output decodes again rejects the plus signs, so it is
    // turned off for this call; the label is Unicode, so nothing else depends on it.
    if (might_map_to_ace_prefix(label)) return std::nullopt;
    std::u32string swapped(label);
    for (char32_t& c : swapped) {
        if (maps_to_plus(c)) return std::nullopt;
        if (maps_to_hyphen(c)) c = '+';
    }
    if (process_label(swapped, domain, result, IDN2_NO_ALABEL_ROUNDTRIP) != IDN2_OK) return std::nullopt;
    for (char& c : result)
        if (c == '+') c = '-';
    return result;
}

// The domain with its Punycode labels decoded, to see which scripts it really holds.
std::u32string unicode_view(const std::u32string& domain) {
    std::u32string out;
    std::size_t start = 0;
    while (start <= domain.size()) {
        std::size_t stop = start;
        while (stop < domain.size() && !is_label_separator(domain[stop])) ++stop;
        std::u32string_view label(domain.data() + start, stop - start);
        std::optional<std::u32string> decoded;
        if (is_ascii(label) && starts_with_ace_prefix(label)) {
            std::string ascii;
            for (char32_t c : label.substr(4)) ascii.push_back(char(c));
            decoded = punycode_decode(ascii);
        }
        out += decoded ? std::u32string_view(*decoded) : label;
        out.push_back('.');
        start = stop + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
    std::u32string domain = utf8_decode(utf8_domain);
    std::u32string scan;
    std::string result;
    result.reserve(domain.size());
    std::size_t start = 0;
    bool first = true;
    while (start <= domain.size()) {
        std::size_t stop = start;
        while (stop < domain.size() && !is_label_separator(domain[stop])) ++stop;
        std::u32string_view label(domain.data() + start, stop - start);
        if (!first) result.push_back('.');
        first = false;
        if (is_ascii(label) && !starts_with_ace_prefix(label)) {
            for (char32_t c : label) result.push_back(char(ascii_lower(c)));
        } else {
            if (scan.empty()) scan = unicode_view(domain);
            auto ascii = label_to_ascii(label, scan);
            if (!ascii) return std::nullopt;
            result += *ascii;
        }
        start = stop + 1;
    }
    if (result.empty()) return std::nullopt;
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return result;
}

}  // namespace url_host
