#include "launcher/report_form/report_requests.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// Deletes the request file only while its name still leads to the file that was read: a
// request the player renamed into place meanwhile is the next one, not this one.
void delete_if_same(const std::filesystem::path& path, const struct stat& read) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return;
    if (S_ISLNK(now.st_mode) && ::stat(path.c_str(), &now) != 0) {
        ::unlink(path.c_str());
        return;
    }
    if (now.st_dev == read.st_dev && now.st_ino == read.st_ino) ::unlink(path.c_str());
}

struct Taken {
    std::optional<std::string> game;
    // A file is still there for a later look.
    bool left = false;
};

Taken take(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    const auto path = folder / request_name;
    // Non-blocking, so that a FIFO under this name cannot hold the thread.
    files::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        // Consumed whatever it is, so that it is not met again on every look.
        if (errno != ENOENT && errno != ENOTDIR) ::unlink(path.c_str());
        return {};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return {.left = true};

    const Nanoseconds age =
        nanoseconds(now.time_since_epoch()) - nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    // A player that writes the file in place creates it empty first; a future time within
    // the same span is a clock a little ahead, not a request to keep forever.
    if (S_ISREG(info.st_mode) && info.st_size == 0 && age < nanoseconds(request_write_time) &&
        age > -nanoseconds(request_write_time))
        return {.left = true};

    const auto text = read_request(fd.get());
    // Consumed whatever it holds, so that a bad request is not met again on every look.
    delete_if_same(path, info);
    // A request from the future (a clock set back) counts as fresh.
    if (age > nanoseconds(request_lifetime)) return {};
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

// A watch on the folder for a request arriving: created, renamed into place, or written
// and closed. The folder being deleted or moved away ends the watch.
class FolderWatch {
public:
    explicit FolderWatch(std::filesystem::path folder)
        : folder_(std::move(folder)), notify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}

    // Whether the folder is watched now; tried again on every call until it is.
    bool watching() {
        if (watch_ < 0 && notify_.get() >= 0) {
            watch_ = ::inotify_add_watch(
                notify_.get(), folder_.c_str(),
                IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        }
        return watch_ >= 0;
    }

    // Waits for a change in the folder, at most `limit` (for ever when negative).
    void wait(int limit_ms) {
        pollfd wanted{notify_.get(), POLLIN, 0};
        while (::poll(&wanted, 1, limit_ms) < 0 && errno == EINTR) {
        }
        drain();
    }

private:
    void drain() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(notify_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The watch follows the folder's inode; once it is gone or moved, the
                // name has to be looked up afresh.
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) forget();
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    void forget() {
        if (watch_ >= 0) ::inotify_rm_watch(notify_.get(), watch_);
        watch_ = -1;
    }

    std::filesystem::path folder_;
    files::Descriptor notify_;
    int watch_ = -1;
};

void watch(const std::filesystem::path& folder, const EventsProxy& events) {
    FolderWatch changes(folder);
    for (;;) {
        // Watched before looking, so that a request written in between is not missed.
        const bool watching = changes.watching();
        Taken taken;
        try {
            taken = take(folder, std::chrono::system_clock::now());
            if (taken.game && !events.post(event::OpenReport{std::move(*taken.game)})) return;
        } catch (...) {
            // Only running out of memory gets here; the next look tries again.
            taken.left = true;
        }
        if (!watching) {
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
