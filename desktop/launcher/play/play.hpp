#pragma once

// From a Play request to a running player: the access-gateway check, reading the game's
// page for its movies, and handing the chosen movie to start_player. The slow work runs
// on a play thread per game; every failure ends in StartingEnded and then a Message.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "http/http.hpp"
#include "launcher/core/events.hpp"
#include "launcher/movies/embedded_movie.hpp"
#include "launcher/play/players.hpp"
#include "url/url.hpp"

// What reading a game page gives.
struct PageMovies {
    EmbeddedMovie movie;
    std::vector<EmbeddedMovie> companions;
    std::optional<std::string> title;
    bool beside = false;
};

// Whether the game is played from a web page (http or https); other addresses, mailto
// above all, are the desktop's to open.
bool is_web_game(const Url& address);

// Whom game sites are trusted through. The launcher always uses the system's trusted
// certificates; tests that serve games over HTTPS give their own authority here, and
// nothing sets it from the environment.
struct SiteTrust {
    std::optional<std::string> ca_file;
};

// Starts the play thread for an http or https game and returns true; the thread then
// ends the game's starting mark itself. Returns false for anything else. Never blocks.
bool play(Game game, std::optional<std::string> cookie, bool after_sign_in, Player player, EventsProxy events,
          StartingId id, std::chrono::system_clock::time_point play_time, SiteTrust trust = {});

// Reads the game's page and finds its movies, or gives the message to show.
Result<PageMovies> find_movie(const Url& address, const std::optional<std::string>& cookie,
                              const SiteTrust& trust = {});

// Where the Play path comes to before anything is started.
namespace play_plan {
// Start the player with this movie.
struct Start {
    PageMovies page;
    // The game's shown name, else the page's title.
    std::optional<std::string> title;
};
// The game sits behind the access gateway: sign in at this address first.
struct SignIn {
    Url login;
};
// The message to show.
struct Failure {
    std::string message;
};
}  // namespace play_plan
using PlayPlan = std::variant<play_plan::Start, play_plan::SignIn, play_plan::Failure>;

// The play thread's work up to the player's start: the access check beside the page
// read, the movie finder and the loader fallback. It blocks until both requests are
// done, or only the access check when that finds a login: the page reader is then left
// to finish on its own. `address` is the game's parsed http or https address.
PlayPlan plan_play(const Url& address, const Game& game, const std::optional<std::string>& cookie, bool after_sign_in,
                   const SiteTrust& trust = {});

// The game a player is started for: the plan's movies and title, with the play's cookie,
// game key and play time. The cookie goes only to a movie on the game address's own host:
// a movie elsewhere (a CDN, another site after a redirect) has no use for the site's
// access token, and a player that sent it there would hand it to that host.
PlayerGame player_game(const Url& game_address, play_plan::Start start, std::optional<std::string> cookie,
                       std::optional<std::string> key, std::chrono::system_clock::time_point play_time);

namespace game_page {

inline constexpr std::size_t body_limit = 4'194'304;

// "Mozilla/5.0 (compatible; Orvane Games Launcher/3.5.0)"
std::string user_agent();

// The HTTP client settings of the access check (HEAD, 5 seconds, no redirect followed)
// and of the page read (20 seconds, up to 10 redirects).
http::ClientOptions access_check_client(const SiteTrust& trust = {});
http::ClientOptions page_read_client(const SiteTrust& trust = {});

// The host as the messages name it: the address's host text, empty when it has none.
std::string host_text(const Url& address);

// What a failed play says when a request got no answer, and when the answer was not 2xx:
// "Couldn't reach {host}: {error}", "{host} answered 404 Not Found."
std::string unreachable_message(std::string_view host, std::string_view error);
std::string answered_message(std::string_view host, long status);

// The access check's verdict on a HEAD answer to the game's address: the login address
// when the answer redirects to the access gateway's login, else nothing.
std::optional<Url> access_login(const Url& game, const http::Response& head, std::string_view login_domain);

// Whether an address is the gateway's login: on a host under the login domain (a
// leading dot is added when the setting lacks one), or at "/cdn-cgi/access/login".
bool is_access_login(const Url& address, std::string_view login_domain);

// The response's media type: before any ";", trimmed, ASCII lower case; nothing when
// missing or not plain visible ASCII.
std::optional<std::string> content_type(const http::Response& response);

// The movie a page reduces to when the page itself is the movie.
PageMovies only(Url movie);

// The loader movie of the Thistlewyn game, when `game_address` (before "?" or "#") is
// its loader page on `thistlewyn_host`.
std::optional<PageMovies> loader_fallback(std::string_view game_address, std::string_view thistlewyn_host);

}  // namespace game_page
