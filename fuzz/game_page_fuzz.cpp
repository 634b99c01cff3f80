// A game site's answer is outside input. The input is an answer head: a status line's
// code, then header lines ("Name: value"). The checks the play makes on it must hold
// what they promise: a media type is trimmed, lower-case visible ASCII (tabs and spaces
// inside allowed, as in any field value) without parameters, and a login address is
// found only in a redirect and is the gateway's.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/play/play.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const auto game = Url::parse("https://games.example/play/brm/index.html?x=1");
    if (!game) std::abort();

    // Kept from input to input with its room: a head of thousands of short lines would
    // otherwise map and unmap a fresh array several times an input, which the sanitizer's
    // allocator makes the bulk of the run's time.
    static http::Response head;
    head.headers.clear();
    head.status = 100 + (data[0] | (data[1] << 8)) % 500;
    std::string_view lines(reinterpret_cast<const char*>(data + 2), size - 2);
    while (!lines.empty()) {
        const auto end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        if (end == std::string_view::npos) break;
        lines.remove_prefix(end + 1);
    }

    if (const auto type = game_page::content_type(head)) {
        for (const char c : *type) {
            // A field value may hold tabs; nothing else below a space.
            if ((c < 0x20 && c != '\t') || c > 0x7e || c == ';' || (c >= 'A' && c <= 'Z')) std::abort();
        }
        if (!type->empty() &&
            (type->front() == ' ' || type->back() == ' ' || type->front() == '\t' || type->back() == '\t')) {
            std::abort();
        }
    }
    for (const std::string_view domain : {"cloudflareaccess.com", ".example", ""}) {
        const auto login = game_page::access_login(*game, head, domain);
        if (!login) continue;
        if (head.status < 300 || head.status > 399 || !head.header("location")) std::abort();
        if (!game_page::is_access_login(*login, domain)) std::abort();
    }
    return 0;
}
