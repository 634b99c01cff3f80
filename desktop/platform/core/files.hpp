#pragma once

// The one way the launcher replaces a file: a new file beside it, written whole, flushed
// to disk and renamed over the old one, so that a reader (the player, another launcher)
// sees the old file or the new one and never a part, and a failure leaves the old file
// as it was.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace files {

// The hidden temporary name beside `path`: ".{name}.{pid}.tmp" ("file" stands in for a
// name that is empty or not valid UTF-8).
std::filesystem::path temporary_path(const std::filesystem::path& path, long pid);

struct ReplaceOutcome {
    Status status;
    // False when the failure came before the temporary file existed: nothing was
    // written anywhere.
    bool temporary_made = false;
};

// Whether a folder entry's name is one `temporary_path` gives (numbered or not).
bool is_temporary_name(std::string_view name);

// Replaces `path` with `bytes`. Missing parent folders are made (0777 less the umask).
// The temporary file is created new (never through a symbolic link, never an existing
// file), with the old file's permission bits or else 0666 less the umask; it is written,
// flushed, renamed over `path`, and the folder is flushed. A symbolic link at `path` is
// replaced, not followed. On any failure the temporary file is removed. After a
// replacement, temporary files of this naming that a killed process left in the folder
// (regular files only, untouched for more than an hour) are removed.
ReplaceOutcome replace_file(const std::filesystem::path& path, std::string_view bytes);

// Reading a file that another program wrote, which may be anything and of any size.
struct ReadOutcome {
    std::optional<std::string> bytes;
    // Why there are no bytes: the errno of opening or reading (ENOENT for a file that is
    // not there), or 0 with `why` set for a file that is not a regular one or too large.
    int error = 0;
    std::string why;
};

// The whole file, opened without blocking (a FIFO never waits for a writer) and without
// becoming the controlling terminal, when it is a regular file of at most `limit` bytes.
// Files of /proc, whose size is unknown beforehand, are read to their end.
ReadOutcome read_regular(const std::filesystem::path& path, std::size_t limit);
// The same for a name relative to an open folder.
ReadOutcome read_regular_at(int folder, const char* name, std::size_t limit);
// The same for a file the caller has opened (and keeps open), read from where it stands.
ReadOutcome read_regular_fd(int fd, std::size_t limit);

// An owned file descriptor, closed when it goes.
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

}  // namespace files
