#include "launcher/play/play.hpp"

#include <future>
#include <memory>
#include <thread>

#include "build_config.hpp"
#include "core/text.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/page/interop.hpp"

namespace game_page {
namespace {

// Header values with anything but visible ASCII, space or tab are not read as text.
bool plain_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    }
    return true;
}

}  // namespace

std::string user_agent() {
    return std::string("Mozilla/5.0 (compatible; Orvane Games Launcher/") + build_config::version + ")";
}

http::ClientOptions access_check_client(const SiteTrust& trust) {
    http::ClientOptions options;
    options.ca_file = trust.ca_file;
    options.user_agent = user_agent();
    options.total_limit = std::chrono::seconds(5);
    options.max_redirects = 0;
    return options;
}

http::ClientOptions page_read_client(const SiteTrust& trust) {
    http::ClientOptions options;
    options.ca_file = trust.ca_file;
    options.user_agent = user_agent();
    options.total_limit = std::chrono::seconds(20);
    options.max_redirects = 10;
    return options;
}

std::string host_text(const Url& address) { return std::string(address.host().value_or("")); }

std::string unreachable_message(std::string_view host, std::string_view error) {
    // TRANSLATORS: the first %s is a host name, the second the reason from the network.
    return i18n::fill(i18n::tr("Couldn't reach %s: %s"), {host, error});
}

std::string answered_message(std::string_view host, long status) {
    // TRANSLATORS: %1$s is a host name, %2$s an HTTP status such as "404 Not Found".
    return i18n::fill(i18n::tr("%1$s answered %2$s."), {host, http::status_text(status)});
}

bool is_access_login(const Url& address, std::string_view login_domain) {
    std::string suffix = text::ascii_lowercase(login_domain);
    if (!suffix.empty() && suffix.front() != '.') suffix.insert(0, ".");
    if (const auto host = address.host(); host && !suffix.empty() && host->size() >= suffix.size() &&
                                          host->substr(host->size() - suffix.size()) == suffix) {
        return true;
    }
    return address.path().rfind("/cdn-cgi/access/login", 0) == 0;
}

std::optional<Url> access_login(const Url& game, const http::Response& head, std::string_view login_domain) {
    if (head.status < 300 || head.status > 399) return std::nullopt;
    const auto location = head.header("Location");
    if (!location || !plain_header_value(*location)) return std::nullopt;
    auto resolved = Url::parse(*location, game);
    if (!resolved || !is_access_login(*resolved, login_domain)) return std::nullopt;
    return std::move(resolved).value();
}

std::optional<std::string> content_type(const http::Response& response) {
    const auto value = response.header("Content-Type");
    if (!value || !plain_header_value(*value)) return std::nullopt;
    std::string_view type(*value);
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return text::ascii_lowercase(type);
}

PageMovies only(Url movie) {
    return PageMovies{EmbeddedMovie{std::move(movie), std::nullopt, std::nullopt}, {}, {}, false};
}

std::optional<PageMovies> loader_fallback(std::string_view game_address, std::string_view thistlewyn_host) {
    const auto cut = game_address.find_first_of("?#");
    const std::string_view before = game_address.substr(0, cut);
    if (before != "https://" + std::string(thistlewyn_host) + "/game/verly.asp") return std::nullopt;
    auto loader = Url::parse("https://" + std::string(thistlewyn_host) + "/game/TWloader.swf");
    if (!loader) return std::nullopt;
    return only(std::move(loader).value());
}

}  // namespace game_page

