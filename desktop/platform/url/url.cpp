/*
 * Parses a URL string into one normalized serialization plus offsets, and derives origins from the
 * result. UrlParser::parse cleans the input, runs a state machine over its code points to fill a
 * UrlRecord, and hands that to build, which writes the href and notes where each part lies. A base
 * URL goes the opposite way through record_of, so that states can copy whole parts from it. The
 * Url accessors then cut their parts out of the href by offset. form_urlencoded_parse stands apart
 * from this path and splits form data into decoded name and value pairs.
 */
#include "url/url.hpp"

#include <algorithm>
#include <charconv>

#include "url/host.hpp"
#include "url/text.hpp"

using namespace url_text;

namespace {

// A port equal to the scheme's default is dropped from the URL. A scheme without one gives
// nullopt, which compares unequal to every number, so an explicit port is then kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Being special changes the parse: a backslash counts as a slash, the path holds at least one
// segment, and "'" is escaped in the query.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Accepts both spellings, "C:" and "C|". The path state rewrites the second to the first when it
// opens a file path, so stored paths are tested with the normalized form below.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::u32string_view rest) {
    if (rest.size() < 2) return false;
    if (!is_ascii_alpha(rest[0]) || (rest[1] != ':' && rest[1] != '|')) return false;
    // The letter must fill a whole segment: "C:/x" and "C|" match, while "C:x" is an ordinary
    // name.
    if (rest.size() == 2) return true;
    char32_t c = rest[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The path set leaves "%" alone, so a dot typed as "%2e" or "%2E" arrives in that spelling and has
// to count as a dot.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

// A URL in its parts, the way the parser builds it; Url keeps only the serialization.
struct UrlRecord {
    // Texts are stored ready to print, already lower-cased or percent-encoded where needed, so
    // build copies them without further escaping.
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque;  // the path when opaque_path
    // Segments without their slashes: "/a/" is {"a", ""}, and an empty vector is an empty path.
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return is_special_scheme(scheme); }

    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }
};

class UrlParser {
public:
    static Result<Url> parse(std::string_view input, const Url* base);
    static Url build(const UrlRecord& record);
    static UrlRecord record_of(const Url& url);

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };
};

