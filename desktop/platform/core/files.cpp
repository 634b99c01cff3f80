#include "core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "core/text.hpp"

namespace files {
namespace {

std::string os_message(int code) { return std::system_category().message(code); }

bool sync_retrying(int fd) {
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    return synced == 0;
}

// Creates a new temporary file beside `path`; a name already taken (a thread of this
// process replacing the same file, or a file left by an earlier process with this pid)
// moves on to a numbered one.
int create_temporary(const std::filesystem::path& path, mode_t mode, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    temporary = temporary_path(path, long(::getpid()));
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST || attempt == 8) return fd;
        std::string name = temporary.filename().string();
        name.insert(name.size() - 4, "-" + std::to_string(++counter));
        temporary = temporary.parent_path() / name;
    }
}

// A temporary file untouched for this long belongs to a process that died writing it: no
// replacement takes more than moments.
constexpr std::time_t stale_after_seconds = 3600;

// Removes the stale temporary files in an open folder; the descriptor stays open.
void remove_stale_temporaries(int folder) {
    const int listing_fd = ::dup(folder);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (now - info.st_mtime <= stale_after_seconds) continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

// Non-blocking, so that a FIFO fails instead of waiting for a writer.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

ReadOutcome read_open(int raw_fd, std::size_t limit) {
    if (raw_fd < 0) return ReadOutcome{std::nullopt, errno, os_message(errno)};
    const Descriptor fd(raw_fd);
    return read_regular_fd(fd.get(), limit);
}

}  // namespace

ReadOutcome read_regular_fd(int fd, std::size_t limit) {
    const auto failed = [](int error) { return ReadOutcome{std::nullopt, error, os_message(error)}; };
    const auto refused = [](std::string why) { return ReadOutcome{std::nullopt, 0, std::move(why)}; };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return refused(too_large);

    std::string bytes;
    // One byte more than the size, so that the usual file ends in a single read plus the
    // read that sees the end.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > limit) return refused(too_large);
            bytes.resize(std::min(limit + 1, bytes.size() * 2 + 4096));
        }
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    if (used > limit) return refused(too_large);
    bytes.resize(used);
    return {std::move(bytes), 0, {}};
}

ReadOutcome read_regular(const std::filesystem::path& path, std::size_t limit) {
    return read_open(::open(path.c_str(), read_flags), limit);
}

ReadOutcome read_regular_at(int folder, const char* name, std::size_t limit) {
    return read_open(::openat(folder, name, read_flags), limit);
}

bool is_temporary_name(std::string_view name) {
    // "." name "." pid [ "-" number ] ".tmp"
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + 1 + 1 + 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    const auto digits_before = [](std::string_view text, std::size_t end) {
        std::size_t start = end;
        while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
        return start;
    };
    std::size_t start = digits_before(name, name.size());
    if (start == name.size()) return false;
    if (name[start - 1] == '-') {
        const std::size_t pid_start = digits_before(name, start - 1);
        if (pid_start == start - 1) return false;
        start = pid_start;
    }
    // The dot before the pid, and a name of at least one character before it.
    return start >= 3 && name[start - 1] == '.';
}

std::filesystem::path temporary_path(const std::filesystem::path& path, long pid) {
    std::string name = path.filename().string();
    if (name.empty() || !text::valid_utf8(name)) name = "file";
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    return parent / ("." + name + "." + std::to_string(pid) + ".tmp");
}

ReplaceOutcome replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code made;
    std::filesystem::create_directories(parent, made);
    if (made) return {Error{"can't create " + parent.string() + ": " + made.message()}, false};

    // The old file's permission bits carry over; a link's target is not the file's own.
    struct stat old {};
    const bool keep_mode = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::filesystem::path temporary;
    const int fd = create_temporary(path, keep_mode ? (old.st_mode & 07777) : 0666, temporary);
    if (fd < 0) return {Error{"can't write " + temporary.string() + ": " + os_message(errno)}, false};

    const auto failed = [&](std::string what, int code) -> ReplaceOutcome {
        ::unlink(temporary.c_str());
        return {Error{what + ": " + os_message(code)}, true};
    };
    // The creation mode went through the umask; the old file's bits are restored exactly.
    if (keep_mode && ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int code = errno;
        ::close(fd);
        return failed("can't write " + temporary.string(), code);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return failed("can't write " + temporary.string(), code);
        }
        done += std::size_t(n);
    }
    if (!sync_retrying(fd)) {
        const int code = errno;
        ::close(fd);
        return failed("can't write " + temporary.string(), code);
    }
    // Linux closes the descriptor even when close reports EINTR; only a real error counts.
    if (::close(fd) != 0 && errno != EINTR) return failed("can't write " + temporary.string(), errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return failed("can't replace " + path.string(), errno);

    // The rename itself reaches the disk with the folder.
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        sync_retrying(folder);
        remove_stale_temporaries(folder);
        ::close(folder);
    }
    return {Ok{}, true};
}

}  // namespace files