namespace {

constexpr const char* no_movie = i18n::tr_noop("Couldn't find the game on its page.");
constexpr const char* reader_fault = i18n::tr_noop("Couldn't read the game's page.");

using game_page::host_text;

std::vector<http::Header> cookie_headers(const std::optional<std::string>& cookie) {
    if (!cookie) return {};
    return {http::Header{"Cookie", *cookie, true}};
}

// The gateway's login address when the game sits behind the access gateway. Any trouble
// with the check only means that no sign-in is needed.
std::optional<Url> check_access(const Url& address, const std::optional<std::string>& cookie, const SiteTrust& trust) {
    auto client = http::Client::make(game_page::access_check_client(trust));
    if (!client) return std::nullopt;
    http::Request request;
    request.method = "HEAD";
    request.url = address.href();
    request.headers = cookie_headers(cookie);
    const auto head = client->send(request);
    if (!head) return std::nullopt;
    return game_page::access_login(address, *head, build_config::access_login_domain);
}

using ReaderResult = Result<PageMovies>;

// Starts the page reader; its result arrives through the returned future, which the play
// thread may also abandon, leaving the reader to finish on its own.
std::future<ReaderResult> start_reader(const Url& address, const std::optional<std::string>& cookie,
                                       const SiteTrust& trust) {
    auto slot = std::make_shared<std::promise<ReaderResult>>();
    auto result = slot->get_future();
    try {
        std::thread([slot, address, cookie, trust] {
            // A fault in the reader must not end the launcher: it becomes the reader's
            // own failure, which the play thread turns into a message.
            try {
                slot->set_value(find_movie(address, cookie, trust));
            } catch (...) {
                try {
                    slot->set_value(Error{std::string(i18n::tr(reader_fault))});
                } catch (...) {
                    // The slot already holds a value; the play thread has it.
                }
            }
        }).detach();
    } catch (...) {
        slot->set_value(Error{std::string(i18n::tr(reader_fault))});
    }
    return result;
}

// Everything the play thread owns.
struct PlayContext {
    EventsProxy events;
    Url address;
    Game game;
    Player player;
    std::optional<std::string> cookie;
    StartingId id = 0;
    std::chrono::system_clock::time_point play_time;
    bool after_sign_in = false;
    SiteTrust trust;
};

void play_thread(PlayContext context) noexcept {
    // Whatever happens, the play ends in StartingEnded once, and a failure in a message:
    // an exception leaving this thread would end the whole launcher.
    bool ended = false;
    auto end_with = [&](std::string message) {
        if (!ended) context.events.post(event::StartingEnded{context.id});
        ended = true;
        context.events.post(event::Message{std::move(message)});
    };
    try {
        PlayPlan plan = plan_play(context.address, context.game, context.cookie, context.after_sign_in, context.trust);
        if (auto* failure = std::get_if<play_plan::Failure>(&plan)) {
            end_with(std::move(failure->message));
        } else if (auto* sign_in = std::get_if<play_plan::SignIn>(&plan)) {
            context.events.post(event::StartingEnded{context.id});
            ended = true;
            context.events.post(event::SignIn{std::move(context.game), sign_in->login.href()});
        } else {
            const Status started =
                start_player(PlayerStart{context.events,
                                         player_game(context.address, std::move(std::get<play_plan::Start>(plan)),
                                                     context.cookie, context.game.key, context.play_time),
                                         context.id, context.player});
            // On success the player's watcher ends the starting mark.
            ended = started.ok();
            if (!started) end_with(started.error());
        }
    } catch (...) {
        try {
            end_with(std::string(i18n::tr(reader_fault)));
        } catch (...) {
            // Out of memory even for the message: nothing more can be said.
        }
    }
}

}  // namespace

PlayPlan plan_play(const Url& address, const Game& game, const std::optional<std::string>& cookie, bool after_sign_in,
                   const SiteTrust& trust) {
    std::optional<std::future<ReaderResult>> reader;
    std::optional<PageMovies> direct;
    if (embedded_movie::is_movie(address.href(), std::nullopt)) {
        direct = game_page::only(address);
    } else {
        reader = start_reader(address, cookie, trust);
    }

    if (auto login = check_access(address, cookie, trust)) {
        if (after_sign_in)
            return play_plan::Failure{i18n::fill(i18n::tr("Couldn't sign in to %s."), {host_text(address)})};
        return play_plan::SignIn{std::move(*login)};
    }

    ReaderResult found = direct ? ReaderResult(std::move(*direct)) : reader->get();
    if (!found) {
        auto fallback = game_page::loader_fallback(address.href(), build_config::thistlewyn_host);
        if (!fallback) return play_plan::Failure{found.error()};
        found = std::move(*fallback);
    }
    PageMovies& page = found.value();
    auto title = game.name ? game.name : page.title;
    return play_plan::Start{std::move(page), std::move(title)};
}