// Undoes build by cutting the href at its offsets. Nothing is decoded or escaped again, so the
// record carries text that is already encoded. An absent host, query or fragment comes back as
// nullopt, while absent credentials come back as empty strings.
UrlRecord UrlParser::record_of(const Url& url) {
    UrlRecord record;
    std::string_view href = url.href_;
    auto slice = [&](std::uint32_t begin, std::uint32_t end) { return std::string(href.substr(begin, end - begin)); };
    record.scheme = slice(0, url.scheme_end_);
    record.username = slice(url.username_begin_, url.username_end_);
    record.password = slice(url.password_begin_, url.password_end_);
    if (url.has_host_) record.host = slice(url.host_begin_, url.host_end_);
    record.port = url.port_;
    record.opaque_path = url.opaque_path_;
    std::string_view path = href.substr(url.path_begin_, url.path_end_ - url.path_begin_);
    if (url.opaque_path_) {
        record.opaque = std::string(path);
    } else if (!path.empty()) {
        // The leading slash is taken off so that "/a/b" yields "a" and "b" rather than an empty
        // first segment; "/" still yields one empty segment.
        path.remove_prefix(1);
        while (true) {
            auto slash = path.find('/');
            record.path.emplace_back(path.substr(0, slash));
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
    }
    if (url.has_query_) record.query = slice(url.query_begin_, url.query_end_);
    if (url.has_fragment_) record.fragment = std::string(href.substr(url.fragment_begin_));
    return record;
}

Url UrlParser::build(const UrlRecord& r) {
    Url url;
    std::string& out = url.href_;
    auto here = [&] { return std::uint32_t(out.size()); };
    out = r.scheme;
    url.scheme_end_ = here();
    out.push_back(':');
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = here();
    url.host_begin_ = url.host_end_ = here();
    if (r.host) {
        out += "//";
        // With both credentials empty no "@" is written; a password alone still gives ":p@" after
        // an empty username.
        if (!r.username.empty() || !r.password.empty()) {
            url.username_begin_ = here();
            out += r.username;
            url.username_end_ = here();
            if (!r.password.empty()) {
                out.push_back(':');
                url.password_begin_ = here();
                out += r.password;
                url.password_end_ = here();
            } else {
                url.password_begin_ = url.password_end_ = here();
            }
            out.push_back('@');
        } else {
            url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = here();
        }
        url.host_begin_ = here();
        out += *r.host;
        url.host_end_ = here();
        if (r.port) {
            out.push_back(':');
            out += std::to_string(*r.port);
        }
        url.has_host_ = true;
    } else if (!r.opaque_path && r.path.size() > 1 && r.path[0].empty()) {
        // Without this a path starting "//" would read back as a host.
        out += "/.";
    }
    url.port_ = r.port;
    url.opaque_path_ = r.opaque_path;
    // The path starts after any "/." written above, so path() does not show it and record_of does
    // not read it back as a segment.
    url.path_begin_ = here();
    if (r.opaque_path) {
        out += r.opaque;
    } else {
        for (const auto& segment : r.path) {
            out.push_back('/');
            out += segment;
        }
    }
    url.path_end_ = here();
    url.query_begin_ = url.query_end_ = here();
    if (r.query) {
        out.push_back('?');
        url.query_begin_ = here();
        out += *r.query;
        url.query_end_ = here();
        url.has_query_ = true;
    }
    url.fragment_begin_ = here();
    if (r.fragment) {
        out.push_back('#');
        url.fragment_begin_ = here();
        out += *r.fragment;
        url.has_fragment_ = true;
    }
    return url;
}

// Each turn shows the code point at pointer to the current state. A state that does not consume it
// steps pointer back, so the next turn shows the same code point to the new state. Errors return
// at once, without a partial URL.
Result<Url> UrlParser::parse(std::string_view raw_input, const Url* base_url) {
    // Offsets are 32-bit, and one malformed byte can grow to nine characters: it decodes to
    // U+FFFD, which is escaped as "%EF%BF%BD".
    if (raw_input.size() >= 0xFFFFFFF0u / 9) return Error{"URL too long"};
    std::optional<UrlRecord> base_record;
    if (base_url) base_record = record_of(*base_url);
    // Null when no base was given. The relative states use it without a test, because scheme and
    // no_scheme lead to them only after checking it.
    const UrlRecord* base = base_record ? &*base_record : nullptr;

    // Trimmed and cleaned in place: a long address is decoded into one buffer only.
    std::u32string input = utf8_decode(raw_input);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.pop_back();
    const auto first_kept = std::find_if_not(input.begin(), input.end(), is_c0_control_or_space);
    input.erase(input.begin(), first_kept);
    // The trimming above touches only the two ends; these three also go from the middle, so
    // "http:" with a line break inside still reads as a scheme.
    std::erase_if(input, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });

    UrlRecord url;
    State state = State::scheme_start;
    std::string buffer;          // ASCII or already percent-encoded text
    std::u32string code_buffer;  // code points still to be encoded (authority, host, query)
    // All three serve the authority: whether an "@" has passed, whether the host is inside square
    // brackets, and whether the password has begun.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    // Lies above U+10FFFF, the highest value the decoder yields, so no input character can be
    // mistaken for the end.
    constexpr char32_t eof = char32_t(-1);
    const std::size_t size = input.size();
    std::string host_error;

    // The pointer may step back once before the start, so it is signed.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        char32_t c = (pointer >= 0 && std::size_t(pointer) < size) ? input[std::size_t(pointer)] : eof;
        auto remaining = [&]() -> std::u32string_view {
            std::size_t next = std::size_t(pointer) + 1;
            return next <= size ? std::u32string_view(input).substr(next) : std::u32string_view();
        };
        auto rest_from_pointer = [&]() -> std::u32string_view {
            return std::size_t(pointer) <= size ? std::u32string_view(input).substr(std::size_t(pointer))
                                                : std::u32string_view();
        };
        // Where an authority, host or port ends.
        auto ends_authority = [&] {
            return c == eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\');
        };
        // "?" starts the query and "#" the fragment from most states; true when `c` did.
        auto began_query_or_fragment = [&] {
            if (c == '?') {
                // Assigning "" makes the optional present, which the query state relies on when it
                // dereferences it, and drops a query copied from the base.
                url.query = "";
                state = State::query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::fragment;
            } else {
                return false;
            }
            return true;
        };
        auto take_base_authority = [&] {
            url.username = base->username;
            url.password = base->password;
            url.host = base->host;
            url.port = base->port;
        };
        // The host from the code points gathered so far; false when they are not one.
        auto took_host = [&] {
            auto host = url_host::parse(code_buffer, !url.special());
            if (!host) {
                host_error = host.error();
                return false;
            }
            url.host = std::move(host.value());
            code_buffer.clear();
            return true;
        };

        switch (state) {
            case State::scheme_start:
                if (is_ascii_alpha(c)) {
                    buffer.push_back(char(ascii_lower(c)));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --pointer;
                }
                break;

            case State::scheme:
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(char(ascii_lower(c)));
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (url.special() && base && base->scheme == url.scheme) {
                        // With a base of the same scheme, "http:x" is relative; with another base
                        // or none, x is the host.
                        state = State::special_relative_or_authority;
                    } else if (url.special()) {
                        state = State::special_authority_slashes;
                    } else if (!remaining().empty() && remaining()[0] == '/') {
                        // The first slash is skipped here, so the next state sees what follows it,
                        // and a second slash means an authority.
                        state = State::path_or_authority;
                        ++pointer;
                    } else {
                        url.opaque_path = true;
                        state = State::opaque_path;
                    }
                } else {
                    buffer.clear();
                    state = State::no_scheme;
                    // The run was not closed by a colon, so it is relative text after all: reading
                    // restarts, as the loop raises -1 to 0.
                    pointer = -1;
                }
                break;

            case State::no_scheme:
                // A base such as "mailto:a" has no segments to resolve against, so only a pure
                // fragment may refer to it.
                if (!base || (base->opaque_path && c != '#')) return Error{"relative URL without a base"};
                if (base->opaque_path && c == '#') {
                    url.scheme = base->scheme;
                    url.opaque_path = true;
                    url.opaque = base->opaque;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::fragment;
                } else if (base->scheme != "file") {
                    state = State::relative;
                    --pointer;
                } else {
                    state = State::file;
                    --pointer;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
                    state = State::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = State::relative;
                    --pointer;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::relative:
                url.scheme = base->scheme;
                if (c == '/') {
                    state = State::relative_slash;
                } else if (url.special() && c == '\\') {
                    state = State::relative_slash;
                } else {
                    take_base_authority();
                    // For base path "/a/b" and input "c" the copy is {"a", "b"}, shortening leaves
                    // {"a"} and the path state adds "c". Input "#f" keeps path and query, "?q"
                    // keeps the path alone, and empty input keeps both. The base's fragment is not
                    // taken over.
                    url.path = base->path;
                    url.query = base->query;
                    if (!began_query_or_fragment() && c != eof) {
                        url.query.reset();
                        url.shorten_path();
                        state = State::path;
                        --pointer;
                    }
                }
                break;

            case State::relative_slash:
                if (url.special() && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    // One slash keeps the base's authority but starts with an empty path, so "/x"
                    // replaces the whole base path.
                    take_base_authority();
                    state = State::path;
                    --pointer;
                }
                break;

            case State::special_authority_slashes:
                if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
                    state = State::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = State::special_authority_ignore_slashes;
                    --pointer;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --pointer;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // The earlier "@" turns out to belong to the credentials, so it is put back in
                    // escaped form. In "a:b@c@h" the first gives username "a" and password "b",
                    // and the second extends the password to "b%40c". "%" is outside the userinfo
                    // set and is not escaped again.
                    if (at_sign_seen) code_buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (char32_t code_point : code_buffer) {
                        if (code_point == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode_append(password_token_seen ? url.password : url.username, code_point,
                                              EncodeSet::userinfo);
                    }
                    code_buffer.clear();
                } else if (ends_authority()) {
                    if (at_sign_seen && code_buffer.empty()) return Error{"missing host"};
                    pointer -= std::ptrdiff_t(code_buffer.size()) + 1;
                    code_buffer.clear();
                    state = State::host;
                } else {
                    code_buffer.push_back(c);
                }
                break;

            case State::host:
                // Inside brackets a colon belongs to the address, as in "[::1]:80", where only the
                // last one starts the port.
                if (c == ':' && !inside_brackets) {
                    if (code_buffer.empty()) return Error{"missing host"};
                    if (!took_host()) return Error{host_error};
                    state = State::port;
                } else if (ends_authority()) {
                    --pointer;
                    if (url.special() && code_buffer.empty()) return Error{"missing host"};
                    if (!took_host()) return Error{host_error};
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    code_buffer.push_back(c);
                }
                break;

            case State::port:
                if (is_ascii_digit(c)) {
                    buffer.push_back(char(c));
                } else if (ends_authority()) {
                    if (!buffer.empty()) {
                        // Leading zeros are dropped before the length test, so "00080" counts as
                        // two digits and "000" becomes "0". At most five digits reach from_chars,
                        // so value cannot overflow, and 65536 to 99999 are caught by the range
                        // test.
                        std::size_t first = buffer.find_first_not_of('0');
                        std::string_view digits =
                            first == std::string::npos ? std::string_view("0") : std::string_view(buffer).substr(first);
                        unsigned value = 0;
                        if (digits.size() > 5) return Error{"port out of range"};
                        std::from_chars(digits.data(), digits.data() + digits.size(), value);
                        if (value > 65535) return Error{"port out of range"};
                        if (default_port(url.scheme) == value)
                            url.port.reset();
                        else
                            url.port = std::uint16_t(value);
                        buffer.clear();
                    }
                    state = State::path_start;
                    --pointer;
                } else {
                    return Error{"invalid port"};
                }
                break;

            case State::file:
                url.scheme = "file";
                // A file URL has a host, if an empty one, so it serializes with "//".
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (!began_query_or_fragment() && c != eof) {
                        url.query.reset();
                        if (!starts_with_windows_drive_letter(rest_from_pointer()))
                            url.shorten_path();
                        else
                            url.path.clear();
                        state = State::path;
                        --pointer;
                    }
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base && base->scheme == "file") {
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0]))
                            url.path.push_back(base->path[0]);
                    }
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_host:
                if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    if (code_buffer.size() == 2 && is_ascii_alpha(code_buffer[0]) &&
                        (code_buffer[1] == ':' || code_buffer[1] == '|')) {
                        // A drive letter, not a host: it goes on to the path as it is.
                        buffer = utf8_encode(code_buffer);
                        code_buffer.clear();
                        state = State::path;
                    } else if (code_buffer.empty()) {
                        url.host = "";
                        state = State::path_start;
                    } else {
                        if (!took_host()) return Error{host_error};
                        if (url.host == "localhost") url.host = "";
                        state = State::path_start;
                    }
                } else {
                    code_buffer.push_back(c);
                }
                break;

            case State::path_start:
                if (url.special()) {
                    state = State::path;
                    if (c != '/' && c != '\\') --pointer;
                } else if (!began_query_or_fragment() && c != eof) {
                    state = State::path;
                    if (c != '/') --pointer;
                }
                break;

            case State::path:
                if (c == eof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
                    bool slash = c == '/' || (url.special() && c == '\\');
                    // A final dot segment leaves an empty one behind to keep the trailing slash:
                    // "/a/b/.." and "/a/." both give "/a/". When a slash follows, nothing is
                    // added, as the next segment takes that place.
                    if (is_double_dot_segment(buffer)) {
                        url.shorten_path();
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot_segment(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot_segment(buffer)) {
                        // Only the first segment of a file path can be a drive; "|" becomes ":" so
                        // that shorten_path recognizes it later.
                        if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
                            buffer[1] = ':';
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    began_query_or_fragment();
                } else {
                    percent_encode_append(buffer, c, EncodeSet::path);
                }
                break;

            case State::opaque_path:
                if (!began_query_or_fragment() && c != eof) {
                    percent_encode_append(url.opaque, c, EncodeSet::c0_control);
                }
                break;

            case State::query:
                // The output is always UTF-8, so each code point can be encoded as it comes
                // instead of being held until the query ends.
                if (c == '#') {
                    url.fragment = "";
                    state = State::fragment;
                } else if (c != eof) {
                    percent_encode_append(*url.query, c, url.special() ? EncodeSet::special_query : EncodeSet::query);
                }
                break;

            case State::fragment:
                if (c != eof) percent_encode_append(*url.fragment, c, EncodeSet::fragment);
                break;
        }
        // A state that stepped back at the end leaves pointer below size, so the next state still
        // gets to see eof before the loop stops.
        if (pointer >= std::ptrdiff_t(size)) break;
    }
    return build(url);
}

