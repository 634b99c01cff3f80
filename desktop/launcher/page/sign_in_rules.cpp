#include "launcher/page/sign_in_rules.hpp"

#include "url/url.hpp"

namespace sign_in {

bool is_completion(std::string_view address, std::string_view game_host) {
    if (game_host.empty()) return false;
    const auto url = Url::parse(address);
    if (!url) return false;
    const auto host = url->host();
    if (!host || host->empty() || *host != game_host) return false;
    // The gateway's own steps (its login, its "authorized" hop that sets the cookie) live
    // under this prefix on the game's host; leaving them is what marks the end.
    return !url->path().starts_with("/cdn-cgi/");
}

bool is_login_page(std::string_view address) {
    const auto url = Url::parse(address);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

Navigation navigation(std::string_view address, std::string_view game_host) {
    if (is_completion(address, game_host)) return Navigation::complete;
    const auto url = Url::parse(address);
    if (!url) return Navigation::refuse;
    const auto scheme = url->scheme();
    if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob") {
        return Navigation::allow;
    }
    return Navigation::refuse;
}

std::optional<std::string> access_cookie(const std::vector<std::pair<std::string, std::string>>& cookies) {
    for (const auto& [name, value] : cookies) {
        if (name == access_cookie_name) return std::string(access_cookie_name) + "=" + value;
    }
    return std::nullopt;
}

}  // namespace sign_in
