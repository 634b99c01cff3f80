// Play from the request to the running player: a real game site on 127.0.0.1, the real
// stand-in player as a child process, and the events that the play posts.

#include "launcher/play/play.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "build_config.hpp"
#include "launcher/core/log.hpp"
#include "temp_home.hpp"
#include "test_certificates.hpp"

namespace {

using namespace std::chrono_literals;

// A game site with pages of every kind the launcher meets, over http, or over https with
// the given certificate.
class GameSite {
public:
    // The site is serving before the constructor returns, so a test can ask it for pages at once.
    // serve() is called from the body, when the members its thread and handlers use have already
    // been initialised.
    GameSite() : server_(std::make_unique<httplib::Server>()) { serve(); }
    GameSite(const std::filesystem::path& cert, const std::filesystem::path& key)
        : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())), scheme_("https") {
        // A certificate or key that didn't load shows here. It is EXPECT because gtest's ASSERT
        // macros return from the function they stand in, which a constructor doesn't allow.
        EXPECT_TRUE(server_->is_valid());
        serve();
    }
    ~GameSite() {
        // Stopping comes before joining: listen_after_bind returns only once the server stops, so
        // a join placed first would wait forever. Without the join, destroying a thread that is
        // still joinable would end the whole test program.
        server_->stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path; }
    // Gives a copy made under the lock, because the server's threads may be appending while a test
    // searches the list.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Registers the pages, then binds, then listens, in that order: a request can arrive as soon
    // as the server listens, and url() needs the port that binding gives.
    void serve() {
        httplib::Server& server = *server_;
        // Runs before a page's own handler, so a request is noted even when that handler then
        // sleeps, refuses or breaks off. Unhandled lets the normal routing go on. An entry is
        // method, path and cookie without the query, and keeps its last space when there is no
        // cookie: "GET /slow.html ".
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.method + " " + request.path + " " + request.get_header_value("Cookie"));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The first movie has parameters in two places, a=1 in its address and b=2 in flashvars.
        // The two embeds after it are companions: one has no name and a percent-encoded file name,
        // the other has a name attribute. The byte E9 is an accented e in ISO-8859-1 but isn't
        // valid UTF-8 here, so the page also carries text that depends on its charset.
        const std::string game_page =
            "<html><head><title>Brackenmoor Page</title></head><body>\n"
            "<p>caf\xE9</p><script>function toggleSbS() {}</script>\n"
            "<object data=\"/movies/main.swf?a=1\" type=\"application/x-shockwave-flash\">"
            "<param name=\"flashvars\" value=\"b=2\"></object>\n"
            "<embed src=\"/movies/Lobby%20Music.swf\">\n"
            "<embed src=\"/movies/chat.swf\" name=\"Chat Room\">\n"
            "</body></html>";
        // The type is in capitals and has a charset after it, so this page is taken for HTML only
        // if case and parameters are ignored.
        server.Get("/game.html", [game_page](const httplib::Request&, httplib::Response& response) {
            response.set_content(game_page, "TEXT/HTML; charset=ISO-8859-1");
        });
        server.Get("/moved.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/game.html", 302);
        });
        // The login address is relative here and absolute, on another host, in the next page. The
        // launcher has to resolve the first against the game's address before it can show it.
        server.Get("/gated.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/cdn-cgi/access/login/site?kid=1", 302);
        });
        server.Get("/gated-host.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("https://team.cloudflareaccess.com/x", 302);
        });
        // The server sends HEAD requests to Get handlers too, so a page that treats the two
        // differently has to look at the method itself.
        server.Get("/no-head.html", [game_page](const httplib::Request& request, httplib::Response& response) {
            if (request.method == "HEAD") {
                response.status = 405;
                return;
            }
            response.set_content(game_page, "text/html");
        });
        // The six seconds must stay longer than the access check's time limit. With a longer limit
        // the redirect to the login would be seen in time, and the play would ask for a sign-in
        // instead of starting the player.
        server.Get("/slow-head.html", [game_page](const httplib::Request& request, httplib::Response& response) {
            if (request.method == "HEAD") {
                std::this_thread::sleep_for(6s);
                response.set_redirect("/cdn-cgi/access/login", 302);
                return;
            }
            response.set_content(game_page, "text/html");
        });
        server.Get("/broken.html", [](const httplib::Request&, httplib::Response& response) {
            // Promises more than it sends: the page breaks off after its head.
            response.set_content_provider(1000, "text/html", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                // Six bytes of the promised 1000 go out, then false ends the response, so the
                // client sees a body cut short and not a short page that is complete.
                sink.write("<html>", 6);
                return false;
            });
        });
        server.Get("/missing.html",
                   [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        server.Get("/huge.html", [](const httplib::Request&, httplib::Response& response) {
            // The padding alone is as long as the body limit, so the embed starts 12 bytes past
            // it, after "<html><body>". A reader that stops at the limit finds no movie; one that
            // read on would find late.swf.
            std::string page = "<html><body>" + std::string(game_page::body_limit, ' ');
            page += "<embed src=\"/movies/late.swf\"></body></html>";
            response.set_content(page, "text/html");
        });
        // Neither HTML nor Flash by its type, so there is no page to search and no movie to play.
        server.Get("/blob", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("\x01\x02", "application/octet-stream");
        });
        // Neither this address nor its target ends in .swf, so only the content type of the last
        // answer tells that this is a movie.
        server.Get("/to-movie", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/movie-data", 301);
        });
        server.Get("/movie-data", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("FWS", "application/x-shockwave-flash");
        });
        server.Get("/direct.swf", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("FWS", "application/x-shockwave-flash");
        });
        // Redirects to itself without end, so the client's own limit on redirects is what stops
        // it.
        server.Get("/loop",
                   [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop", 302); });
        // The target comes from the query, which lets a test send the launcher to another host,
        // port or scheme. An & inside the target would end the parameter, so targets are written
        // without one.
        server.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(request.get_param_value("to"), 302);
        });
        // Only the GET waits, so the access check passes quickly and the page read is what stays
        // open for two seconds.
        server.Get("/slow.html", [game_page](const httplib::Request& request, httplib::Response& response) {
            if (request.method == "GET") std::this_thread::sleep_for(2s);
            response.set_content(game_page, "text/html");
        });
        // The system picks a free port, so several sites can run side by side in one test. Binding
        // here, before the thread starts, means port_ is set once and not written again while
        // others read it.
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Stopping a server that has not started listening yet would not stop it.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Held through the base class, so the same code serves http and https; the constructor decides
    // which kind it is.
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_ = "http";
    std::thread thread_;
    int port_ = 0;
    // Guards requests_, which the server's threads write and the test's thread reads.
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A movie for tests that start a player directly, without any page. The address is a constant that
// parses, so value() has something to give.
EmbeddedMovie a_movie() { return EmbeddedMovie{Url::parse("https://g.example/m.swf").value(), {}, {}}; }

