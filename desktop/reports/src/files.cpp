#include "reports/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "core/files.hpp"
#include "core/text.hpp"

namespace reports::files {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Non-blocking, so that a FIFO fails instead of waiting for a writer.
constexpr int open_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

std::optional<std::string> read_open(int raw_fd, std::size_t limit) {
    Descriptor fd(raw_fd);
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;

    std::string bytes;
    // One byte more than the size, so that the usual file ends in a single read plus the
    // read that sees the end.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > limit) return std::nullopt;
            bytes.resize(std::min(limit + 1, bytes.size() * 2 + 4096));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    if (used > limit) return std::nullopt;
    bytes.resize(used);
    return bytes;
}

}  // namespace

std::optional<std::string> read_whole(const std::filesystem::path& path, std::size_t limit) {
    return read_open(::open(path.c_str(), open_flags), limit);
}

std::optional<std::string> read_whole_at(int folder, const char* name, std::size_t limit) {
    return read_open(::openat(folder, name, open_flags), limit);
}

std::optional<std::string> read_text(const std::filesystem::path& path, std::size_t limit) {
    auto bytes = read_whole(path, limit);
    if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

bool replace_file(const std::filesystem::path& path, std::string_view content) {
    return ::files::replace_file(path, content).status.ok();
}

}  // namespace reports::files
