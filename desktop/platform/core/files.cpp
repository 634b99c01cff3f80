#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

}  // namespace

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
        ::close(folder);
    }
    return {Ok{}, true};
}

}  // namespace files
