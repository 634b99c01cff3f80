#pragma once

// A small blocking HTTP(S) client. Each client carries its own time limit, redirect
// policy and user agent; each request may mark headers as sensitive (their values never
// appear in diagnostics) and cap how much of the body is kept. TLS checks servers against
// the system's trusted certificates, and the usual proxy variables apply. An exchange that
// begins over https never follows a redirect to plain http.
//
// Failure is a value: a request that gets no final answer gives an error text (a failure
// while following redirects included), and a final answer whose body breaks off carries
// the reason in `body_error`. Header names and values are checked before anything is
// sent: a line break in one would add header fields of its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace http {

struct Header {
    std::string name;
    std::string value;
    // Kept out of diagnostics: the value is replaced by "[hidden]". Cookie,
    // Authorization and Proxy-Authorization (and Set-Cookie in answers) always are.
    bool sensitive = false;
};

struct Response {
    long status = 0;
    // The address of the answer, after any redirects that were followed.
    std::string url;
    // The answer's header fields as sent, values trimmed of surrounding blanks, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body was longer than the request's limit; `body` holds its first bytes.
    bool body_cut = false;
    // The final answer's head arrived but its body broke off (reset, time limit, ...).
    std::optional<std::string> body_error;

    // The first field with this name, compared without ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Request {
    std::string method = "GET";  // "GET", "HEAD" or "POST"
    std::string url;
    std::vector<Header> headers;
    std::string body;  // sent with POST
    std::size_t body_limit = std::numeric_limits<std::size_t>::max();
    // Asked once, when the final answer's body starts, with the status and headers in;
    // false leaves the body unread (an empty body and no error).
    std::function<bool(const Response& head)> want_body;
    // False follows no redirect for this request, whatever the client's policy: a 3xx
    // answer is then the response.
    bool follow_redirects = true;
};

struct ClientOptions {
    std::string user_agent;
    // For the whole exchange, redirects and body included.
    std::chrono::milliseconds total_limit{30'000};
    // 0 follows none: a 3xx answer is the response, with its Location header.
    long max_redirects = 0;
    // Certificates to trust instead of the system's (tests with their own authority; the
    // launcher never sets it).
    std::optional<std::string> ca_file;
    // Receives the exchange as text, for troubleshooting; sensitive values are hidden.
    std::function<void(std::string_view)> diagnostics;
    // For reaching the server: the connection and the TLS handshake. Counts within the
    // total limit, so it only matters when it is the shorter one.
    std::chrono::milliseconds connect_limit{10'000};
};

class Client {
public:
    static Result<Client> make(ClientOptions options);

    // Blocks until the answer is in, the limit passes or the connection fails.
    Result<Response> send(const Request& request) const;

private:
    explicit Client(ClientOptions options) : options_(std::move(options)) {}
    ClientOptions options_;
};

// Whether a header name may be sent: one or more of HTTP's token characters.
bool allowed_header_name(std::string_view name);

// Whether a header value may be sent: no control character but the tab (no line
// break, no NUL, no DEL).
bool allowed_header_value(std::string_view value);

// The body as UTF-8 text, decoded from the character set that the Content-Type header
// names (UTF-8 when it names none, or one this system does not know). Sequences that
// are invalid in that character set become U+FFFD. Nothing when the body could not be
// read: it broke off, or it was longer than the request's limit.
std::optional<std::string> body_text(const Response& response);

// The HTTP library found at run time: "libcurl 7.88.1 (OpenSSL/3.0.11)".
std::string library_version();

// The proxy the client takes from the environment for an address of `scheme` ("http",
// "https") on `host` (a name, an IPv4 address or a bracketed IPv6 one), as
// "http://proxy.lan:3128 (from https_proxy)" with any user name and password cut out;
// nothing when it goes there directly. The rules are the HTTP library's own, so that
// this names the proxy even when the library fails before it says which one it took:
// the scheme's variable (for http only in lower case, since a web server's CGI sets
// HTTP_PROXY from a request header), else all_proxy, each in lower case before upper;
// a variable that is set but empty means no proxy; and no_proxy (lower case before
// upper) lists the hosts reached directly: "*" for all, a name for itself and every name
// under it, an address, or an address range as address/bits.
std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host);

// What stands in for a proxy's user name and password in any text shown.
inline constexpr std::string_view hidden_mark = "[hidden]";

// The text with the user name and password of every proxy setting in the environment
// (http_proxy, https_proxy, all_proxy, in either case) replaced by "[hidden]". Every text
// the client hands out, its errors and diagnostics, has been through it.
std::string hide_proxy_credentials(std::string_view text);

// The standard reason phrase of a status code, or "" for an unknown one.
std::string_view reason_phrase(long status);
// "404 Not Found"; just the number for a code without a standard phrase.
std::string status_text(long status);

}  // namespace http
