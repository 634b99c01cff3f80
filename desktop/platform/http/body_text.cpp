// Reading an answer's body as text. The character set comes from the Content-Type
// header; glibc's iconv does the conversion, so every character set the system knows is
// read, and anything it cannot convert is replaced rather than failing the whole text.

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "http/http.hpp"

namespace http {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The "charset" parameter of a Content-Type value, unquoted; nothing when absent.
std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        content_type.remove_prefix(at + 1);
        at = content_type.find(';');
        const std::string_view parameter = trim_spaces(content_type.substr(0, at));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name(trim_spaces(parameter.substr(0, equals)));
        std::transform(name.begin(), name.end(), name.begin(), lower);
        if (name != "charset") continue;
        std::string_view value = trim_spaces(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// Only plain names reach iconv: its own suffixes ("//IGNORE", "//TRANSLIT") and the
// empty name (the locale's character set) must not come from a server.
bool plain_charset_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':';
    });
}

class Converter {
public:
    explicit Converter(const std::string& from) : handle_(iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::string convert(std::string_view bytes) {
        std::string out;
        char buffer[4096];
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        for (;;) {
            char* to = buffer;
            std::size_t room = sizeof buffer;
            // A null input flushes a stateful converter's pending output at the end.
            const std::size_t done =
                in_left > 0 ? iconv(handle_, &in, &in_left, &to, &room) : iconv(handle_, nullptr, nullptr, &to, &room);
            const int error = errno;
            out.append(buffer, std::size_t(to - buffer));
            if (done != std::size_t(-1)) {
                if (in_left == 0) break;
                continue;
            }
            if (error == E2BIG) continue;
            if (error == EILSEQ || error == EINVAL) {
                // An invalid or unfinished sequence: one replacement, then go on after it.
                out.append(replacement);
                ++in;
                --in_left;
                iconv(handle_, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            break;
        }
        return out;
    }

private:
    iconv_t handle_;
};

}  // namespace

std::optional<std::string> body_text(const Response& response) {
    if (response.body_error || response.body_cut) return std::nullopt;
    std::string charset = "UTF-8";
    if (const auto type = response.header("Content-Type")) {
        if (auto named = charset_of(*type); named && plain_charset_name(*named)) charset = std::move(*named);
    }
    Converter converter(charset);
    if (!converter.ok()) {
        Converter utf8("UTF-8");
        if (!utf8.ok()) return std::nullopt;
        return utf8.convert(response.body);
    }
    return converter.convert(response.body);
}

}  // namespace http