// gtest makes a new fixture for each test, so each has its own home folder, site and queue, and
// events or requests of one test can't be counted in another.
class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Requests to the test's own sites must go straight to them, even where the environment
        // names a proxy, as one test here does on purpose.
        home_.set("no_proxy", "127.0.0.1,localhost");
        home_.set("STAND_IN_RECORD", record_path());
        home_.unset("STAND_IN_DELETE_AFTER_MS");
        home_.unset("STAND_IN_EXIT_AFTER_MS");
        home_.unset("STAND_IN_EXIT_STATUS");
        home_.unset("STAND_IN_SIGNAL");
        home_.unset("STAND_IN_SESSIONS");
        home_.unset("STAND_IN_IGNORE_TERM");
    }

    std::filesystem::path record_path() const { return home_.root() / "record.json"; }

    // The default argument also serves as a marker: the player's own arguments come last on the
    // command line, so tests look for --no-gui at its end.
    Player player(std::vector<std::string> args = {"--no-gui"}) const {
        return Player{std::move(args), std::filesystem::path(STAND_IN_PLAYER)};
    }

    // Waits for `count` events, or until the time is up.
    std::vector<LauncherEvent> events(std::size_t count, std::chrono::seconds limit = 15s) {
        std::vector<LauncherEvent> seen;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Returns as soon as it has enough, leaving later events queued for the next call. Asking
        // for more than should come turns the limit into a check that nothing else arrives:
        // events(2, 2s) with one result means two seconds passed without a second event.
        while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (auto event = queue_->take()) {
                seen.push_back(std::move(*event));
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return seen;
    }

    // The play's failure: StartingEnded for the id, then the message.
    std::string failure(StartingId id) {
        auto seen = events(2, 30s);
        // A wrong outcome comes back as text in angle brackets, because ASSERT can't be used in a
        // function that returns a value. The caller's comparison then fails and prints what came
        // instead.
        if (seen.size() != 2) return "<" + std::to_string(seen.size()) + " events>";
        const auto* ended = std::get_if<event::StartingEnded>(&seen[0]);
        const auto* message = std::get_if<event::Message>(&seen[1]);
        if (ended == nullptr || ended->id != id || message == nullptr) return "<other events>";
        return message->text;
    }

    // Starts the stand-in for a small movie, as a play's last step does.
    Status start_game(StartingId id, std::optional<std::string> title = std::nullopt,
                      std::optional<Player> program = std::nullopt) {
        return start_player(PlayerStart{proxy_, PlayerGame{a_movie(), {}, false, std::move(title), {}, {}, play_time_},
                                        id, program ? *program : player()});
    }

    nlohmann::json record() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Returns at once if a record is already there, even one from an earlier player. A test
        // that starts a second player and wants its record has to remove the first one beforehand.
        while (!std::filesystem::exists(record_path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::ifstream in(record_path());
        // The last argument turns parse exceptions off: a missing or malformed record gives a
        // discarded value, which then fails the test's own checks.
        return nlohmann::json::parse(in, nullptr, false);
    }

    void wait_for_no_players() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The list of running players is changed by their watchers, not by this thread, so it is
        // polled, for at most ten seconds.
        while (!players::running().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(players::running().empty());
        // A watcher takes its player out of the list before its last tidying; let it
        // finish before the test's environment goes.
        std::this_thread::sleep_for(50ms);
    }

    // Declared first and so destroyed last: the home folder is still there while the site, queue
    // and proxy go.
    TempHome home_;
    GameSite site_;
    std::shared_ptr<loop::EventQueue<LauncherEvent>> queue_ = std::make_shared<loop::EventQueue<LauncherEvent>>();
    // Built from queue_, so it has to stay below it.
    EventsProxy proxy_{queue_};
    // The odd 123 milliseconds are there to be seen: a time cut to whole seconds on its way to the
    // player would end in 000 and not match "1700000000123".
    const std::chrono::system_clock::time_point play_time_{std::chrono::milliseconds(1'700'000'000'123)};
};

TEST_F(PlayTest, PlaysTheFirstMovieWithItsCompanionsCookieAndParameters) {
    home_.set("STAND_IN_DELETE_AFTER_MS", "200");
    home_.set("STAND_IN_EXIT_AFTER_MS", "400");
    ASSERT_TRUE(play(Game{site_.url("/moved.html"), std::nullopt, "brm"}, "CF_Authorization=abc", false,
                     player({"--one", "--two"}), proxy_, 5, play_time_));

    const auto seen = events(1);
    ASSERT_EQ(seen.size(), 1u);
    // std::get throws if the event is of another kind, which also fails the test.
    EXPECT_EQ(std::get<event::StartingEnded>(seen[0]).id, 5u);

    const auto started = record();
    const auto& argv = started["argv"];
    ASSERT_TRUE(argv.is_array());
    // The order is part of what is checked. The title is the page's own, as the game has no name.
    // The first companion's address keeps its %20 while its name is decoded to "Lobby Music"; the
    // second takes its name attribute, "Chat Room", over its file name. The cookie gains a path,
    // the address's a=1 comes before the flashvars' b=2, and the caller's arguments end the line.
    const std::vector<std::string> expected{STAND_IN_PLAYER,
                                            site_.url("/movies/main.swf?a=1"),
                                            "--tcp-connections",
                                            "allow",
                                            "--title=Brackenmoor Page",
                                            "--companion=" + site_.url("/movies/Lobby%20Music.swf"),
                                            "--companion-name=Lobby Music",
                                            "--companion=" + site_.url("/movies/chat.swf"),
                                            "--companion-name=Chat Room",
                                            "--companion-beside",
                                            "--cookie=CF_Authorization=abc; Path=/",
                                            "-Pa=1",
                                            "-Pb=2",
                                            "--one",
                                            "--two"};
    EXPECT_EQ(argv.get<std::vector<std::string>>(), expected);
    const auto& env = started["env"];
    EXPECT_EQ(env["NIMBO_APP_ID"], "com.orvane.GamesLauncher");
    EXPECT_EQ(env["NIMBO_LAUNCHER_GAME"], "brm");
    EXPECT_EQ(env["NIMBO_LAUNCHER_PLAY_TIME"], "1700000000123");
    // The file is named after the launcher's process and the play's id, as in "1234-5" for process
    // 1234, so plays of two launchers sharing the cache don't meet in one file.
    const std::filesystem::path starting = env["NIMBO_LAUNCHER_STARTING"].get<std::string>();
    EXPECT_EQ(starting.parent_path(), home_.root() / "cache" / "com.orvane.GamesLauncher" / "starting");
    EXPECT_EQ(starting.filename(), std::to_string(::getpid()) + "-5");

    // The starting file may be looked for only after the player's watcher has finished.
    wait_for_no_players();
    EXPECT_FALSE(std::filesystem::exists(starting));
    // A normal end says nothing more.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(queue_->empty());
    // The access check and the page read both carried the cookie.
    const auto requests = site_.requests();
    // The HEAD is looked for at the address asked for and the GET at the redirect's target, so
    // this also shows that the cookie survives a redirect on the same host.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "HEAD /moved.html CF_Authorization=abc"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /game.html CF_Authorization=abc"), requests.end());
}

TEST_F(PlayTest, TheShownNameIsTheTitleAndAHeadRefusalDoesNotMatter) {
    ASSERT_TRUE(play(Game{site_.url("/no-head.html"), "Brackenmoor", std::nullopt}, std::nullopt, false, player(),
                     proxy_, 1, play_time_));
    const auto argv = record()["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv.at(4), "--title=Brackenmoor");
    EXPECT_EQ(argv.back(), "--no-gui");
    EXPECT_TRUE(
        std::none_of(argv.begin(), argv.end(), [](const std::string& a) { return a.rfind("--cookie", 0) == 0; }));
    // A game without a key leaves the variable out altogether; it isn't passed empty.
    EXPECT_FALSE(record()["env"].contains("NIMBO_LAUNCHER_GAME"));
    wait_for_no_players();
}

TEST_F(PlayTest, AnAccessCheckThatTimesOutDoesNotStopThePlay) {
    // The gateway's answer comes after the check's time limit, so it is never seen.
    ASSERT_TRUE(play(Game{site_.url("/slow-head.html"), "Slow", std::nullopt}, std::nullopt, false, player(), proxy_, 1,
                     play_time_));
    // The ten seconds that record() waits have to cover the access check's full time limit and the
    // page read after it.
    const auto argv = record()["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv.at(1), site_.url("/movies/main.swf?a=1"));
    const auto seen = events(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::StartingEnded>(seen[0]));
    wait_for_no_players();
}

TEST_F(PlayTest, MoviesAnsweringDirectly) {
    // A movie address is played without reading it; its query still gives parameters.
    ASSERT_TRUE(play(Game{site_.url("/direct.SWF?a=1&b=2#top"), std::nullopt, std::nullopt}, std::nullopt, false,
                     player(), proxy_, 1, play_time_));
    // The fragment stays in the movie's address but not in the parameters: b is "2", not "2#top".
    // With neither a name nor a page to take one from, there is no --title at all.
    auto argv = record()["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv, (std::vector<std::string>{STAND_IN_PLAYER, site_.url("/direct.SWF?a=1&b=2#top"),
                                              "--tcp-connections", "allow", "-Pa=1", "-Pb=2", "--no-gui"}));
    wait_for_no_players();
    // The site's route is /direct.swf in small letters, so a GET for this address would have been
    // answered 404. rfind at position 0 tests whether the entry begins with GET.
    for (const auto& request : site_.requests()) EXPECT_EQ(request.rfind("GET", 0), std::string::npos) << request;
    // Otherwise the next record() would give the first player's command line again.
    std::filesystem::remove(record_path());
    // Takes the first play's StartingEnded off the queue.
    events(1);

    // A Flash content type after redirects is played from the final address.
    ASSERT_TRUE(play(Game{site_.url("/to-movie"), std::nullopt, std::nullopt}, std::nullopt, false, player(), proxy_, 2,
                     play_time_));
    argv = record()["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv.at(1), site_.url("/movie-data"));
    wait_for_no_players();
}

TEST_F(PlayTest, FailuresEndTheNoteThenSayWhy) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/missing.html", "127.0.0.1 answered 404 Not Found."},
        {"/huge.html", "Couldn't find the game on its page."},
        {"/blob", "Couldn't find the game on its page."},
    };
    // Raised before each play, so the first is 11 and the last 18. failure() compares the id, so
    // an event left from an earlier play can't pass for this one's.
    StartingId id = 10;
    for (const auto& [path, message] : cases) {
        ASSERT_TRUE(
            play(Game{site_.url(path), "G", std::nullopt}, std::nullopt, false, player(), proxy_, ++id, play_time_));
        // Waits for both events before the next play starts, so the plays follow one another and
        // their events don't mix.
        EXPECT_EQ(failure(id), message) << path;
    }
    ASSERT_TRUE(play(Game{site_.url("/broken.html"), "G", std::nullopt}, std::nullopt, false, player(), proxy_, ++id,
                     play_time_));
    const std::string broken = failure(id);
    // Only the beginning is compared, because what follows the colon is the transfer's own error
    // text.
    EXPECT_EQ(broken.rfind("Couldn't read the game's page from 127.0.0.1: ", 0), 0u) << broken;
    // A failure on the way through redirects is a failure to reach, not the last redirect's answer.
    const std::vector<std::pair<std::string, std::string>> unreachable = {
        {"http://127.0.0.1:1/game.html", "Couldn't connect to server: "},
        {site_.url("/loop"), "Number of redirects hit maximum amount: "},
        {site_.url("/redirect?to=http://127.0.0.1:1/game.html"), "Couldn't connect to server: "},
    };
    // These count on nothing listening on port 1, where a connection is refused at once. In the
    // last case the site does answer, with a 302, yet the message must name the failed connection
    // behind it.
    for (const auto& [address, error] : unreachable) {
        ASSERT_TRUE(play(Game{address, "G", std::nullopt}, std::nullopt, false, player(), proxy_, ++id, play_time_));
        const std::string message = failure(id);
        EXPECT_EQ(message.rfind("Couldn't reach 127.0.0.1: " + error, 0), 0u) << address << ": " << message;
    }

    // The page is good and its movie is found, so the missing player program is the only reason
    // left to fail.
    ASSERT_TRUE(play(Game{site_.url("/game.html"), "G", std::nullopt}, std::nullopt, false,
                     Player{{"--no-gui"}, std::nullopt}, proxy_, ++id, play_time_));
    EXPECT_EQ(failure(id), "Couldn't find Nimbo.");
    // Covers the whole test: none of the plays above started a player.
    EXPECT_FALSE(std::filesystem::exists(record_path()));
}

