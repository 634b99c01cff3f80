#include "http/http.hpp"
#include "core/text.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace http {
namespace {

bool same_ascii_case(std::string_view a, std::string_view b) { return text::ascii_iequal(a, b); }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// What the callbacks of one transfer share.
struct Transfer {
    const Request* request = nullptr;
    const ClientOptions* options = nullptr;
    Response response;
    bool head_done = false;       // the blank line after the current answer's header fields
    bool at_answer_start = true;  // the next line is the first of an answer
    // The current answer is the one whose body the request reads: not an interim 1xx,
    // and not a redirect that is about to be followed.
    bool final_answer = false;
    bool body_asked = false;
    bool skip_body = false;
    bool cap_reached = false;
};

// Whether the answer whose head has just ended is the last of the exchange. A failure
// after a redirect's head (too many redirects, a next hop that cannot be reached, a time
// limit in the middle of the chain) is then a failure to reach, not a broken body.
bool is_final_answer(const Transfer& t) {
    const long status = t.response.status;
    if (status < 200) return false;
    const bool redirect = status >= 300 && status <= 399 && t.response.header("Location").has_value();
    return !(redirect && t.request->follow_redirects && t.options->max_redirects > 0);
}

// "HTTP/1.1 404 Not Found": the code is exactly three digits after the version.
long status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    const std::string_view code = line.substr(space + 1, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    if (line.size() > space + 4 && line[space + 4] != ' ' && line[space + 4] != '\r' && line[space + 4] != '\n')
        return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // Only the first line of an answer is its status line; a field line that merely
    // starts like one must not wipe the fields read so far.
    const bool answer_starts = t.at_answer_start;
    t.at_answer_start = false;
    if (answer_starts && line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a redirect or an interim 1xx) replaces the fields so far.
        t.response.headers.clear();
        t.head_done = false;
        t.final_answer = false;
        t.response.status = status_of(line);
        return length;
    }
    const std::string_view content = trim_blanks(line);
    if (content.empty()) {
        t.head_done = true;
        t.at_answer_start = true;
        t.final_answer = is_final_answer(t);
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t.response.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                        std::string(trim_blanks(line.substr(colon + 1))));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!t.body_asked) {
        t.body_asked = true;
        t.skip_body = t.request->want_body && !t.request->want_body(t.response);
    }
    if (t.skip_body) return 0;  // stops the transfer; told apart from errors by the flag
    const std::size_t room = t.request->body_limit - t.response.body.size();
    if (length > room) {
        // libcurl rejects the whole chunk that crosses the limit, so keep what fits here.
        t.response.body.append(data, room);
        t.response.body_cut = true;
        t.cap_reached = true;
        return 0;
    }
    t.response.body.append(data, length);
    return length;
}

// Fields whose values carry credentials, whichever side sends them.
constexpr std::string_view always_hidden[] = {"Set-Cookie", "Cookie", "Authorization", "Proxy-Authorization"};

// A head's text with the values of credential fields, and of the request's sensitive
// fields, replaced by "[hidden]".
std::string masked_head(std::string_view head, const std::vector<Header>& headers) {
    std::string out;
    std::size_t at = 0;
    while (at < head.size()) {
        std::size_t end = head.find('\n', at);
        end = end == std::string_view::npos ? head.size() : end + 1;
        const std::string_view line = head.substr(at, end - at);
        const auto colon = line.find(':');
        bool hide = false;
        if (colon != std::string_view::npos) {
            const std::string_view name = trim_blanks(line.substr(0, colon));
            hide = std::any_of(std::begin(always_hidden), std::end(always_hidden),
                               [&](std::string_view hidden) { return same_ascii_case(name, hidden); }) ||
                   std::any_of(headers.begin(), headers.end(),
                               [&](const Header& h) { return h.sensitive && same_ascii_case(name, h.name); });
        }
        if (hide) {
            out.append(line.substr(0, colon)).append(": [hidden]\r\n");
        } else {
            out.append(line);
        }
        at = end;
    }
    return out;
}

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view text(data, size);
    switch (type) {
        case CURLINFO_TEXT:
            t.options->diagnostics(hide_proxy_credentials(text));
            break;
        case CURLINFO_HEADER_IN:
        case CURLINFO_HEADER_OUT:
            t.options->diagnostics(hide_proxy_credentials(masked_head(text, t.request->headers)));
            break;
        default:
            break;  // bodies and TLS records stay out
    }
    return 0;
}

// The schemes a redirect may lead to. An exchange that begins over https stays on it: a
// redirect to plain http would hand the rest of it, the cookie included, to anyone on
// the way, so it fails as the exchange's own failure.
const char* redirect_protocols(std::string_view url) {
    return same_ascii_case(url.substr(0, 6), "https:") ? "https" : "http,https";
}

