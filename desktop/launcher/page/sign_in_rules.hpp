#pragma once

// What the sign-in view may do and when it is done, and which cookie carries the access
// gateway's verdict. The sign-in view shows a foreign login page: it may wander through
// the gateway's own pages and any web page, but nothing leaves it for the desktop, and
// it is done once the gateway sends the browser back to the game's host.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sign_in {

// The name of the cookie in which the gateway keeps a visitor's access.
inline constexpr std::string_view access_cookie_name = "CF_Authorization";

// True when `address` is back on the game's host, outside the gateway's own pages
// under "/cdn-cgi/". An address without a host never counts, nor does any address when
// the game has no host.
bool is_completion(std::string_view address, std::string_view game_host);

// Whether the sign-in view may start at `address`. The game's site names it in a
// redirect, so only a web page is shown: never a local file or a script.
bool is_login_page(std::string_view address);

enum class Navigation { allow, refuse, complete };

// What the sign-in view does with a navigation to `address`: completion ends the sign-in
// (and the navigation is refused); otherwise only web addresses that parse are followed.
Navigation navigation(std::string_view address, std::string_view game_host);

// "CF_Authorization=<value as stored>" for the first cookie, in the given order, named
// exactly "CF_Authorization"; nothing when there is none. Cookies are (name, value).
std::optional<std::string> access_cookie(const std::vector<std::pair<std::string, std::string>>& cookies);

}  // namespace sign_in