TEST_F(PlayTest, GamesOverHttpsAreCheckedAgainstTheTrustedAuthority) {
    const TestCertificates certificates;
    // Two sites besides the fixture's plain one, each on its own port. They are declared after the
    // certificates, so they are gone before those are.
    GameSite trusted(certificates.server_certificate(), certificates.server_key_file());
    GameSite self_signed(certificates.self_signed_certificate(), certificates.self_signed_key_file());
    const SiteTrust test_authority{certificates.ca_file()};

    ASSERT_TRUE(play(Game{trusted.url("/moved.html"), std::nullopt, "brm"}, "CF_Authorization=abc", false, player(),
                     proxy_, 1, play_time_, test_authority));
    const auto argv = record()["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv.at(1), trusted.url("/movies/main.swf?a=1"));
    // Index 7 follows the title at 4 and the first companion's address and name at 5 and 6.
    // Addresses on the page are relative, so they must come out with the https scheme and this
    // site's port.
    EXPECT_EQ(argv.at(7), "--companion=" + trusted.url("/movies/chat.swf"));
    wait_for_no_players();
    const auto requests = trusted.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "HEAD /moved.html CF_Authorization=abc"), requests.end());

    // Without the test authority the same site is not trusted, and a self-signed one never is.
    const std::vector<std::pair<std::string, SiteTrust>> refused = {
        {trusted.url("/game.html"), SiteTrust{}},
        {self_signed.url("/game.html"), SiteTrust{}},
        {self_signed.url("/game.html"), test_authority},
    };
    for (const auto& [address, trust] : refused) {
        // Called directly, so the result comes back here and no player or event is involved.
        const auto found = find_movie(Url::parse(address).value(), std::nullopt, trust);
        ASSERT_FALSE(found.ok()) << address;
        EXPECT_EQ(found.error().rfind("Couldn't reach 127.0.0.1: SSL peer certificate", 0), 0u) << found.error();
    }
    // The certificate is refused during the TLS handshake, before any HTTP request is sent, so the
    // site has nothing to note, not even a cookie.
    EXPECT_TRUE(self_signed.requests().empty());

    // The page read never leaves https for plain http, and the plain site is never asked.
    const auto downgraded = find_movie(Url::parse(trusted.url("/redirect?to=" + site_.url("/game.html"))).value(),
                                       "CF_Authorization=abc", test_authority);
    ASSERT_FALSE(downgraded.ok());
    EXPECT_EQ(downgraded.error().rfind("Couldn't reach 127.0.0.1: ", 0), 0u) << downgraded.error();
    // Nothing else in this test uses the plain site, so a single entry would mean that the
    // redirect was followed and the cookie's play went on over http.
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(PlayTest, TheLoaderPageFallsBackToItsLoaderMovie) {
    // The loader page's site cannot be reached: every request goes to a proxy that is not there.
    home_.set("https_proxy", "http://127.0.0.1:1");
    // Other spellings of the proxy settings could come from outside and lead elsewhere. With them
    // cleared, https goes to the closed port and the real host is not contacted by the test. The
    // fixture's no_proxy covers only the loopback names.
    home_.unset("HTTPS_PROXY");
    home_.unset("all_proxy");
    home_.unset("ALL_PROXY");
    const std::string host = build_config::thistlewyn_host;
    ASSERT_TRUE(play(Game{"https://" + host + "/game/verly.asp?server=2", "Thistlewyn", std::nullopt}, std::nullopt,
                     false, player(), proxy_, 1, play_time_));
    const auto argv = record()["argv"].get<std::vector<std::string>>();
    // The loader movie is taken from the page's own folder, and the page's query goes no further:
    // server=2 appears neither in the movie's address nor as a -P parameter.
    EXPECT_EQ(argv, (std::vector<std::string>{STAND_IN_PLAYER, "https://" + host + "/game/TWloader.swf",
                                              "--tcp-connections", "allow", "--title=Thistlewyn", "--no-gui"}));
    wait_for_no_players();

    // Any other page of the same site fails as it is.
    ASSERT_TRUE(play(Game{"https://" + host + "/game/other.asp", "Thistlewyn", std::nullopt}, std::nullopt, false,
                     player(), proxy_, 2, play_time_));
    events(1);  // the first play's player ending
    // This works only because the first play's event was taken before: failure() wants id 2 at the
    // front of the queue and would give "<other events>" otherwise.
    const std::string message = failure(2);
    EXPECT_EQ(message.rfind("Couldn't reach " + host + ": ", 0), 0u) << message;
}

