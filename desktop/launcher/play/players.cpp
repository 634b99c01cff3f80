#include "launcher/play/players.hpp"

#include "launcher/core/app.hpp"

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

#include "core/text.hpp"
#include "launcher/core/log.hpp"
#include "launcher/play/starting_files.hpp"
#include "reports/folder.hpp"

extern char** environ;

namespace players {
namespace {

std::mutex running_mutex;
std::vector<std::uint32_t> running_ids;

bool is_running(std::uint32_t pid) {
    std::lock_guard lock(running_mutex);
    return std::find(running_ids.begin(), running_ids.end(), pid) != running_ids.end();
}

// Signals a player only while its id is listed. A watcher takes the id out under the
// same lock before it reaps the process, so a listed id still names our child (running,
// or exited and not yet reaped) and never a process that has since taken over its number.
bool signal_if_running(std::uint32_t pid, int signal) {
    std::lock_guard lock(running_mutex);
    if (std::find(running_ids.begin(), running_ids.end(), pid) == running_ids.end()) return false;
    ::kill(pid_t(pid), signal);
    return true;
}

}  // namespace

void started(std::uint32_t pid) {
    std::lock_guard lock(running_mutex);
    running_ids.push_back(pid);
}

void ended(std::uint32_t pid) {
    std::lock_guard lock(running_mutex);
    std::erase(running_ids, pid);
}

std::vector<std::uint32_t> running() {
    std::lock_guard lock(running_mutex);
    return running_ids;
}

void close_all() {
    const std::vector<std::uint32_t> ids = running();
    if (ids.empty()) return;
    log("Quit: closing " + std::to_string(ids.size()) + " running game(s)");
    for (auto pid : ids) signal_if_running(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::none_of(ids.begin(), ids.end(), is_running)) {
            log("Quit: the games closed");
            return;
        }
        // The last nap ends at the deadline, not up to a whole poll after it.
        std::this_thread::sleep_until(
            std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), deadline));
    }
    for (auto pid : ids) {
        if (signal_if_running(pid, SIGKILL))
            log("Quit: ending game process " + std::to_string(pid) + ", which didn't close");
    }
}

std::vector<std::string> arguments(const EmbeddedMovie& movie, const std::vector<EmbeddedMovie>& companions,
                                   bool beside, const std::optional<std::string>& title,
                                   const std::optional<std::string>& cookie, const std::vector<std::string>& extra) {
    std::vector<std::string> args{movie.url.href(), "--tcp-connections", "allow"};
    if (title) args.push_back("--title=" + *title);
    for (const auto& companion : companions) {
        args.push_back("--companion=" + companion.url.href());
        args.push_back("--companion-name=" + companion_name(companion));
    }
    if (beside && !companions.empty()) args.push_back("--companion-beside");
    if (cookie) args.push_back("--cookie=" + *cookie + "; Path=/");
    for (const auto& [name, value] : movie.parameters()) args.push_back("-P" + name + "=" + value);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> extra_arguments(std::vector<std::string> given) {
    if (given.empty()) return {"--no-gui"};
    return given;
}

std::vector<std::pair<std::string, std::string>> environment(const std::optional<std::string>& key,
                                                             std::chrono::system_clock::time_point play_time,
                                                             const std::optional<std::filesystem::path>& starting) {
    std::vector<std::pair<std::string, std::string>> added{{"NIMBO_APP_ID", app::id}};
    if (key) added.emplace_back("NIMBO_LAUNCHER_GAME", *key);
    const auto since_epoch = play_time.time_since_epoch();
    if (since_epoch.count() >= 0) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
        added.emplace_back("NIMBO_LAUNCHER_PLAY_TIME", std::to_string(millis));
    }
    if (starting) added.emplace_back("NIMBO_LAUNCHER_STARTING", starting->string());
    return added;
}

std::string companion_name(const EmbeddedMovie& companion) {
    if (companion.name) return *companion.name;
    const std::string_view path = companion.url.path();
    std::string name;
    if (!path.empty() && path.front() == '/') {
        const std::string_view segment = path.substr(path.rfind('/') + 1);
        std::string bytes;
        for (std::size_t at = 0; at < segment.size(); ++at) {
            if (segment[at] == '%' && at + 2 < segment.size() && text::hex_value(segment[at + 1]) >= 0 &&
                text::hex_value(segment[at + 2]) >= 0) {
                bytes += char(text::hex_value(segment[at + 1]) * 16 + text::hex_value(segment[at + 2]));
                at += 2;
            } else if (segment[at] == '%' && at + 2 < segment.size() && segment[at + 1] == '+' &&
                       text::hex_value(segment[at + 2]) >= 0) {
                // Some old pages wrote a signed hexadecimal digit; it stands for that byte.
                bytes += char(text::hex_value(segment[at + 2]));
                at += 2;
            } else {
                bytes += segment[at];
            }
        }
        name = text::lossy_utf8(bytes);
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0) name.resize(dot);
    }
    if (name.empty()) return companion.url.href();
    return name;
}

std::string exit_status_text(int code, int status) {
    if (code == CLD_EXITED) return "exit status: " + std::to_string(status);
    std::string text = "signal: " + std::to_string(status);
    if (const char* abbreviation = ::sigabbrev_np(status)) text += std::string(" (SIG") + abbreviation + ")";
    if (code == CLD_DUMPED) text += " (core dumped)";
    return text;
}

}  // namespace players

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::seconds watch_limit{30};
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

// Reaps the player when it has exited, taking it out of RUNNING first.
std::optional<siginfo_t> reap_if_exited(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return std::nullopt;
    players::ended(std::uint32_t(pid));
    siginfo_t reaped{};
    if (::waitid(P_PID, id_t(pid), &reaped, WEXITED) != 0) return info;
    return reaped;
}

void watch_player(const Watch& w, bool& announced) {
    const auto deadline = w.spawned + watch_limit;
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
        w.events.post(event::Message{w.title.value_or("The game") + " closed while starting (" +
                                     players::exit_status_text(code, status) + ")."});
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

}  // namespace

Status start_player(EventsProxy events, EmbeddedMovie movie, std::vector<EmbeddedMovie> companions, bool beside,
                    std::optional<std::string> title, std::optional<std::string> cookie, std::optional<std::string> key,
                    StartingId id, std::chrono::system_clock::time_point play_time, const Player& player) {
    if (!player.path) return Error{"Couldn't find Nimbo."};
    const auto starting = starting_file(id);
    const auto added = players::environment(key, play_time, starting);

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
    const auto args = players::arguments(movie, companions, beside, title, cookie, player.args);
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());

    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (auto& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(arg_strings);
    auto envp = pointers(env_strings);

    // The player starts with the default signal handling, whatever this thread has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Only standard input, output and error reach the player: a socket of another game's
    // page read, or any file another thread has open at this instant, stays ours.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, player.path->c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        if (starting) {
            std::error_code ignored;
            std::filesystem::remove(*starting, ignored);
        }
        return Error{"Couldn't start Nimbo: " + std::system_category().message(failed)};
    }

    Watch w{std::move(events), starting, std::move(title), SteadyClock::now(), id, pid};
    players::started(std::uint32_t(pid));
    try {
        std::thread(watch, w).detach();
    } catch (...) {
        // Without a watcher nobody would end the note or reap the player: watch here.
        watch(std::move(w));
    }
    return Ok{};
}
