#pragma once

// One launcher per user: the running launcher holds an exclusive lock on
// "launcher.lock" and listens on "launcher.sock" beside it; a later launcher asks it,
// through the socket, to show its window and then ends.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "launcher/core/events.hpp"

namespace single_instance {

// The held lock and the socket path. Closing the descriptor releases the lock.
class Lock {
public:
    Lock(int fd, std::filesystem::path socket_path) : fd_(fd), socket_path_(std::move(socket_path)) {}
    Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), socket_path_(std::move(other.socket_path_)) {}
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();

    const std::filesystem::path& socket_path() const { return socket_path_; }

    // Binds the socket (mode 0600) and starts the accept thread; `callback` runs on that
    // thread for each accepted request. Only this user's processes are heard, and each
    // connection has a second for its request without holding up the others. False when
    // there is no listener (nothing is reported).
    bool listen(std::function<void()> callback) const;

private:
    int fd_ = -1;
    std::filesystem::path socket_path_;
};

// "com.orvane.GamesLauncher" under $XDG_RUNTIME_DIR (absolute only), else the cache folder.
std::optional<std::filesystem::path> instance_folder();

struct NoInstance {};
struct OtherRunning {
    std::filesystem::path socket_path;
};
using ClaimOutcome = std::variant<Lock, NoInstance, OtherRunning>;

// Claims in `folder`, which is made (mode 0700) or narrowed to this user alone; a folder
// that is not this user's own gives no single instance.
ClaimOutcome claim_in(const std::filesystem::path& folder);

// "launcher.lock" in the instance folder.
std::filesystem::path lock_path_in(const std::filesystem::path& folder);

// Whether another process holds the lock, found out without creating anything and
// without keeping the lock: a held lock is left as it is, and a free one is taken shared
// for an instant only. `error` says why the answer is unknown.
struct LockProbe {
    enum class State { free, held, unknown };
    State state = State::unknown;
    std::string error;
};
LockProbe probe_in(const std::filesystem::path& folder);

// Sends "show\n" to the running launcher, retrying every 50 ms for up to 2 seconds.
// True when the request was sent whole.
bool ask_to_show(const std::filesystem::path& socket_path);

// Whether a request read from a connection asks the launcher to show itself.
bool is_show_request(std::string_view received);

// What start-up holds.
class Instance {
public:
    // Claims the single instance. When another launcher holds it, asks that one to show
    // itself and ends this process with exit code 0.
    static Instance claim();

    // Posts Show for every request, when a lock is held.
    void listen(EventsProxy events) const;

    std::optional<Lock>& lock() { return lock_; }

private:
    std::optional<Lock> lock_;
};

}  // namespace single_instance
