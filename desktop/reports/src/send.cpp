#include "reports/send.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/text.hpp"
#include "reports/files.hpp"
#include "reports/gzip.hpp"

namespace reports::send {
namespace {

constexpr off_t tail_bytes = 4 * 1024 * 1024;
constexpr std::size_t tail_lines = 2'000;
// "last-send" holds one number; a bigger file is not one of ours.
constexpr std::size_t last_send_limit = 4096;

std::optional<std::string> read_end(const std::filesystem::path& path) {
    // Non-blocking, so that opening a FIFO under a log's name cannot wait forever; only a
    // regular file is read at all, since a FIFO or a device (the session record names the
    // path) has no end to take and could stall or flood the report.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t start = info.st_size > tail_bytes ? info.st_size - tail_bytes : 0;
        if (::lseek(fd, start, SEEK_SET) == start) {
            // The end as the file's size gave it: never more than 4 MiB, even when the file
            // grows while it is read, and no more room than the file needs.
            std::string bytes(static_cast<std::size_t>(std::min(tail_bytes, info.st_size - start)), '\0');
            std::size_t used = 0;
            bool failed = false;
            while (used < bytes.size()) {
                const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (got == 0) break;
                used += static_cast<std::size_t>(got);
            }
            if (!failed) {
                bytes.resize(used);
                result = std::move(bytes);
            }
        }
    }
    ::close(fd);
    return result;
}

// The last `count` lines of the text, joined with line feeds.
std::string last_lines(std::string_view text, std::size_t count) {
    // A line feed at the very end closes the last line rather than opening another.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    if (text.empty() && count > 0) return {};
    std::size_t start = text.size(), found = 0;
    while (found < count) {
        const std::size_t feed = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
        ++found;
        if (feed == std::string_view::npos) {
            start = 0;
            break;
        }
        if (found == count) {
            start = feed + 1;
            break;
        }
        start = feed;
    }
    std::string joined;
    joined.reserve(text.size() - start);
    std::size_t at = start;
    for (;;) {
        std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::size_t line_end = end;
        if (feed != std::string_view::npos && line_end > at && text[line_end - 1] == '\r') --line_end;
        joined.append(text.substr(at, line_end - at));
        if (feed == std::string_view::npos) break;
        joined.push_back('\n');
        at = feed + 1;
    }
    return joined;
}

}  // namespace

std::optional<std::string> log_tail(const std::filesystem::path& path) {
    const auto bytes = read_end(path);
    if (!bytes) return std::nullopt;
    return tail_of(*bytes);
}

std::optional<std::string> tail_of(std::string_view end_of_file) {
    const std::string decoded = text::lossy_utf8(end_of_file);
    return gzip::compress(last_lines(decoded, tail_lines));
}

std::optional<std::uint64_t> last_send_in(const std::filesystem::path& reports_folder) {
    const auto text = files::read_text(reports_folder / last_send_name, last_send_limit);
    if (!text) return std::nullopt;
    return last_send_time(*text);
}

}  // namespace reports::send