TEST_F(PlayTest, ThePlayerGetsNoDescriptorButTheStandardThree) {
    // Another game's page read is in flight, its connection open, while this player starts.
    ASSERT_TRUE(play(Game{site_.url("/slow.html"), "Slow", std::nullopt}, std::nullopt, false,
                     Player{{"--no-gui"}, std::nullopt}, proxy_, 1, play_time_));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The space at the end stands before an empty cookie. The site notes a request before its
    // handler sleeps, so once this entry is there the connection stays open for about two more
    // seconds, and the next player has to start within them.
    auto reading = [&] {
        const auto requests = site_.requests();
        return std::find(requests.begin(), requests.end(), "GET /slow.html ") != requests.end();
    };
    while (!reading() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(reading());
    // The slow play has no player program, so the only record that can appear is this player's.
    ASSERT_TRUE(start_game(2).ok());
    // The site runs in this process too, so its sockets are open here as well as the page read's.
    // One that was passed on to the child would show as a number above 2.
    EXPECT_EQ(record()["fds"], nlohmann::json::parse("[0, 1, 2]"));
    wait_for_no_players();
    // The slow play ends after its read, without a player program.
    std::vector<std::string> messages;
    // Three events are due: a StartingEnded from each play and the slow play's message. How the
    // two plays interleave isn't fixed, so only the messages are compared.
    for (const auto& event : events(3, 30s)) {
        if (const auto* message = std::get_if<event::Message>(&event)) messages.push_back(message->text);
    }
    EXPECT_EQ(messages, std::vector<std::string>{"Couldn't find Nimbo."});
}

// Runs orvane-launcher-tool with the arguments, each quoted for the shell.
std::pair<int, nlohmann::json> run_tool(const std::vector<std::string>& arguments) {
    std::string command = ORVANE_TOOL;
    // Single quotes keep &, ? and spaces from the shell. An argument must not hold a single quote
    // itself, as it would end the quoting.
    for (const auto& argument : arguments) command += " '" + argument + "'";
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {-1, nullptr};
    std::string out;
    char buffer[4096];
    // Reads until the end of the output before closing, so a long answer can't leave the tool
    // waiting on a full pipe.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code: a tool that exits with 1 gives 1 here, one
    // ended by a signal gives -1. Output that isn't JSON becomes a discarded value and doesn't
    // throw.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, nlohmann::json::parse(out, nullptr, false)};
}

TEST_F(PlayTest, ThePlayerCommandToolAnswersAsPlayWould) {
    ASSERT_TRUE(play(Game{site_.url("/moved.html"), std::nullopt, "brm"}, "CF_Authorization=abc", false,
                     player({"--one", "--two"}), proxy_, 1, play_time_));
    auto played = record()["argv"].get<std::vector<std::string>>();
    // The tool's answer begins with the movie, without the player's path, so that goes before the
    // two are compared.
    played.erase(played.begin());
    wait_for_no_players();
    const auto starting_folder = home_.root() / "cache" / "com.orvane.GamesLauncher" / "starting";
    // The folder exists because of the play above and is empty because its player has ended. From
    // this start, a file found later could only be one that the tool left.
    ASSERT_TRUE(std::filesystem::is_empty(starting_folder));

    auto [code, answer] = run_tool({"player-command", site_.url("/moved.html"), "--key", "brm", "--cookie",
                                    "CF_Authorization=abc", "--", "--one", "--two"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answer["argv"].get<std::vector<std::string>>(), played);
    const auto& env = answer["env"];
    // The count rules out extra variables; the four are checked one by one below.
    EXPECT_EQ(env.size(), 4u) << env;
    EXPECT_EQ(env["NIMBO_APP_ID"], "com.orvane.GamesLauncher");
    EXPECT_EQ(env["NIMBO_LAUNCHER_GAME"], "brm");
    // The tool uses its own time of asking, so only a lower bound can be given. It is in
    // milliseconds, so a time in seconds would fall far below it, and it needs a 64-bit number.
    EXPECT_GT(std::stoll(env["NIMBO_LAUNCHER_PLAY_TIME"].get<std::string>()), 1'700'000'000'000);
    const std::filesystem::path starting = env["NIMBO_LAUNCHER_STARTING"].get<std::string>();
    // Only the folder is compared, since the file's name depends on the tool's own process id.
    EXPECT_EQ(starting.parent_path(), starting_folder);
    EXPECT_TRUE(std::filesystem::is_empty(starting_folder));

    // The cookie goes only to a movie on the game's own host, wherever the page was read.
    const std::string elsewhere = "http://localhost:" + site_.url("/").substr(std::string("http://127.0.0.1:").size());
    const struct {
        std::string address;
        std::string movie;
        bool cookie;
    } hosts[] = {
        {site_.url("/game.html"), site_.url("/movies/main.swf?a=1"), true},
        {site_.url("/to-movie"), site_.url("/movie-data"), true},
        {site_.url("/redirect?to=" + elsewhere + "game.html"), elsewhere + "movies/main.swf?a=1", false},
        {site_.url("/redirect?to=" + elsewhere + "direct.swf"), elsewhere + "direct.swf", false},
    };
    for (const auto& c : hosts) {
        std::tie(code, answer) = run_tool({"player-command", c.address, "--cookie", "CF_Authorization=abc"});
        ASSERT_TRUE(answer.contains("argv")) << c.address << ": " << answer;
        const auto argv = answer["argv"].get<std::vector<std::string>>();
        EXPECT_EQ(argv.at(0), c.movie) << c.address;
        // Counting also catches a cookie passed twice, which a plain search would not.
        EXPECT_EQ(std::count(argv.begin(), argv.end(), "--cookie=CF_Authorization=abc; Path=/"), c.cookie ? 1 : 0)
            << c.address << ": " << answer;
    }

    // Without player arguments the player gets the launcher's default, and a name is the title.
    std::tie(code, answer) = run_tool({"player-command", site_.url("/direct.swf"), "--name", "Direct"});
    EXPECT_EQ(answer["argv"],
              nlohmann::json::parse(R"([")" + site_.url("/direct.swf") +
                                    R"(", "--tcp-connections", "allow", "--title=Direct", "--no-gui"])"));

    // The first two ask for the same page: before a sign-in the answer is the login's full
    // address, after one it is an error, so a login that doesn't help can't go round and round.
    const std::vector<std::pair<std::vector<std::string>, nlohmann::json>> answers = {
        {{site_.url("/gated.html")}, {{"sign_in", site_.url("/cdn-cgi/access/login/site?kid=1")}}},
        {{site_.url("/gated.html"), "--after-sign-in"}, {{"error", "Couldn't sign in to 127.0.0.1."}}},
        {{site_.url("/missing.html")}, {{"error", "127.0.0.1 answered 404 Not Found."}}},
        {{site_.url("/blob")}, {{"error", "Couldn't find the game on its page."}}},
    };
    for (const auto& [arguments, expected] : answers) {
        std::vector<std::string> command{"player-command"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::tie(code, answer) = run_tool(command);
        // An error about the game is still an answer, given as JSON with exit code 0. Code 1 is
        // for a command the tool can't use, as below.
        EXPECT_EQ(code, 0) << arguments[0];
        EXPECT_EQ(answer, expected) << arguments[0];
    }
    // In turn: no address, a scheme other than http and https, an option without its value, and an
    // unknown option.
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"player-command"},
                                               {"player-command", "ftp://g.example/game"},
                                               {"player-command", site_.url("/game.html"), "--name"},
                                               {"player-command", site_.url("/game.html"), "--unknown"}}) {
        EXPECT_EQ(run_tool(wrong).first, 1) << wrong.back();
    }
    EXPECT_TRUE(std::filesystem::is_empty(starting_folder));
}

