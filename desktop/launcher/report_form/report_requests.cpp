#include "launcher/report_form/report_requests.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "core/files.hpp"
#include "core/text.hpp"
#include "reports/folder.hpp"

namespace reports {
namespace {

// A request is a few dozen bytes; the player never writes anything near this.
constexpr std::size_t request_limit = 64 * 1024;

constexpr std::size_t longest_game = 32;

using Nanoseconds = __int128;

Nanoseconds nanoseconds(std::int64_t seconds, long nanos) { return Nanoseconds(seconds) * 1'000'000'000 + nanos; }

template <class Duration>
Nanoseconds nanoseconds(Duration duration) {
    return Nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

bool key_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The whole of an open regular file of at most `request_limit` bytes, as UTF-8.
std::optional<std::string> read_request(int fd) {
    auto read = files::read_regular_fd(fd, request_limit);
    if (!read.bytes || !text::valid_utf8(*read.bytes)) return std::nullopt;
    return std::move(read.bytes);
}

Nanoseconds age_of(const struct stat& info, std::chrono::system_clock::time_point now) {
    return nanoseconds(now.time_since_epoch()) - nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

// A player that writes the file in place creates it empty first; a future time within
// the same span is a clock a little ahead, not a request to keep for ever.
bool being_written(const struct stat& info, std::chrono::system_clock::time_point now) {
    const Nanoseconds age = age_of(info, now);
    return S_ISREG(info.st_mode) && info.st_size == 0 && age < nanoseconds(request_write_time) &&
           age > -nanoseconds(request_write_time);
}

// Moves `from` to `to` unless something has that name already. A file system without
// RENAME_NOREPLACE gets the same from a hard link, which never replaces either.
bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Takes the request file away under a name of the launcher's own, so that what is read
// is what is deleted: a request the player renames into place meanwhile keeps the
// request's name for the next look. Nothing when the file has gone.
std::optional<std::filesystem::path> take_away(const std::filesystem::path& folder) {
    static std::atomic<unsigned> taken_count{0};
    for (int tries = 0; tries < 8; ++tries) {
        auto own = folder / ("." + std::string(request_name) + ".taken-" + std::to_string(::getpid()) + "-" +
                             std::to_string(taken_count++));
        if (move_without_replacing(folder / request_name, own)) return own;
        // A name left by a run that ended in between: another name will do.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

struct Taken {
    std::optional<std::string> game;
    // A file is still there for a later look.
    bool left = false;
};

Taken take(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    const auto path = folder / request_name;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return {};
    // A folder under the name is no request, and not the launcher's to remove.
    if (S_ISDIR(named.st_mode)) return {};
    struct stat target = named;
    if (S_ISLNK(named.st_mode)) ::stat(path.c_str(), &target);
    // Left under its name, where the player goes on writing it.
    if (being_written(target, now)) return {.left = true};

    const auto taken = take_away(folder);
    if (!taken) return {};
    // Non-blocking, so that a FIFO under this name cannot hold the thread.
    files::Descriptor fd(::open(taken->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        // Consumed whatever it is, so that it is not met again on every look.
        ::unlink(taken->c_str());
        return {};
    }
    // Made afresh between the two looks: back under its name, unless a newer request has
    // taken the name meanwhile.
    if (being_written(info, now)) {
        if (!move_without_replacing(*taken, path)) ::unlink(taken->c_str());
        return {.left = true};
    }

    const auto text = read_request(fd.get());
    // Consumed whatever it holds, so that a bad request is not met again on every look.
    ::unlink(taken->c_str());
    // A request from the future (a clock set back) counts as fresh.
    if (age_of(info, now) > nanoseconds(request_lifetime)) return {};
    if (!text) return {};
    return {.game = requested_game(*text)};
}

// Sleeps for the whole interval on the monotonic clock, even when signals cut it short.
void pause_between_polls() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(request_poll_interval).count();
    deadline.tv_nsec += long(interval % 1'000'000'000);
    deadline.tv_sec += time_t(interval / 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// How the thread learns of a request. On a new account the reports folder is not there
// until the player first runs, and a folder that is not there cannot be watched: its
// nearest existing ancestor is watched instead, for the next level on the way down being
// made, until the folder itself can be.
class FolderWatch {
public:
    enum class Watching {
        folder,    // a request arriving wakes the thread
        ancestor,  // the next level of the folder being made wakes it
        nothing,   // nothing can be watched: the thread looks every `request_poll_interval`
    };

    explicit FolderWatch(const std::filesystem::path& folder)
        : folder_(folder.lexically_normal()), notify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (!folder_.has_filename()) folder_ = folder_.parent_path();
    }

    // What is watched now; tried again on every call until it is the folder.
    Watching watching() {
        if (notify_.get() < 0) return Watching::nothing;
        if (folder_watch_ >= 0) return Watching::folder;
        // A level made between a failed watch and the watch of its parent announces
        // nothing to either: each watch is followed by a look at the level below it.
        for (int tries = 0; tries < 64; ++tries) {
            folder_watch_ = ::inotify_add_watch(
                notify_.get(), folder_.c_str(),
                IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
            if (folder_watch_ >= 0) {
                forget(ancestor_watch_);
                return Watching::folder;
            }
            if (errno != ENOENT && errno != ENOTDIR) break;
            if (!watch_nearest_ancestor()) break;
            struct stat next {};
            if (::stat((ancestor_ / awaited_).c_str(), &next) != 0 || !S_ISDIR(next.st_mode)) return Watching::ancestor;
        }
        forget(ancestor_watch_);
        return Watching::nothing;
    }

    // Waits for a change that matters, at most `limit_ms` (for ever when negative).
    void wait(int limit_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            int remaining = -1;
            if (limit_ms >= 0) {
                remaining = int(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              deadline - std::chrono::steady_clock::now())
                                                              .count()));
            }
            pollfd wanted{notify_.get(), POLLIN, 0};
            const int ready = ::poll(&wanted, 1, remaining);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || drain() || remaining == 0) return;
        }
    }

private:
    // Watches the deepest existing folder above the reports folder; false when none can be.
    bool watch_nearest_ancestor() {
        for (auto candidate = folder_.parent_path(); !candidate.empty(); candidate = candidate.parent_path()) {
            const int watch = ::inotify_add_watch(notify_.get(), candidate.c_str(),
                                                  IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
            if (watch >= 0) {
                if (ancestor_watch_ != watch) forget(ancestor_watch_);
                ancestor_watch_ = watch;
                ancestor_ = candidate;
                awaited_ = *folder_.lexically_relative(candidate).begin();
                return true;
            }
            if ((errno != ENOENT && errno != ENOTDIR) || candidate == candidate.root_path()) return false;
        }
        return false;
    }

    // Reads the pending changes; true when one of them calls for another look.
    bool drain() {
        bool matters = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(notify_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                return matters;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
                if (event->mask & IN_Q_OVERFLOW) {
                    // Changes were lost: every watch is set up afresh.
                    forget(folder_watch_);
                    forget(ancestor_watch_);
                    matters = true;
                } else if (event->wd == folder_watch_ || event->wd == ancestor_watch_) {
                    // A watch follows its folder's inode; once that is gone or moved, the
                    // names have to be looked up afresh.
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        forget(event->wd == folder_watch_ ? folder_watch_ : ancestor_watch_);
                        matters = true;
                    } else if (event->wd == folder_watch_) {
                        matters = matters || name == request_name;
                    } else {
                        matters = matters || name == awaited_.native();
                    }
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    void forget(int& watch) {
        if (watch >= 0) ::inotify_rm_watch(notify_.get(), watch);
        watch = -1;
    }

    std::filesystem::path folder_;
    files::Descriptor notify_;
    int folder_watch_ = -1;
    int ancestor_watch_ = -1;
    // The watched ancestor, and the name of the next level down towards the folder.
    std::filesystem::path ancestor_;
    std::filesystem::path awaited_;
};

void watch(const std::filesystem::path& folder, const EventsProxy& events) {
    FolderWatch changes(folder);
    for (;;) {
        // Watched before looking, so that a request written in between is not missed.
        const auto watching = changes.watching();
        Taken taken;
        try {
            taken = take(folder, std::chrono::system_clock::now());
            if (taken.game && !events.post(event::OpenReport{std::move(*taken.game)})) return;
        } catch (...) {
            // Only running out of memory gets here; the next look tries again.
            taken.left = true;
        }
        if (watching == FolderWatch::Watching::nothing) {
            pause_between_polls();
        } else {
            // A file left for later gets another look even when nothing about it changes.
            changes.wait(taken.left ? int(request_poll_interval.count()) : -1);
        }
    }
}

}  // namespace

std::optional<std::string> requested_game(std::string_view text) {
    const auto request = nlohmann::json::parse(text, nullptr, false);
    if (!request.is_object()) return std::nullopt;
    const auto game = request.find("game");
    if (game == request.end() || !game->is_string()) return std::nullopt;
    const auto& key = game->get_ref<const std::string&>();
    if (key.empty() || key.size() > longest_game || !std::all_of(key.begin(), key.end(), key_character))
        return std::nullopt;
    return key;
}

std::optional<std::string> take_request(const std::filesystem::path& folder,
                                        std::chrono::system_clock::time_point now) {
    return take(folder, now).game;
}

bool watch_requests(EventsProxy events) {
    const auto folder = reports::folder();
    if (!folder) return false;
    return watch_requests_in(*folder, std::move(events));
}

bool watch_requests_in(std::filesystem::path folder, EventsProxy events) {
    try {
        std::thread([folder = std::move(folder), events = std::move(events)]() noexcept {
            pthread_setname_np(pthread_self(), "report requests");
            watch(folder, events);
        }).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace reports
