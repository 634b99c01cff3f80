#pragma once

// The host parser and serializers: domains (through IDNA), IPv4 in all its number forms,
// IPv6, and the opaque hosts of non-special schemes. A host travels as its serialization.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace url_host {

// Parses a host as found between "//" (and any userinfo) and the port or path. Input is
// code points, percent-encoded or not; the result is the serialized host.
Result<std::string> parse(std::u32string_view input, bool is_opaque);

// Domain to ASCII for URLs: UTS #46 non-transitional processing without the hyphen and
// DNS length checks, then the forbidden domain code point check.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view ascii);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace url_host
