#include "launcher/play/players.hpp"

#include "launcher/core/app.hpp"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/process.hpp"
#include "core/text.hpp"
#include "launcher/core/log.hpp"
#include "launcher/play/starting_files.hpp"
#include "reports/folder.hpp"

extern char** environ;

namespace players {

void Registry::add(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    ids_.push_back(pid);
}

std::string start_failure_message(int error) {
    return i18n::fill(i18n::tr("Couldn't start Nimbo: %s"), {std::system_category().message(error)});
}

void Registry::remove(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    std::erase(ids_, pid);
}

bool Registry::contains(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), pid) != ids_.end();
}

std::vector<std::uint32_t> Registry::ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
}

bool Registry::signal(std::uint32_t pid, int signal) const {
    std::lock_guard lock(mutex_);
    if (std::find(ids_.begin(), ids_.end(), pid) == ids_.end()) return false;
    ::kill(pid_t(pid), signal);
    return true;
}

Registry& registry() {
    static Registry* const the_registry = new Registry;
    return *the_registry;
}

void close_all() {
    Registry& players = registry();
    const std::vector<std::uint32_t> ids = players.ids();
    if (ids.empty()) return;
    log("Quit: closing " + std::to_string(ids.size()) + " running game(s)");
    for (auto pid : ids) players.signal(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::none_of(ids.begin(), ids.end(), [&](std::uint32_t pid) { return players.contains(pid); })) {
            log("Quit: the games closed");
            return;
        }
        // The last nap ends at the deadline, not up to a whole poll after it.
        std::this_thread::sleep_until(
            std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), deadline));
    }
    for (auto pid : ids) {
        if (players.signal(pid, SIGKILL))
            log("Quit: ending game process " + std::to_string(pid) + ", which didn't close");
    }
}

}  // namespace players

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds watch_poll{25};
constexpr std::chrono::seconds early_end{15};

struct Watch {
    EventsProxy events;
    std::optional<std::filesystem::path> starting;
    std::optional<std::string> title;
    SteadyClock::time_point spawned;
    StartingId id = 0;
    pid_t pid = 0;
};

bool examinable(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Reaps the player when it has exited, taking it out of the registry first.
std::optional<siginfo_t> reap_if_exited(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return std::nullopt;
    players::ended(std::uint32_t(pid));
    siginfo_t reaped{};
    if (::waitid(P_PID, id_t(pid), &reaped, WEXITED) != 0) return info;
    return reaped;
}

void watch_player(const Watch& w, bool& announced) {
    const auto deadline = w.spawned + players::watch_limit;
    std::optional<siginfo_t> ended;
    for (;;) {
        ended = reap_if_exited(w.pid);
        if (ended) break;
        if (!w.starting || !examinable(*w.starting)) break;
        if (SteadyClock::now() >= deadline) break;
        std::this_thread::sleep_for(watch_poll);
    }
    w.events.post(event::StartingEnded{w.id});
    announced = true;
    if (w.starting) {
        std::error_code ignored;
        std::filesystem::remove(*w.starting, ignored);
    }
    if (!ended) {
        siginfo_t info{};
        int result;
        do {
            result = ::waitid(P_PID, id_t(w.pid), &info, WEXITED | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        players::ended(std::uint32_t(w.pid));
        if (result != 0) return;
        siginfo_t reaped{};
        ended = ::waitid(P_PID, id_t(w.pid), &reaped, WEXITED) == 0 ? reaped : info;
    }
    const int code = ended->si_code;
    const int status = ended->si_status;
    const bool by_signal = code == CLD_KILLED || code == CLD_DUMPED;
    if (by_signal && (status == SIGHUP || status == SIGINT || status == SIGTERM)) {
        // The player could not tidy its session away itself.
        if (const auto folder = reports::folder()) {
            std::error_code ignored;
            const auto sessions = *folder / "sessions";
            std::filesystem::remove(sessions / (std::to_string(w.pid) + ".lock"), ignored);
            std::filesystem::remove(sessions / (std::to_string(w.pid) + ".json"), ignored);
        }
    }
    players::ended(std::uint32_t(w.pid));
    const bool normal = code == CLD_EXITED && (status == 0 || status == 70);
    const auto lived = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - w.spawned);
    if (!normal && lived < early_end) {
        const std::string how = player_command::exit_status_text(code, status);
        // TRANSLATORS: %1$s is the game's name, %2$s how it ended, such as "exit status: 1".
        const char* named = i18n::tr("%1$s closed while starting (%2$s).");
        w.events.post(event::Message{w.title ? i18n::fill(named, {*w.title, how})
                                             : i18n::fill(i18n::tr("The game closed while starting (%s)."), {how})});
    }
}

void watch(Watch w) noexcept {
    bool announced = false;
    try {
        watch_player(w, announced);
    } catch (...) {
        // An exception leaving a detached thread would end the launcher. The watcher
        // ends as it does when it cannot wait for its player: the note ends once, and
        // the id leaves the list of running players.
        try {
            if (!announced) w.events.post(event::StartingEnded{w.id});
            players::ended(std::uint32_t(w.pid));
        } catch (...) {
        }
    }
}

// Deletes the starting file when the start fails on the way, whichever way it fails.
struct StartingFileGuard {
    const std::optional<std::filesystem::path>& file;
    bool keep = false;
    ~StartingFileGuard() {
        if (keep || !file) return;
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
};

Status spawn_and_watch(PlayerStart& start) {
    const Player& player = start.player;
    if (!player.path) return Error{std::string(i18n::tr(players::missing_message.data()))};
    const auto starting = starting_file(start.id);
    StartingFileGuard guard{starting};
    // Everything the watcher needs is made before the process exists, so that nothing
    // can fail between the spawn and the hand-over.
    Watch w{start.events, starting, start.game.title, {}, start.id, 0};
    const auto command = player_command::build(start.game, player.args, starting);
    const auto& added = command.environment;

    std::vector<std::string> env_strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        // A variable the launcher sets replaces one it inherited.
        if (std::any_of(added.begin(), added.end(), [&](const auto& pair) { return pair.first == name; })) continue;
        env_strings.emplace_back(text);
    }
    for (const auto& [name, value] : added) env_strings.push_back(name + "=" + value);

    std::vector<std::string> arg_strings{player.path->string()};
    arg_strings.insert(arg_strings.end(), command.arguments.begin(), command.arguments.end());

    // Only standard input, output and error reach the player: a socket of another game's
    // page read, or any file another thread has open at this instant, stays ours.
    const auto spawned = process::spawn(arg_strings, {.environment = &env_strings});
    if (spawned.error != 0) return Error{players::start_failure_message(spawned.error)};
    const pid_t pid = spawned.pid;
    guard.keep = true;

    w.spawned = SteadyClock::now();
    w.pid = pid;
    players::registry().add(std::uint32_t(pid));
    try {
        std::thread([w]() mutable noexcept {
            // Named, so that tools like top (and the idle benchmark) tell it from the main thread.
            pthread_setname_np(pthread_self(), "player watch");
            watch(std::move(w));
        }).detach();
    } catch (...) {
        // Without a watcher nobody would end the note or reap the player: watch here.
        watch(std::move(w));
    }
    return Ok{};
}

}  // namespace

Status start_player(PlayerStart start) {
    // Errors are values here: a fault on the way (memory, most likely) is this start's
    // failure, not the play thread's.
    try {
        return spawn_and_watch(start);
    } catch (const std::exception& error) {
        return Error{i18n::fill(i18n::tr("Couldn't start Nimbo: %s"), {error.what()})};
    }
}
