#pragma once

// URLs under the WHATWG URL Standard: parsing (with an optional base), serialization,
// the components, origins, and application/x-www-form-urlencoded parsing.
// Failure is a value: parse gives a Result whose error is a short description.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

class Url;

// An origin: a tuple (scheme, host, port) or opaque. Two opaque origins are never equal.
class Origin {
public:
    static Origin opaque();
    static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

    bool is_opaque() const { return opaque_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }  // serialized host
    // The port, or nothing when it is the scheme's default port or absent.
    std::optional<std::uint16_t> port() const { return port_; }

    // The ASCII serialization: "scheme://host[:port]", or "null" when opaque.
    std::string serialize() const;

    friend bool operator==(const Origin& a, const Origin& b);

private:
    bool opaque_ = true;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
};

class Url {
public:
    static Result<Url> parse(std::string_view input);
    static Result<Url> parse(std::string_view input, const Url& base);
    // Parses base first; a base that does not parse makes the whole parse fail.
    static Result<Url> parse(std::string_view input, std::string_view base);

    // The serialization.
    const std::string& href() const { return href_; }

    // Components in the Standard's internal form.
    std::string_view scheme() const;  // "https", no ":"
    std::string_view username() const;
    std::string_view password() const;
    std::optional<std::string_view> host() const;      // serialized host; nothing when the host is null, "" when empty
    std::optional<std::uint16_t> port() const;         // nothing when null (default ports are null)
    std::string_view path() const;                     // serialized path (opaque paths as they are)
    std::optional<std::string_view> query() const;     // without "?"
    std::optional<std::string_view> fragment() const;  // without "#"
    bool is_special() const;
    bool has_opaque_path() const;

    // The URL API's getters, as the web-platform tests name them.
    std::string protocol() const;       // "https:"
    std::string host_and_port() const;  // API "host": hostname plus ":port" when there is a port
    std::string hostname() const;
    std::string port_text() const;  // "" when null
    std::string pathname() const;
    std::string search() const;  // "" or "?query"
    std::string hash() const;    // "" or "#fragment"

    Origin origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    Url() = default;
    friend class UrlParser;

    // The serialization and the offsets of its components, so that accessors are views.
    std::string href_;
    std::uint32_t scheme_end_ = 0;  // index of ":"
    std::uint32_t username_begin_ = 0, username_end_ = 0;
    std::uint32_t password_begin_ = 0, password_end_ = 0;
    std::uint32_t host_begin_ = 0, host_end_ = 0;
    std::uint32_t path_begin_ = 0, path_end_ = 0;
    std::uint32_t query_begin_ = 0, query_end_ = 0;  // query excludes "?"
    std::uint32_t fragment_begin_ = 0;               // fragment excludes "#"
    bool has_host_ = false;
    bool has_query_ = false;
    bool has_fragment_ = false;
    bool opaque_path_ = false;
    std::optional<std::uint16_t> port_;
};

// application/x-www-form-urlencoded parsing: split at "&", skip empty pieces, split at
// the first "=", "+" as space, percent-decode, UTF-8 decode with replacement.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view bytes);
