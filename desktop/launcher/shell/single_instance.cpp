/*
 * Keeps a single launcher running per instance folder with an exclusive flock on a file, and lets
 * a later launcher ask the first to show itself through a Unix socket in the same folder. Claiming
 * comes first: the winner keeps the lock, while a loser sends its request and ends the process.
 * Only a lock holder then listens, on a detached thread that posts Show to the event loop. Where
 * no folder or lock can be had, the launcher runs on without either.
 */
#include "launcher/shell/single_instance.hpp"

#include "launcher/core/app.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/xdg.hpp"

namespace single_instance {
namespace {

constexpr std::string_view application_id = app::id;

// The path must fit with its terminating zero: in Linux's 108-byte sun_path, 107 bytes is the
// longest. A longer path is refused, since a cut one would name another socket.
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
        // MSG_NOSIGNAL turns a peer that has gone away into an error return; otherwise SIGPIPE
        // would end the process.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A send may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(size_t(sent));
    }
    return true;
}

// Never returns and owns `listener` from then on. The callback runs on this thread, not the main
// one, so it may only do what is allowed from there, such as posting an event.
void accept_loop(int listener, std::function<void()> callback) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof peer;
        const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
        if (connection < 0) {
            // Back off a little on persistent errors (such as running out of descriptors)
            // so that the loop does not spin.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (peer.ss_family != AF_UNIX) {
            ::close(connection);
            continue;
        }
        // Connections are served one after another, so a client that connects and stays silent
        // holds up the next one for a second at most.
        timeval timeout{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[16];
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received > 0 && is_show_request(std::string_view(buffer, size_t(received)))) callback();
        ::close(connection);
    }
}

}  // namespace

Lock& Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // Leaves -1 behind, so that the moved-from lock's destructor doesn't close the descriptor
        // and release the lock held here.
        fd_ = std::exchange(other.fd_, -1);
        socket_path_ = std::move(other.socket_path_);
    }
    return *this;
}

Lock::~Lock() {
    if (fd_ >= 0) ::close(fd_);
}

// Must be called with the lock held, as `Instance::listen` does: the unlink would otherwise take
// the socket name from a launcher that is still listening. False means that nobody listens, and
// the listener is closed again.
bool Lock::listen(std::function<void()> callback) const {
    // Left over from an earlier launcher: nothing removes it at exit.
    ::unlink(socket_path_.c_str());
    sockaddr_un address;
    if (!socket_address(socket_path_, address)) return false;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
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

// Both launchers must arrive at the same folder to meet, so the order is fixed: the runtime
// folder, then the cache folder.
std::optional<std::filesystem::path> instance_folder() {
    auto base = xdg::runtime_folder();
    if (!base) base = xdg::cache_folder();
    if (!base) return std::nullopt;
    return *base / application_id;
}

ClaimOutcome claim_in(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return NoInstance{};
    const auto lock_path = lock_path_in(folder);
    // Close-on-exec matters here: a program started by the launcher would otherwise inherit the
    // descriptor and keep the lock held after the launcher has ended.
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return NoInstance{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock(fd, folder / "launcher.sock");
    // Saved before the close, which may overwrite errno.
    const int why = errno;
    ::close(fd);
    // Only this errno proves that another launcher holds the lock; other failures count as no
    // instance, so that the launcher still starts.
    if (why == EWOULDBLOCK) return OtherRunning{folder / "launcher.sock"};
    return NoInstance{};
}

std::filesystem::path lock_path_in(const std::filesystem::path& folder) { return folder / "launcher.lock"; }

// Tells whether a launcher holds the lock without taking it over: a shared lock is refused while a
// launcher has its exclusive one.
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

// The running launcher takes its lock some time before it binds the socket, so a failed connection
// is tried again every 50 ms for 2 seconds, about 40 tries. Once connected, the result of the send
// is final.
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

// Compares only the first four bytes: "show\n" passes, "sho" doesn't.
bool is_show_request(std::string_view received) { return received.size() >= 4 && received.substr(0, 4) == "show"; }

// May not return: when another launcher holds the lock, the process exits with 0, whether or not
// the request got through.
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