TEST_F(PlayTest, AGatewayLoginAsksForASignInThenFailsAfterOne) {
    const Game game{site_.url("/gated.html"), "Gated", "gk"};
    ASSERT_TRUE(play(game, std::nullopt, false, player(), proxy_, 3, play_time_));
    // The order matters to whoever takes the events: the starting note ends first, then the
    // sign-in is asked for.
    auto seen = events(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<event::StartingEnded>(seen[0]).id, 3u);
    const auto& sign_in = std::get<event::SignIn>(seen[1]);
    EXPECT_EQ(sign_in.game.url, game.url);
    EXPECT_EQ(sign_in.game.key, "gk");
    // The site sent only a path; the event carries the full address, resolved against the game's.
    EXPECT_EQ(sign_in.login_address, site_.url("/cdn-cgi/access/login/site?kid=1"));

    // The same page again, now with the flag that a sign-in has been done. The gateway still
    // redirects to its login, and this time that is a failure and not a second request to sign in.
    ASSERT_TRUE(play(game, "CF_Authorization=x", true, player(), proxy_, 4, play_time_));
    EXPECT_EQ(failure(4), "Couldn't sign in to 127.0.0.1.");

    ASSERT_TRUE(play(Game{site_.url("/gated-host.html"), std::nullopt, std::nullopt}, std::nullopt, false, player(),
                     proxy_, 5, play_time_));
    seen = events(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<event::SignIn>(seen[1]).login_address, "https://team.cloudflareaccess.com/x");
    EXPECT_FALSE(std::filesystem::exists(record_path()));
}

