// Play and Quit, timed against what they cannot beat.
//
// BM_PlainGet         one GET of a game page on a loopback site, by the launcher's HTTP
//                     client with the page read's settings: the floor for a Play.
// BM_PlayToExec       the launcher's part of a Play of the same page: from the page's
//                     message (read as the interop channel reads it, begun as the handler
//                     begins it) through the access check, the page read, the movie finder
//                     and the spawn, to the instant the player program runs. The player is
//                     bench_player, which notes that instant first thing.
// BM_QuitTwenty       players::close_all with 20 running players that end on SIGTERM.
// BM_QuitIgnored      players::close_all with one player that ignores SIGTERM: 5 s, then
//                     SIGKILL.
//
// bench/play_and_quit runs this and prints each figure beside its reference and goal.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "launcher/core/starting.hpp"
#include "launcher/page/interop.hpp"
#include "launcher/play/play.hpp"
#include "launcher/play/players.hpp"
#include "launcher/play/starting_files.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path scratch;

// The demo's Brackenmoor page, as a game site would serve it.
class GameSite {
public:
    GameSite() {
        std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/demo/games/brackenmoor/index.html");
        std::stringstream page;
        page << in.rdbuf();
        page_ = page.str();
        server_.Get("/games/brackenmoor/index.html", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(page_, "text/html; charset=utf-8");
        });
        // Head and body leave at once, as a real server's do, not held back for an ACK.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~GameSite() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/games/brackenmoor/index.html"; }
    std::size_t page_size() const { return page_.size(); }

private:
    std::string page_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

GameSite& site() {
    static GameSite* the_site = new GameSite;
    return *the_site;
}

struct Events {
    std::shared_ptr<loop::EventQueue<LauncherEvent>> queue = std::make_shared<loop::EventQueue<LauncherEvent>>(nullptr);
    EventsProxy proxy{queue};
    void drain() {
        while (queue->take()) {
        }
    }
};

Player bench_player(std::string mode) { return Player{{std::move(mode)}, std::filesystem::path(BENCH_PLAYER)}; }

void wait_for_no_players() {
    const auto deadline = Clock::now() + 30s;
    while (!players::running().empty() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

void BM_PlainGet(benchmark::State& state) {
    const std::string url = site().url();
    auto client = http::Client::make(
        {.user_agent = game_page::user_agent(), .total_limit = std::chrono::seconds(20), .max_redirects = 10});
    double slowest = 0;
    for (auto _ : state) {
        const auto asked = Clock::now();
        http::Request request;
        request.url = url;
        request.body_limit = game_page::body_limit;
        auto answer = client->send(request);
        if (!answer || answer->body.size() != site().page_size()) state.SkipWithError("the page did not come");
        benchmark::DoNotOptimize(answer);
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - asked).count());
    }
    state.counters["slowest_ms"] = slowest * 1000;
}

void BM_PlayToExec(benchmark::State& state) {
    Events events;
    const auto fifo = scratch / "exec-stamp";
    std::filesystem::remove(fifo);
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        state.SkipWithError("no fifo");
        return;
    }
    // Held open for reading and writing, so that neither side's open waits for the other.
    const int stamps = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const Player player = bench_player("--bench-stamp=" + fifo.string());
    const std::string message = "play\n" + site().url() + "\nBrackenmoor\nbrm";
    const auto origin = launcher_origin_of(site().url());
    Starting starting;
    double slowest = 0;
    for (auto _ : state) {
        const auto arrived = Clock::now();
        auto event = read_interop_message(message, site().url(), origin);
        auto& game = std::get<event::Play>(*event).game;
        const auto begun = starting.begin(game.url, arrived);
        if (!play(std::move(game), std::nullopt, false, player, events.proxy, begun.id,
                  std::chrono::system_clock::now())) {
            state.SkipWithError("the play did not start");
            break;
        }
        std::uint64_t stamp = 0;
        if (::read(stamps, &stamp, sizeof stamp) != sizeof stamp) {
            state.SkipWithError("no stamp from the player");
            break;
        }
        const auto exec = Clock::time_point(std::chrono::nanoseconds(stamp));
        const double took = std::chrono::duration<double>(exec - arrived).count();
        state.SetIterationTime(took);
        slowest = std::max(slowest, took);
        // The next play begins once this one's player has gone and its watcher is done.
        wait_for_no_players();
        std::this_thread::sleep_for(30ms);
        starting.end(begun.id);
        events.drain();
    }
    ::close(stamps);
    state.counters["slowest_ms"] = slowest * 1000;
}

// Starts `count` players and waits until each has deleted its starting file, as a
// running game would have long before Quit.
bool start_waiting_players(Events& events, int count, const std::string& mode) {
    for (int i = 0; i < count; ++i) {
        PlayerGame game{EmbeddedMovie{Url::parse(site().url()).value(), std::nullopt, std::nullopt}};
        game.play_time = std::chrono::system_clock::now();
        if (!start_player(PlayerStart{events.proxy, std::move(game), StartingId(1000 + i), bench_player(mode)})) {
            return false;
        }
    }
    const auto folder = scratch / "cache" / "com.orvane.GamesLauncher" / "starting";
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        std::error_code error;
        if (std::filesystem::is_empty(folder, error) && !error) break;
        std::this_thread::sleep_for(1ms);
    }
    // The watchers notice within their 25 ms look, then wait for their players' ends.
    std::this_thread::sleep_for(100ms);
    return int(players::running().size()) == count;
}

void quit(benchmark::State& state, int count, const std::string& mode) {
    Events events;
    double slowest = 0;
    for (auto _ : state) {
        if (!start_waiting_players(events, count, mode)) {
            state.SkipWithError("the players did not start");
            break;
        }
        const auto asked = Clock::now();
        players::close_all();
        const double took = std::chrono::duration<double>(Clock::now() - asked).count();
        state.SetIterationTime(took);
        slowest = std::max(slowest, took);
        wait_for_no_players();
        std::this_thread::sleep_for(30ms);
        events.drain();
    }
    state.counters["slowest_ms"] = slowest * 1000;
}

void BM_QuitTwenty(benchmark::State& state) { quit(state, 20, "--bench-wait"); }
void BM_QuitIgnored(benchmark::State& state) { quit(state, 1, "--bench-ignore-term"); }

BENCHMARK(BM_PlainGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_PlayToExec)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_QuitTwenty)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_QuitIgnored)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Temporary XDG folders for the starting files and the log, set before any thread.
    char pattern[] = "/tmp/orvane-play-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    scratch = pattern;
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    site();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    // Watchers of the last players may still be finishing: no static destructors under them.
    std::fflush(nullptr);
    std::_Exit(0);
}