// Options that keep an exchange safe. A libcurl that refuses one (an older one at run time
// that does not know it) would otherwise carry on without it, so the request fails.
class SafetyOptions {
public:
    explicit SafetyOptions(CURL* curl) : curl_(curl) {}
    template <typename Value>
    void set(CURLoption option, const char* name, Value value) {
        const CURLcode code = curl_easy_setopt(curl_, option, value);
        if (code != CURLE_OK && !refused_) {
            refused_ = "the HTTP library refused " + std::string(name) + ": " + curl_easy_strerror(code);
        }
    }
    const std::optional<std::string>& refused() const { return refused_; }

private:
    CURL* curl_;
    std::optional<std::string> refused_;
};

// The certificates to trust: the system's, or only those of the client's own file.
void set_trust(SafetyOptions& safety, const ClientOptions& options) {
    safety.set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
    safety.set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
    if (!options.ca_file) return;
    safety.set(CURLOPT_CAINFO, "CURLOPT_CAINFO", options.ca_file->c_str());
    safety.set(CURLOPT_CAPATH, "CURLOPT_CAPATH", static_cast<const char*>(nullptr));
}

// Every proxy setting libcurl may take from the environment, in either case.
constexpr const char* proxy_variables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// Percent-escapes decoded, so that a name or password written escaped in the setting is
// also found where libcurl shows it decoded.
std::string percent_decoded(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            out += char(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The user information of every proxy setting, whole and in its parts, longest first.
std::vector<std::string> proxy_secrets() {
    std::vector<std::string> secrets;
    const auto add = [&](std::string_view piece) {
        // Pieces this short would blank out ordinary words; the whole "user:password"
        // they belong to is hidden all the same.
        if (piece.size() < 3) return;
        for (const std::string& form : {std::string(piece), percent_decoded(piece)}) {
            if (std::find(secrets.begin(), secrets.end(), form) == secrets.end()) secrets.push_back(form);
        }
    };
    for (const char* variable : proxy_variables) {
        const char* value = std::getenv(variable);
        if (value == nullptr) continue;
        const std::string_view setting(value);
        const auto scheme_end = setting.find("://");
        const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
        // The last "@" of the whole setting, not of its authority: a password may hold
        // characters ("#", "/", "?") that would end the authority of a valid address.
        const auto at = setting.rfind('@');
        if (at == std::string_view::npos || at < start) continue;
        const std::string_view user_info = setting.substr(start, at - start);
        add(user_info);
        const auto colon = user_info.find(':');
        add(user_info.substr(0, colon));
        if (colon != std::string_view::npos) add(user_info.substr(colon + 1));
    }
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

// Whether `host` is on the no_proxy list `list`: entries apart by commas or blanks; "*"
// alone for every host; a name for itself and the names under it, a dot before or after
// it aside; for an address, an equal address or a range as address/bits.
bool reached_directly(std::string_view host, std::string_view list) {
    if (trim_blanks(list) == "*") return true;
    in6_addr address{};
    int family = AF_UNSPEC;
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        if (::inet_pton(AF_INET6, name.c_str(), &address) == 1) family = AF_INET6;
    } else if (::inet_pton(AF_INET, name.c_str(), &address) == 1) {
        family = AF_INET;
    } else if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (std::size_t at = 0; at < list.size();) {
        if (blank(list[at]) || list[at] == ',') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < list.size() && !blank(list[end]) && list[end] != ',') ++end;
        std::string_view entry = list.substr(at, end - at);
        at = end;
        if (family == AF_UNSPEC) {
            if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
            if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
            if (entry.empty() || entry.size() > name.size()) continue;
            const std::string_view tail = std::string_view(name).substr(name.size() - entry.size());
            if (same_ascii_case(tail, entry) &&
                (entry.size() == name.size() || name[name.size() - entry.size() - 1] == '.'))
                return true;
            continue;
        }
        const auto slash = entry.find('/');
        const std::string network(entry.substr(0, slash));
        const int width = family == AF_INET ? 32 : 128;
        int bits = width;
        if (slash != std::string_view::npos) {
            bits = std::atoi(std::string(entry.substr(slash + 1)).c_str());
            if (bits == 0) bits = width;
        }
        in6_addr wanted{};
        if (bits > width || ::inet_pton(family, network.c_str(), &wanted) != 1) continue;
        const auto* a = reinterpret_cast<const unsigned char*>(&address);
        const auto* b = reinterpret_cast<const unsigned char*>(&wanted);
        const int whole = bits / 8;
        const int rest = bits % 8;
        if (std::memcmp(a, b, std::size_t(whole)) != 0) continue;
        if (rest == 0 || ((a[whole] ^ b[whole]) & (0xFF << (8 - rest)) & 0xFF) == 0) return true;
    }
    return false;
}

// libcurl makes its sockets without close-on-exec; a program started while a request is
// in flight would keep the connection open.
curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr std::string_view name_refused = "a header's name holds a character that isn't allowed";

std::string header_refused(std::string_view name) {
    return "the value of the " + std::string(name) + " header holds a character that isn't allowed";
}

}  // namespace