TEST_F(PlayTest, OnlyHttpAndHttpsGamesStart) {
    // False means that nothing was started and that no event will follow for the id, so a caller
    // has no StartingEnded to wait for.
    EXPECT_FALSE(play(Game{"ftp://g.example/game", {}, {}}, std::nullopt, false, player(), proxy_, 1, play_time_));
    EXPECT_FALSE(play(Game{"not an address", {}, {}}, std::nullopt, false, player(), proxy_, 2, play_time_));
    EXPECT_TRUE(queue_->empty());
}

TEST(GamePage, AccessLoginVerdicts) {
    const Url game = Url::parse("https://games.example/play/g.html").value();
    // Login hosts are written out rather than built from the setting, so a setting that
    // misses other teams' hosts shows here.
    const std::string domain = build_config::access_login_domain;
    // A case without `login` is an answer that must not be taken for a login page.
    struct Case {
        long status;
        std::optional<std::string> location;
        std::optional<std::string> login;
    };
    // Either the host or the path makes a login. The host must lie under the login domain after a
    // dot, in any letter case. The path is matched by how it begins, on any host, so "/loginx"
    // counts and "/log" doesn't. Both need a redirect status: 200 and 401 with the same location
    // give nothing, and neither does a location that is missing, doesn't parse or holds a control
    // character.
    const std::vector<Case> cases = {
        {302, "/cdn-cgi/access/login/games.example?x=1",
         "https://games.example/cdn-cgi/access/login/games.example?x=1"},
        {307, "https://team.cloudflareaccess.com/sign", "https://team.cloudflareaccess.com/sign"},
        {302, "https://other-team.cloudflareaccess.com/sign", "https://other-team.cloudflareaccess.com/sign"},
        {302, "https://Team.CloudflareAccess.COM/sign", "https://team.cloudflareaccess.com/sign"},
        {302, "https://cloudflareaccess.com/sign", std::nullopt},  // the bare domain is not under it
        {302, "https://evilcloudflareaccess.com/sign", std::nullopt},
        {302, "https://team.cloudflareaccess.com.evil.example/sign", std::nullopt},
        {302, "https://team.other.example/cdn-cgi/access/loginx", "https://team.other.example/cdn-cgi/access/loginx"},
        {302, "/cdn-cgi/access/log", std::nullopt},
        {302, "/elsewhere", std::nullopt},
        {302, "/cdn-cgi/access/login\x01", std::nullopt},
        {302, std::nullopt, std::nullopt},
        {200, "/cdn-cgi/access/login", std::nullopt},
        {401, "/cdn-cgi/access/login", std::nullopt},
        {302, "http://[bad/cdn-cgi/access/login", std::nullopt},
    };
    for (const auto& c : cases) {
        http::Response head;
        head.status = c.status;
        if (c.location) head.headers.emplace_back("location", *c.location);
        const auto login = game_page::access_login(game, head, domain);
        // Both sides become optional strings, so "no login" compares equal to "no login" and a
        // wrong address is printed in full.
        EXPECT_EQ(login ? std::optional<std::string>(login->href()) : std::nullopt, c.login)
            << c.status << " " << c.location.value_or("-");
    }
}