Result<Url> Url::parse(std::string_view input) { return UrlParser::parse(input, nullptr); }

Result<Url> Url::parse(std::string_view input, const Url& base) { return UrlParser::parse(input, &base); }

Result<Url> Url::parse(std::string_view input, std::string_view base) {
    auto base_url = UrlParser::parse(base, nullptr);
    if (!base_url) return Error{"invalid base URL"};
    return UrlParser::parse(input, &base_url.value());
}

// This and the other string_view accessors point into href_, so their results must not outlive the
// Url or a change to it.
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const {
    return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
    return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::optional<std::string_view> Url::host() const {
    if (!has_host_) return std::nullopt;
    return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::optional<std::uint16_t> Url::port() const { return port_; }

std::string_view Url::path() const { return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_); }

std::optional<std::string_view> Url::query() const {
    if (!has_query_) return std::nullopt;
    return std::string_view(href_).substr(query_begin_, query_end_ - query_begin_);
}

std::optional<std::string_view> Url::fragment() const {
    if (!has_fragment_) return std::nullopt;
    return std::string_view(href_).substr(fragment_begin_);
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

bool Url::has_opaque_path() const { return opaque_path_; }

std::string Url::protocol() const { return std::string(scheme()) + ":"; }

std::string Url::host_and_port() const {
    std::string out = hostname();
    if (port_) out += ":" + std::to_string(*port_);
    return out;
}

std::string Url::hostname() const { return std::string(host().value_or("")); }

std::string Url::port_text() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return std::string(path()); }

std::string Url::search() const {
    auto q = query();
    // An empty query gives "" as well, without the "?" that the serialization keeps.
    return (!q || q->empty()) ? std::string() : "?" + std::string(*q);
}

std::string Url::hash() const {
    auto f = fragment();
    return (!f || f->empty()) ? std::string() : "#" + std::string(*f);
}

Origin Url::origin() const {
    std::string_view s = scheme();
    if (s == "blob") {
        // A blob URL's origin is that of the URL in its path, for web schemes only.
        auto inner = Url::parse(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return Origin::opaque();
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        return Origin::tuple(std::string(s), hostname(), port_);
    }
    // "file" lands here too, so two file URLs do not share an origin, even for the same path.
    return Origin::opaque();
}

Origin Origin::opaque() { return Origin(); }

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
    Origin origin;
    origin.opaque_ = false;
    // Url::parse has already dropped default ports, but a caller may pass one; without this,
    // "https" with 443 would differ from "https" with none.
    if (port && default_port(scheme) == *port) port.reset();
    origin.scheme_ = std::move(scheme);
    origin.host_ = std::move(host);
    origin.port_ = port;
    return origin;
}

std::string Origin::serialize() const {
    if (opaque_) return "null";
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
}

bool operator==(const Origin& a, const Origin& b) {
    // An opaque origin is unequal even to itself, so this comparison is not reflexive and does not
    // suit lookups that depend on that.
    if (a.opaque_ || b.opaque_) return false;
    return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view bytes) {
    std::vector<std::pair<std::string, std::string>> output;
    // A page's query can hold thousands of parameters: one allocation instead of a dozen.
    output.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '&')) + 1);
    auto decode = [](std::string_view piece) {
        // Most names and values are plain ASCII with nothing to decode: they come out as they are.
        const bool plain = std::all_of(piece.begin(), piece.end(), [](char c) {
            return c != '%' && c != '+' && static_cast<unsigned char>(c) < 0x80;
        });
        if (plain) return std::string(piece);
        // Plus signs go first: after percent-decoding, a "+" that came from "%2B" could not be
        // told from one meaning a space. "a+b%2Bc" gives "a b+c".
        std::string replaced(piece);
        for (char& c : replaced)
            if (c == '+') c = ' ';
        // The decoded bytes may be malformed UTF-8; the round trip turns "%FF" into U+FFFD, so the
        // result is well-formed.
        return utf8_encode(utf8_decode(percent_decode(replaced)));
    };
    std::size_t start = 0;
    // start may equal the size after a trailing "&", giving an empty piece that is skipped; after
    // the last piece it is size + 1, which ends the loop.
    while (start <= bytes.size()) {
        std::size_t amp = bytes.find('&', start);
        if (amp == std::string_view::npos) amp = bytes.size();
        std::string_view sequence = bytes.substr(start, amp - start);
        start = amp + 1;
        if (sequence.empty()) continue;
        std::size_t equals = sequence.find('=');
        // Without "=" the count is npos, so the whole piece is the name and the value is empty.
        // Only the first "=" splits: "a=b=c" gives "a" and "b=c".
        std::string_view name = sequence.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
        output.emplace_back(decode(name), decode(value));
    }
    return output;
}