std::string hide_proxy_credentials(std::string_view text) {
    std::string out(text);
    for (const std::string& secret : proxy_secrets()) {
        for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + hidden_mark.size())) {
            out.replace(at, secret.size(), hidden_mark);
        }
    }
    return out;
}

bool allowed_header_name(std::string_view name) {
    // The token characters of a field name; anything else (a colon, a blank, a line
    // break, NUL) would change where the field ends or what it is.
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               marks.find(c) != std::string_view::npos;
    });
}

bool allowed_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (same_ascii_case(field, name)) return value;
    }
    return std::nullopt;
}

Result<Client> Client::make(ClientOptions options) {
    static std::once_flag once;
    static CURLcode initialised = CURLE_OK;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) return Error{curl_easy_strerror(initialised)};
    if (options.total_limit.count() <= 0 || options.connect_limit.count() <= 0)
        return Error{"the time limit must be positive"};
    if (!allowed_header_value(options.user_agent)) return Error{header_refused("User-Agent")};
    return Client(std::move(options));
}

Result<Response> Client::send(const Request& request) const {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return Error{"couldn't create a transfer"};
    CURL* curl = handle.get();

    Transfer transfer;
    transfer.request = &request;
    transfer.options = &options_;
    char error_text[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& header : request.headers) {
        if (!allowed_header_name(header.name)) return Error{std::string(name_refused)};
        if (!allowed_header_value(header.value)) return Error{header_refused(header.name)};
        const std::string line = header.name + ": " + header.value;
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown == nullptr) return Error{"out of memory"};
        header_list.release();
        header_list.reset(grown);
    }

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    SafetyOptions safety(curl);
    // Threads may call this at the same time; signals would reach the wrong one.
    safety.set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
    safety.set(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https");
    safety.set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", redirect_protocols(request.url));
    // A proxy's "200 Connection established" is the tunnel's answer, never the server's.
    safety.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options_.total_limit.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connect_limit.count()));
    const bool follow = request.follow_redirects && options_.max_redirects > 0;
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (!options_.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    set_trust(safety, options_);
    safety.set(CURLOPT_OPENSOCKETFUNCTION, "CURLOPT_OPENSOCKETFUNCTION", open_close_on_exec_socket);
    if (header_list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (options_.diagnostics) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_debug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        return Error{"unsupported method " + request.method};
    }
    if (safety.refused()) return Error{*safety.refused()};

    const CURLcode code = curl_easy_perform(curl);
    // The status the server itself sent; a proxy's answer to CONNECT is never one.
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    const bool stopped_on_purpose = code == CURLE_WRITE_ERROR && (transfer.cap_reached || transfer.skip_body);
    if (code != CURLE_OK && !stopped_on_purpose) {
        std::string text = curl_easy_strerror(code);
        if (error_text[0] != '\0' && text != error_text) text += std::string(": ") + error_text;
        text = hide_proxy_credentials(text);
        if (!transfer.final_answer || status == 0) return Error{std::move(text)};
        transfer.response.body_error = std::move(text);
    }
    if (status != 0) transfer.response.status = status;
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        transfer.response.url = effective;
    } else {
        transfer.response.url = request.url;
    }
    return std::move(transfer.response);
}

std::string library_version() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string text = "libcurl ";
    text += info != nullptr && info->version != nullptr ? info->version : "(unknown)";
    if (info != nullptr && info->ssl_version != nullptr) text.append(" (").append(info->ssl_version).append(")");
    return text;
}

std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host) {
    const auto variable = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    using Setting = std::optional<std::pair<std::string, std::string>>;
    const auto either_case = [&](const std::string& lower, bool upper_too = true) -> Setting {
        if (auto value = variable(lower)) return std::pair(lower, std::move(*value));
        if (!upper_too) return std::nullopt;
        std::string upper = lower;
        for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (auto value = variable(upper)) return std::pair(upper, std::move(*value));
        return std::nullopt;
    };

    const auto no_proxy = either_case("no_proxy");
    if (no_proxy && reached_directly(host, no_proxy->second)) return std::nullopt;

    const std::string own = text::ascii_lowercase(scheme) + "_proxy";
    auto setting = either_case(own, own != "http_proxy");
    if (!setting) setting = either_case("all_proxy");
    if (!setting || setting->second.empty()) return std::nullopt;

    std::string proxy = std::move(setting->second);
    // A password in the proxy's address stays out of anything shown.
    const auto scheme_end = proxy.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    // The user information ends at the last "@" before the path, as in any address.
    const auto authority_end = proxy.find('/', host_start);
    const auto at = proxy.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end - 1);
    if (at != std::string::npos && at >= host_start) proxy.erase(host_start, at + 1 - host_start);
    return proxy + " (from " + setting->first + ")";
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "";
    }
}

std::string status_text(long status) {
    std::string text = std::to_string(status);
    const auto phrase = reason_phrase(status);
    if (!phrase.empty()) text.append(" ").append(phrase);
    return text;
}

}  // namespace http