TEST(GamePage, ContentTypeAndLoaderFallback) {
    auto typed = [](std::string value) {
        http::Response response;
        response.headers.emplace_back("Content-Type", std::move(value));
        return game_page::content_type(response);
    };
    // Spaces around the type, its letter case and everything from the semicolon on are dropped.
    EXPECT_EQ(typed(" TEXT/Html ; charset=ISO-8859-1"), "text/html");
    EXPECT_EQ(typed("application/x-shockwave-flash"), "application/x-shockwave-flash");
    // A control character voids the whole value; it isn't just cut off to leave "text/html".
    EXPECT_EQ(typed("text/html\x7f"), std::nullopt);
    EXPECT_EQ(game_page::content_type(http::Response{}), std::nullopt);

    // Query and fragment play no part in the match, and neither reaches the movie's address.
    for (const char* address : {"https://tw.example/game/verly.asp", "https://tw.example/game/verly.asp?s=1#x"}) {
        const auto fallback = game_page::loader_fallback(address, "tw.example");
        ASSERT_TRUE(fallback) << address;
        EXPECT_EQ(fallback->movie.url.href(), "https://tw.example/game/TWloader.swf");
        EXPECT_TRUE(fallback->companions.empty());
        // The fallback brings no title of its own, so the player has one only if the game has a
        // name.
        EXPECT_FALSE(fallback->title);
    }
    // The path has to match to its end and the scheme has to be https: one more letter, or http,
    // gives no fallback.
    EXPECT_FALSE(game_page::loader_fallback("https://tw.example/game/verly.aspx", "tw.example"));
    EXPECT_FALSE(game_page::loader_fallback("http://tw.example/game/verly.asp", "tw.example"));
}

TEST_F(PlayTest, APlayerThatFailsWhileStartingIsReported) {
    home_.set("STAND_IN_EXIT_STATUS", "1");
    home_.set("STAND_IN_EXIT_AFTER_MS", "100");
    ASSERT_TRUE(start_game(9, "Brackenmoor").ok());
    // The title given to the start names the game in the message; without one it reads "The game
    // closed while starting".
    EXPECT_EQ(failure(9), "Brackenmoor closed while starting (exit status: 1).");

    // Exit code 70 is an ordinary end.
    home_.set("STAND_IN_EXIT_STATUS", "70");
    ASSERT_TRUE(start_game(10).ok());
    // Asks for two events although one is due. The player ends after about 100 ms, so two seconds
    // leave ample time for a message that should not come.
    const auto seen = events(2, 2s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<event::StartingEnded>(seen[0]).id, 10u);
}

