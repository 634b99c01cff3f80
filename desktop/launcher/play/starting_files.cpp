#include "launcher/play/starting_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "core/xdg.hpp"
#include "launcher/core/app.hpp"

namespace starting_files {

void sweep(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
    // Only the calls that report errors as codes: a range-for would step with the
    // throwing increment, and an I/O error in the middle of the listing would escape.
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        const auto modified = std::filesystem::last_write_time(entry->path(), ignored);
        if (ignored) continue;
        if (is_stale(modified, now)) std::filesystem::remove(entry->path(), ignored);
    }
}

std::optional<std::filesystem::path> folder() {
    const auto cache = xdg::cache_folder();
    if (!cache) return std::nullopt;
    return *cache / app::id / "starting";
}

bool is_stale(std::filesystem::file_time_type modified, std::filesystem::file_time_type now) {
    return now - modified > sweep_age;
}

}  // namespace starting_files

std::optional<std::filesystem::path> starting_file_path(StartingId id) {
    const auto folder = starting_files::folder();
    if (!folder) return std::nullopt;
    return *folder / (std::to_string(::getpid()) + "-" + std::to_string(id));
}

std::optional<std::filesystem::path> starting_file(StartingId id) {
    const auto path = starting_file_path(id);
    if (!path) return std::nullopt;
    const auto folder = path->parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;

    // Once per process; play threads arriving meanwhile wait for the one sweep. A sweep
    // that fails all the same is not tried again: nothing depends on it.
    static std::once_flag swept;
    std::call_once(swept, [&]() noexcept {
        try {
            starting_files::sweep(folder, std::filesystem::file_time_type::clock::now());
        } catch (...) {
        }
    });

    std::filesystem::remove(*path, error);
    const int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return path;
}
