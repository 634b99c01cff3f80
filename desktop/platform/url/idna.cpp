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

std::optional<std::string> lookup(const std::string& label) {
    char* output = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), reinterpret_cast<uint8_t**>(&output),
                            IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) {
        std::free(output);
        return std::nullopt;
    }
    std::string result(output);
    std::free(output);
    return result;
}

// One label that is not plain ASCII, or that claims to be Punycode already.
std::optional<std::string> label_to_ascii(std::u32string_view label) {
    std::string utf8 = utf8_encode(label);
    char* output = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), reinterpret_cast<uint8_t**>(&output),
                            IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc == IDN2_OK) {
        std::string result(output);
        std::free(output);
        return result;
    }
    std::free(output);
    if (rc != IDN2_2HYPHEN && rc != IDN2_HYPHEN_STARTEND) return std::nullopt;

    // libidn2 insists on the DNS rules for hyphens. A plus sign is also an ASCII code point
    // of the same bidirectional class that composes with nothing, so the label with its
    // hyphens swapped for plus signs passes every other check exactly as the original
    // does, and its Punycode differs only in those basic code points.
    std::u32string swapped(label);
    for (char32_t& c : swapped) {
        if (maps_to_plus(c)) return std::nullopt;
        if (maps_to_hyphen(c)) c = '+';
    }
    auto result = lookup(utf8_encode(swapped));
    if (!result) return std::nullopt;
    for (char& c : *result)
        if (c == '+') c = '-';
    return result;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
    std::u32string domain = utf8_decode(utf8_domain);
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
            auto ascii = label_to_ascii(label);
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
