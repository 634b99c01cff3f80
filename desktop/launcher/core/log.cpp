/*
 * Writes each log message to stderr and then, with a UTC time and the process id, to a file under
 * the user's cache folder. The file is opened and closed for each message, so no descriptor is
 * shared between calls. Trouble with the file is dropped silently, since the message has already
 * reached stderr.
 */
#include "launcher/core/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/xdg.hpp"

namespace log_format {

std::string time_stamp(std::int64_t seconds) {
    // Division rounds toward zero, so a negative time would give a negative second of the day.
    if (seconds < 0) seconds = 0;
    using namespace std::chrono;
    const sys_days day{days{seconds / 86'400}};
    // For 90061 the day is 1 and the rest 3661, which prints as 1970-01-02 01:01:01Z.
    const std::int64_t second_of_day = seconds % 86'400;
    const year_month_day date{day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(second_of_day / 3600), int(second_of_day / 60 % 60),
                  int(second_of_day % 60));
    return text;
}

std::string line(std::int64_t seconds, long pid, std::string_view message) {
    std::string text = time_stamp(seconds);
    text += " [";
    text += std::to_string(pid);
    text += "] ";
    text += message;
    text += '\n';
    return text;
}

}  // namespace log_format

std::optional<std::filesystem::path> log_folder() {
    auto cache = xdg::cache_folder();
    if (!cache) return std::nullopt;
    return *cache / "nimbo" / "log";
}

std::optional<std::filesystem::path> log_file() {
    auto folder = log_folder();
    if (!folder) return std::nullopt;
    return *folder / "launcher.log";
}

void print_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void log(std::string_view message) {
    print_line(message);

    const auto file = log_file();
    if (!file) return;
    // A folder that can't be made shows up as a failed open below, which ends the call.
    std::error_code ignored;
    std::filesystem::create_directories(file->parent_path(), ignored);
    const auto& path = *file;

    // A symbolic link under the log's name is never followed: logging must not append to,
    // or empty, a file somewhere else.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_APPEND;
    struct stat info {};
    // lstat measures the name itself, not a link's target. A missing file fails here and keeps the
    // append flags, which create it. Past the limit the old lines are discarded and this message
    // becomes the first.
    if (::lstat(path.c_str(), &info) == 0 && std::uintmax_t(info.st_size) > log_format::size_limit) {
        flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_TRUNC;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string text =
        log_format::line(std::chrono::duration_cast<std::chrono::seconds>(now).count(), long(::getpid()), message);
    // One whole-buffer write keeps lines from different writers apart.
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}