PlayerGame player_game(const Url& game_address, play_plan::Start start, std::optional<std::string> cookie,
                       std::optional<std::string> key, std::chrono::system_clock::time_point play_time) {
    if (start.page.movie.url.host() != game_address.host()) cookie.reset();
    return PlayerGame{std::move(start.page.movie),
                      std::move(start.page.companions),
                      start.page.beside,
                      std::move(start.title),
                      std::move(cookie),
                      std::move(key),
                      play_time};
}

Result<PageMovies> find_movie(const Url& address, const std::optional<std::string>& cookie, const SiteTrust& trust) {
    const std::string host = host_text(address);
    auto client = http::Client::make(game_page::page_read_client(trust));
    if (!client) return Error{game_page::unreachable_message(host, client.error())};

    http::Request request;
    request.url = address.href();
    request.headers = cookie_headers(cookie);
    request.body_limit = game_page::body_limit;
    // Only a page is read; a movie answering directly is played from its address.
    request.want_body = [](const http::Response& head) {
        const auto type = game_page::content_type(head);
        return head.status >= 200 && head.status <= 299 && type && type->rfind("text/", 0) == 0;
    };
    auto answer = client->send(request);
    if (!answer) return Error{game_page::unreachable_message(host, answer.error())};
    if (answer->status < 200 || answer->status > 299) return Error{game_page::answered_message(host, answer->status)};

    auto final_address = Url::parse(answer->url);
    if (!final_address) return Error{std::string(i18n::tr(no_movie))};
    const auto type = game_page::content_type(*answer);
    if (type && type->rfind("text/", 0) == 0) {
        if (answer->body_error) {
            // TRANSLATORS: the first %s is a host name, the second the reason.
            const char* unread = i18n::tr("Couldn't read the game's page from %s: %s");
            return Error{i18n::fill(unread, {host, *answer->body_error})};
        }
        const std::string page = text::valid_or_lossy_utf8(std::move(answer->body));
        auto movies = EmbeddedMovie::find_all(page, *final_address);
        if (movies.empty()) return Error{std::string(i18n::tr(no_movie))};
        PageMovies found{std::move(movies.front()),
                         {},
                         embedded_movie::page_title(page),
                         page.find("function toggleSbS") != std::string::npos};
        found.companions.assign(std::make_move_iterator(movies.begin() + 1), std::make_move_iterator(movies.end()));
        return found;
    }
    if (embedded_movie::is_movie(answer->url, type) || embedded_movie::is_movie(answer->url, std::nullopt)) {
        return game_page::only(std::move(final_address).value());
    }
    return Error{std::string(i18n::tr(no_movie))};
}

bool is_web_game(const Url& address) { return address.scheme() == "http" || address.scheme() == "https"; }

bool play(Game game, std::optional<std::string> cookie, bool after_sign_in, Player player, EventsProxy events,
          StartingId id, std::chrono::system_clock::time_point play_time, SiteTrust trust) {
    auto address = Url::parse(game.url);
    if (!address || !is_web_game(*address)) return false;
    // The thread's sender is kept back so that a thread that cannot start can still say so.
    EventsProxy own = events.clone();
    PlayContext context{std::move(events), std::move(address).value(),
                        std::move(game),   std::move(player),
                        std::move(cookie), id,
                        play_time,         after_sign_in,
                        std::move(trust)};
    try {
        std::thread(play_thread, std::move(context)).detach();
    } catch (...) {
        // Nothing was started: the caller ends the starting mark; say why here.
        own.post(event::Message{std::string(i18n::tr(reader_fault))});
        return false;
    }
    return true;
}
