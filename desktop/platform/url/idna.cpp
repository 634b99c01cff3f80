// Domain to ASCII. libidn2 does the UTS #46 mapping, normalization and label checks; this
// file adds what URLs ask for on top of it. Labels are handled one at a time, so no DNS
// length limit applies; hyphens are allowed anywhere in a label; symbols that UTS #46
// accepts but IDNA2008 does not (U+2603, U+2020, emoji) are accepted; and a label that is
// Punycode already is checked through its Unicode form.

#include <idn2.h>

#include <cstdlib>
#include <vector>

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

bool starts_with_ace_prefix(std::string_view label) { return label.size() >= 4 && label.substr(0, 4) == "xn--"; }

bool is_ascii(std::u32string_view text) {
    for (char32_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// Code points that are a hyphen-minus once mapped.
bool maps_to_hyphen(char32_t c) { return c == '-' || c == 0xFE63 || c == 0xFF0D; }

// The four code points that transitional processing maps and non-transitional keeps.
bool is_deviation(char32_t c) { return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D; }

// Blocks whose code points are right-to-left or Arabic digits, apart from a few marks and
// U+FEFF. A domain with none of them is not a bidi domain name, so no bidi rule applies
// to it and the bidirectional class of a code point in it does not matter.
bool in_right_to_left_block(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool has_right_to_left(std::u32string_view text) {
    for (char32_t c : text)
        if (in_right_to_left_block(c)) return true;
    return false;
}

// Punycode's parameters and bias adaptation (RFC 3492), shared by decoding and encoding.
constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
constexpr std::uint32_t max = 0x7FFFFFFF;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
}

// Punycode decoding (RFC 3492) of what follows "xn--". Fails on anything that is not the
// output of an encoder: bad digits, overflow, code points past U+10FFFF or surrogates.
std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    std::size_t delimiter = input.rfind('-');
    std::size_t in = 0;
    // A delimiter with nothing before it is not one: it is read as a (bad) digit.
    if (delimiter != std::string_view::npos && delimiter > 0) {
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

// Punycode encoding (RFC 3492), without the "xn--".
std::optional<std::string> punycode_encode(std::u32string_view input) {
    auto digit = [](std::uint32_t d) { return char(d < 26 ? 'a' + d : '0' + (d - 26)); };
    std::string output;
    for (char32_t c : input)
        if (c < 0x80) output.push_back(char(c));
    std::uint32_t basic = std::uint32_t(output.size()), handled = basic;
    if (basic > 0) output.push_back('-');
    std::uint32_t n = 128, delta = 0, bias = 72;
    while (handled < input.size()) {
        std::uint32_t m = max;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        if (m - n > (max - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
                if (q < t) break;
                output.push_back(digit(t + (q - t) % (base - t)));
                q = (q - t) / (base - t);
            }
            output.push_back(digit(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

// libidn2's lookup of one Unicode label, non-transitional unless asked otherwise. Its check
// that its own output decodes again is off: its decoder refuses ASCII symbols such as
// "&" and "+", which URLs allow, and every result that is Punycode is checked here anyway.
int lookup(std::u32string_view label, int flags, std::string& result) {
    std::string utf8 = utf8_encode(label);
    char* output = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), reinterpret_cast<uint8_t**>(&output),
                            flags | IDN2_NFC_INPUT | IDN2_NO_ALABEL_ROUNDTRIP);
    if (rc == IDN2_OK) result = output;
    std::free(output);
    return rc;
}

// The Unicode form of a lookup result.
std::optional<std::u32string> unicode_form(const std::string& ascii) {
    if (!starts_with_ace_prefix(std::string_view(ascii))) return std::u32string(ascii.begin(), ascii.end());
    return punycode_decode(std::string_view(ascii).substr(4));
}

// libidn2 applies IDNA2008's DISALLOWED property on top of UTS #46, which rejects symbols
// that UTS #46 accepts. Each such symbol (a code point that libidn2 refuses as DISALLOWED
// but accepts under transitional processing, which checks the UTS #46 table but skips the
// IDNA2008 checks) is swapped for a CJK ideograph, which is valid in both, composes with
// nothing and is no mark; libidn2 then checks the label as usual, and the symbols, as
// mapped, are put back into its result. Only for domains without right-to-left text, where
// the bidirectional class of the stand-in does not matter.
int accept_symbols(std::u32string_view label, std::string& result) {
    std::string unused;
    if (int rc = lookup(label, IDN2_TRANSITIONAL, unused); rc != IDN2_OK) return rc;
    constexpr char32_t probe_base = 0x4E00;
    char32_t stand_in = 0;
    for (char32_t candidate : {U'\u4E00', U'\u4E8C', U'\u4E09'}) {
        if (label.find(candidate) == std::u32string_view::npos) {
            stand_in = candidate;
            break;
        }
    }
    if (stand_in == 0) return IDN2_DISALLOWED;
    std::u32string swapped(label);
    std::vector<std::u32string> symbols;
    for (char32_t& c : swapped) {
        if (c < 0x80 || is_deviation(c)) continue;
        const char32_t probe[] = {probe_base, c};
        std::string mapped;
        if (lookup(std::u32string_view(probe, 2), IDN2_NONTRANSITIONAL, mapped) != IDN2_DISALLOWED) continue;
        if (lookup(std::u32string_view(probe, 2), IDN2_TRANSITIONAL, mapped) != IDN2_OK) return IDN2_DISALLOWED;
        auto form = unicode_form(mapped);
        if (!form || form->empty() || form->front() != probe_base) return IDN2_DISALLOWED;
        symbols.push_back(form->substr(1));
        c = stand_in;
    }
    if (symbols.empty()) return IDN2_DISALLOWED;
    if (int rc = lookup(swapped, IDN2_NONTRANSITIONAL, result); rc != IDN2_OK) return rc;
    auto form = unicode_form(result);
    if (!form) return IDN2_DISALLOWED;
    std::u32string restored;
    std::size_t next = 0;
    for (char32_t c : *form) {
        if (c != stand_in) {
            restored.push_back(c);
            continue;
        }
        if (next == symbols.size()) return IDN2_DISALLOWED;
        restored += symbols[next++];
    }
    if (next != symbols.size()) return IDN2_DISALLOWED;
    if (is_ascii(restored)) {
        result.assign(restored.begin(), restored.end());
        return IDN2_OK;
    }
    auto encoded = punycode_encode(restored);
    if (!encoded) return IDN2_DISALLOWED;
    result = "xn--" + *encoded;
    return IDN2_OK;
}

int process_label(std::u32string_view label, bool right_to_left_domain, std::string& result) {
    int rc = lookup(label, IDN2_NONTRANSITIONAL, result);
    if (rc == IDN2_DISALLOWED && !right_to_left_domain) rc = accept_symbols(label, result);
    return rc;
}

bool is_size_error(int rc) {
    return rc == IDN2_PUNYCODE_BIG_OUTPUT || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN;
}

std::optional<std::string> long_label_to_ascii(std::u32string_view label);

// A Unicode label: libidn2's processing, without its insistence on the DNS rules for
// hyphens. The label is processed with its hyphens swapped for another ASCII code point
// that composes with nothing; the Punycode then differs only in those basic code points.
// A plus sign has the hyphen's bidirectional class and serves in any domain; in a domain
// without right-to-left text any such code point does. The count of stand-ins in the
// result must match, or some other code point mapped to the stand-in.
std::optional<std::string> unicode_label_to_ascii(std::u32string_view label, bool right_to_left_domain,
                                                  bool whole = true) {
    std::string result;
    int rc = process_label(label, right_to_left_domain, result);
    if (rc == IDN2_OK) return result;
    if (is_size_error(rc) && whole && !right_to_left_domain) return long_label_to_ascii(label);
    if (rc != IDN2_2HYPHEN && rc != IDN2_HYPHEN_STARTEND) return std::nullopt;
    for (char stand_in : {'+', '_', '~', '!', '*', '$', '&'}) {
        if (stand_in != '+' && right_to_left_domain) break;
        std::u32string swapped(label);
        std::size_t swaps = 0;
        for (char32_t& c : swapped) {
            if (!maps_to_hyphen(c)) continue;
            c = char32_t(stand_in);
            ++swaps;
        }
        rc = process_label(swapped, right_to_left_domain, result);
        if (is_size_error(rc) && whole && !right_to_left_domain) return long_label_to_ascii(label);
        if (rc != IDN2_OK) continue;
        std::size_t found = 0;
        for (char c : result) found += c == stand_in;
        if (found != swaps) continue;
        for (char& c : result)
            if (c == stand_in) c = '-';
        return result;
    }
    return std::nullopt;
}

// Code points that NFC never composes with what precedes them and that are no joiner:
// ASCII, and blocks of symbols, CJK ideographs, Hangul syllables and emoji, none of which
// holds a mark or the second half of a composition.
bool is_piece_start(char32_t c) {
    return c < 0x80 || (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x1F000 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

// libidn2 works in DNS-sized buffers and gives up on a label whose Punycode passes 63
// octets; URLs have no such limit. Such a label is mapped in pieces and encoded here.
// A piece ends before a code point that starts afresh for NFC and for the joiner rules,
// so the pieces map as the whole would; only the first piece can start with a mark.
// Only for domains without right-to-left text, as the bidi rule needs the whole label.
std::optional<std::string> long_label_to_ascii(std::u32string_view label) {
    constexpr std::size_t piece_length = 8, longest_piece = 24;
    std::u32string mapped;
    std::size_t start = 0;
    while (start < label.size()) {
        std::size_t stop = start + 1;
        while (stop < label.size() && (stop - start < piece_length || !is_piece_start(label[stop]))) ++stop;
        if (stop - start > longest_piece) return std::nullopt;
        std::u32string_view piece = label.substr(start, stop - start);
        if (is_ascii(piece)) {
            for (char32_t c : piece) mapped.push_back(ascii_lower(c));
        } else {
            auto ascii = unicode_label_to_ascii(piece, false, false);
            if (!ascii) return std::nullopt;
            auto form = unicode_form(*ascii);
            if (!form) return std::nullopt;
            mapped += *form;
        }
        start = stop;
    }
    if (is_ascii(mapped)) return std::string(mapped.begin(), mapped.end());
    if (starts_with_ace_prefix(std::u32string_view(mapped))) return std::nullopt;
    auto encoded = punycode_encode(mapped);
    if (!encoded) return std::nullopt;
    return "xn--" + *encoded;
}

std::optional<std::string> label_to_ascii(std::u32string_view label, bool right_to_left_domain, bool verify);

// A label already in Punycode is kept as it is (lowercased) when its Unicode form is a
// valid label: processing that form must give back the same Punycode, which fails for
// code points that mapping would change, for text that is not in NFC, and for
// non-canonical encodings.
std::optional<std::string> ace_label_to_ascii(std::string_view label, bool right_to_left_domain) {
    std::string lower;
    for (char c : label) lower.push_back(char(ascii_lower(static_cast<unsigned char>(c))));
    auto decoded = punycode_decode(std::string_view(lower).substr(4));
    if (!decoded || is_ascii(*decoded) || starts_with_ace_prefix(std::u32string_view(*decoded))) return std::nullopt;
    auto again = label_to_ascii(*decoded, right_to_left_domain, false);
    if (!again || *again != lower) return std::nullopt;
    return lower;
}

// One label that is not plain ASCII, or that claims to be Punycode already. A Punycode
// result is checked like Punycode input: libidn2 copies a label that maps to an ASCII
// "xn--" label without looking into it, and the hyphen and symbol handling above must not
// let through a label that reads "xn--" once mapped.
// Punycode costs time in the square of a label's length, so a label that needs it is
// refused past this length: far beyond any name a resolver takes (63 octets), short
// enough that a hostile address cannot stall the parser. The limit holds for the label's
// Punycode form too, which is the longer one: an address read back from its own
// serialization meets the limit in that form, and must parse as it did the first time.
constexpr std::size_t longest_label_needing_punycode = 1024;

std::optional<std::string> label_to_ascii(std::u32string_view label, bool right_to_left_domain, bool verify) {
    if (label.size() > longest_label_needing_punycode) return std::nullopt;
    if (is_ascii(label) && starts_with_ace_prefix(label)) {
        std::string ascii(label.begin(), label.end());
        return ace_label_to_ascii(ascii, right_to_left_domain);
    }
    auto result = unicode_label_to_ascii(label, right_to_left_domain);
    if (result && result->size() > longest_label_needing_punycode) return std::nullopt;
    if (result && verify && starts_with_ace_prefix(std::string_view(*result)) &&
        !ace_label_to_ascii(*result, right_to_left_domain))
        return std::nullopt;
    return result;
}

// Whether the domain, with its Punycode labels decoded, holds right-to-left text.
bool is_right_to_left_domain(const std::u32string& domain) {
    std::size_t start = 0;
    while (start <= domain.size()) {
        std::size_t stop = start;
        while (stop < domain.size() && !is_label_separator(domain[stop])) ++stop;
        std::u32string_view label(domain.data() + start, stop - start);
        if (has_right_to_left(label)) return true;
        if (is_ascii(label) && starts_with_ace_prefix(label)) {
            std::string ascii;
            for (char32_t c : label.substr(4)) ascii.push_back(char(ascii_lower(c)));
            auto decoded = punycode_decode(ascii);
            if (decoded && has_right_to_left(*decoded)) return true;
        }
        start = stop + 1;
    }
    return false;
}

// The labels of a domain to ASCII. Whether the domain holds right-to-left text is worked
// out from the domain as given the first time a label needs it, unless already known.
std::optional<std::string> labels_to_ascii(const std::u32string& domain, std::optional<bool>& right_to_left) {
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
            if (!right_to_left) right_to_left = is_right_to_left_domain(domain);
            auto ascii = label_to_ascii(label, *right_to_left, true);
            if (!ascii) return std::nullopt;
            result += *ascii;
        }
        start = stop + 1;
    }
    return result;
}

bool is_right_to_left_result(const std::string& ascii) {
    return is_right_to_left_domain(std::u32string(ascii.begin(), ascii.end()));
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
    std::u32string domain = utf8_decode(utf8_domain);
    // ASCII maps to itself (or its lowercase), so a forbidden ASCII code point would be in
    // the result anyway; checking first also keeps NUL away from libidn2's C strings.
    for (char32_t c : domain)
        if (c < 0x80 && is_forbidden_domain_code_point(c)) return std::nullopt;
    std::optional<bool> right_to_left;
    auto result = labels_to_ascii(domain, right_to_left);
    // Right-to-left text is a property of the domain as mapped: a label can map to
    // Punycode of right-to-left text ("Xn--" and a letter that maps to ASCII), or lose
    // what made it right-to-left. The domain is then processed again as what it turned out
    // to be, as reading its serialization back would process it.
    if (result && right_to_left && is_right_to_left_result(*result) != *right_to_left) {
        right_to_left = !*right_to_left;
        result = labels_to_ascii(domain, right_to_left);
        if (result && is_right_to_left_result(*result) != *right_to_left) return std::nullopt;
    }
    if (!result || result->empty()) return std::nullopt;
    for (char c : *result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return result;
}

}  // namespace url_host