TEST_F(PlayTest, SessionFilesGoWhenThePlayerWasTerminated) {
    const auto sessions = home_.root() / "config" / "nimbo" / "reports" / "sessions";
    home_.set("STAND_IN_SESSIONS", sessions);
    home_.set("STAND_IN_EXIT_AFTER_MS", "100");
    for (int signal : {SIGTERM, SIGKILL}) {
        // Without this the second round would read the first player's record and look for files
        // under the wrong process id.
        std::filesystem::remove(record_path());
        home_.set("STAND_IN_SIGNAL", std::to_string(signal));
        ASSERT_TRUE(start_game(20).ok());
        const std::string pid = std::to_string(record()["pid"].get<int>());
        EXPECT_EQ(failure(20), "The game closed while starting (signal: " + std::to_string(signal) + " (SIG" +
                                   (signal == SIGTERM ? "TERM" : "KILL") + ")).");
        // The session files are looked at only after the watcher has done its tidying; before
        // that, they could still be there after a SIGTERM.
        wait_for_no_players();
        // After SIGTERM (15) both files must be gone, after SIGKILL (9) both must still be there.
        // Each comparison covers both rounds.
        EXPECT_EQ(std::filesystem::exists(sessions / (pid + ".json")), signal == SIGKILL);
        EXPECT_EQ(std::filesystem::exists(sessions / (pid + ".lock")), signal == SIGKILL);
    }
}

TEST_F(PlayTest, WithoutAStartingFileTheNoteEndsAtOnce) {
    // The stream is a temporary, so the file is closed by the end of this line. With a plain file
    // at that path, the folder for starting files can't be created beneath it.
    std::ofstream(home_.root() / "cache").put('x');  // a file where the cache folder should be
    home_.set("STAND_IN_EXIT_AFTER_MS", "never");
    ASSERT_TRUE(start_game(30).ok());
    const auto seen = events(1, 5s);
    ASSERT_EQ(seen.size(), 1u);
    // The player is still started; it just isn't told of a starting file. The note ends at once
    // since there is no file whose going could end it.
    EXPECT_FALSE(record()["env"].contains("NIMBO_LAUNCHER_STARTING"));
    EXPECT_EQ(players::running().size(), 1u);
    players::close_all();
    const auto closed = events(1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(std::get<event::Message>(closed[0]).text, "The game closed while starting (signal: 15 (SIGTERM)).");
}

TEST_F(PlayTest, AProgramThatCannotRunIsNotStarted) {
    const auto not_executable = home_.root() / "nimbo_desktop";
    // The file is made without execute permission, so running it fails with "Permission denied".
    std::ofstream(not_executable) << "plain text";
    const auto started = start_game(40, std::nullopt, Player{{"--no-gui"}, not_executable});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Couldn't start Nimbo: Permission denied");
    // The folder is there but empty, so a start that fails leaves no starting file behind.
    EXPECT_TRUE(std::filesystem::is_empty(home_.root() / "cache" / "com.orvane.GamesLauncher" / "starting"));
    EXPECT_TRUE(players::running().empty());
}

std::string launcher_log() {
    const auto folder = log_folder();
    if (!folder) return "<no log folder>";
    std::ifstream in(*folder / "launcher.log");
    // A log that doesn't exist can't be opened and reads as empty, so "" means that nothing was
    // logged.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(PlayTest, QuitWithNoPlayersSaysNothing) {
    players::close_all();
    EXPECT_EQ(launcher_log(), "");
}

TEST_F(PlayTest, QuitKillsAPlayerThatIgnoresTheRequestToClose) {
    home_.set("STAND_IN_EXIT_AFTER_MS", "never");
    home_.set("STAND_IN_DELETE_AFTER_MS", "0");
    home_.set("STAND_IN_IGNORE_TERM", "1");
    ASSERT_TRUE(start_game(60).ok());
    const std::string pid = std::to_string(record()["pid"].get<int>());
    players::close_all();
    wait_for_no_players();
    const std::string log_text = launcher_log();
    EXPECT_NE(log_text.find("Quit: closing 1 running game(s)\n"), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("Quit: ending game process " + pid + ", which didn't close\n"), std::string::npos)
        << log_text;
    // The two endings exclude each other: the log tells either that the games closed or which
    // process had to be ended.
    EXPECT_EQ(log_text.find("Quit: the games closed"), std::string::npos) << log_text;
    const auto seen = events(2);
    ASSERT_EQ(seen.size(), 2u);
    // Signal 9 and not 15 shows that the request was ignored and the player killed.
    EXPECT_EQ(std::get<event::Message>(seen[1]).text, "The game closed while starting (signal: 9 (SIGKILL)).");
}

TEST_F(PlayTest, QuitClosesARunningPlayer) {
    home_.set("STAND_IN_EXIT_AFTER_MS", "never");
    home_.set("STAND_IN_DELETE_AFTER_MS", "0");
    ASSERT_TRUE(start_game(50).ok());
    // Called only for its wait: the player is closed once it has written its record, not halfway
    // through starting.
    record();
    players::close_all();
    // Checked without waiting, so the list must already be empty when close_all returns.
    EXPECT_TRUE(players::running().empty());
    EXPECT_EQ(events(2).size(), 2u);  // StartingEnded, then the Message of a player ended early
    const std::string log_text = launcher_log();
    EXPECT_NE(log_text.find("Quit: closing 1 running game(s)\n"), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("Quit: the games closed\n"), std::string::npos) << log_text;
}

}  // namespace
