#include "launcher/startup/single_instance.hpp"

#include "launcher/core/app.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/xdg.hpp"

namespace single_instance {
namespace {

constexpr std::string_view application_id = app::id;

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(sent));
    }
    return true;
}

// A connection waiting for its request, and when it is given up.
struct Pending {
    int fd;
    std::chrono::steady_clock::time_point deadline;
};

constexpr auto request_wait = std::chrono::seconds(1);
// Connections waiting at once; the oldest is dropped to make room for a new one.
constexpr std::size_t pending_limit = 64;

// Only a process of this launcher's own user may ask it to show itself.
bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

void accept_connection(int listener, std::vector<Pending>& pending) {
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    const int connection =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
        // Back off a little on persistent errors (such as running out of descriptors)
        // so that the loop does not spin.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return;
    }
    if (peer.ss_family != AF_UNIX || !same_user(connection)) {
        ::close(connection);
        return;
    }
    if (pending.size() >= pending_limit) {
        ::close(pending.front().fd);
        pending.erase(pending.begin());
    }
    pending.push_back({connection, std::chrono::steady_clock::now() + request_wait});
}

// Every connection waits for its request on its own, at most a second, so a peer that
// holds one open (or many) never delays the request of the next.
void accept_loop(int listener, std::function<void()> callback) {
    // Named, so that tools like top (and the idle benchmark) tell it from the main thread.
    pthread_setname_np(pthread_self(), "instance asks");
    std::vector<Pending> pending;
    std::vector<pollfd> polled;
    for (;;) {
        // Sleep until a connection or a request comes, or the oldest wait runs out.
        int timeout = -1;
        if (!pending.empty()) {
            const auto left = pending.front().deadline - std::chrono::steady_clock::now();
            timeout = int(std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0));
        }
        polled.assign(1, pollfd{listener, POLLIN, 0});
        for (const auto& connection : pending) polled.push_back({connection.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }

        const auto after = std::chrono::steady_clock::now();
        std::vector<Pending> still;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const int fd = pending[i].fd;
            if (polled[i + 1].revents != 0) {
                char buffer[16];
                const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
                if (received < 0 && (errno == EAGAIN || errno == EINTR) && after < pending[i].deadline) {
                    still.push_back(pending[i]);
                    continue;
                }
                if (received > 0 && is_show_request(std::string_view(buffer, size_t(received)))) callback();
                ::close(fd);
            } else if (after >= pending[i].deadline) {
                ::close(fd);
            } else {
                still.push_back(pending[i]);
            }
        }
        pending = std::move(still);
        if (polled[0].revents != 0) accept_connection(listener, pending);
    }
}

}  // namespace

Lock& Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        socket_path_ = std::move(other.socket_path_);
    }
    return *this;
}

Lock::~Lock() {
    if (fd_ >= 0) ::close(fd_);
}

bool Lock::listen(std::function<void()> callback) const {
    // Left over from an earlier launcher: nothing removes it at exit.
    ::unlink(socket_path_.c_str());
    sockaddr_un address;
    if (!socket_address(socket_path_, address)) return false;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return false;
    // The folder (0700) keeps everyone else out while the socket still has the mode the
    // umask gave it.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        return false;
    }
    try {
        std::thread(accept_loop, listener, std::move(callback)).detach();
    } catch (const std::system_error&) {
        // Without the thread nobody can ask us to show; later launchers still find the
        // lock held and give up after their retries.
        ::close(listener);
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> instance_folder() {
    auto base = xdg::runtime_folder();
    if (!base) base = xdg::cache_folder();
    if (!base) return std::nullopt;
    return *base / application_id;
}

// The instance folder, private to this user: made with mode 0700, or an existing one of
// this user's own narrowed to it. A folder of another user, or anything else under its
// name, gives no single instance.
bool private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    return (info.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

ClaimOutcome claim_in(const std::filesystem::path& folder) {
    if (!private_folder(folder)) return NoInstance{};
    const auto lock_path = lock_path_in(folder);
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return NoInstance{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock(fd, folder / "launcher.sock");
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) return OtherRunning{folder / "launcher.sock"};
    return NoInstance{};
}

std::filesystem::path lock_path_in(const std::filesystem::path& folder) { return folder / "launcher.lock"; }

LockProbe probe_in(const std::filesystem::path& folder) {
    const auto lock_path = lock_path_in(folder);
    // Read-only and never created: a missing file means that no launcher has run here.
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return {LockProbe::State::free, {}};
        return {LockProbe::State::unknown, std::strerror(errno)};
    }
    // Shared, so that it never conflicts with another probe; released at once, so that a
    // launcher starting now finds the lock free again as good as immediately.
    LockProbe probe;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        probe.state = LockProbe::State::free;
    } else if (errno == EWOULDBLOCK) {
        probe.state = LockProbe::State::held;
    } else {
        probe.error = std::strerror(errno);
    }
    ::close(fd);
    return probe;
}

bool ask_to_show(const std::filesystem::path& socket_path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_un address;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && socket_address(socket_path, address) &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const bool sent = send_all(fd, "show\n");
            ::close(fd);
            return sent;
        }
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool is_show_request(std::string_view received) { return received.size() >= 4 && received.substr(0, 4) == "show"; }

Instance Instance::claim() {
    Instance instance;
    auto folder = instance_folder();
    if (!folder) return instance;
    auto outcome = claim_in(*folder);
    if (auto* lock = std::get_if<Lock>(&outcome)) {
        instance.lock_ = std::move(*lock);
    } else if (auto* other = std::get_if<OtherRunning>(&outcome)) {
        ask_to_show(other->socket_path);
        std::exit(0);
    }
    return instance;
}

void Instance::listen(EventsProxy events) const {
    if (!lock_) return;
    lock_->listen([events] { events.post(event::Show{}); });
}

}  // namespace single_instance
