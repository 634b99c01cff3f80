#include "launcher/report_form/report_requests.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "reports/files.hpp"
#include "reports/folder.hpp"

namespace reports {
namespace {

// A request is a few dozen bytes; the player never writes anything near this.
constexpr std::size_t request_limit = 64 * 1024;

constexpr std::size_t longest_game = 32;

using Nanoseconds = __int128;

Nanoseconds nanoseconds(std::int64_t seconds, long nanos) { return Nanoseconds(seconds) * 1'000'000'000 + nanos; }

bool key_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Sleeps for the whole interval on the monotonic clock, even when signals cut it short.
void pause_between_polls() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(request_poll_interval).count();
    deadline.tv_nsec += long(interval % 1'000'000'000);
    deadline.tv_sec += time_t(interval / 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void watch(const std::filesystem::path& folder, const EventsProxy& events) {
    for (;;) {
        try {
            if (auto game = take_request(folder)) {
                if (!events.post(event::OpenReport{std::move(*game)})) return;
            }
        } catch (...) {
            // Only running out of memory gets here; the next poll tries again.
        }
        pause_between_polls();
    }
}

}  // namespace

std::optional<std::string> requested_game(std::string_view text) {
    const auto request = nlohmann::json::parse(text, nullptr, false);
    if (!request.is_object()) return std::nullopt;
    const auto game = request.find("game");
    if (game == request.end() || !game->is_string()) return std::nullopt;
    const auto& key = game->get_ref<const std::string&>();
    if (key.empty() || key.size() > longest_game || !std::all_of(key.begin(), key.end(), key_character))
        return std::nullopt;
    return key;
}

std::optional<std::string> take_request(const std::filesystem::path& folder,
                                        std::chrono::system_clock::time_point now) {
    const auto path = folder / request_name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // Only a regular file is read, and without waiting: a FIFO under this name must not
    // hold the thread.
    const auto text = files::read_text(path, request_limit);
    // Consumed whatever it holds, so that a bad request is not met again on every poll.
    ::unlink(path.c_str());

    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const Nanoseconds age = Nanoseconds(since_1970) - nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    // A request from the future (a clock set back) counts as fresh.
    if (age > Nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(request_lifetime).count()))
        return std::nullopt;
    if (!text) return std::nullopt;
    return requested_game(*text);
}

bool watch_requests(EventsProxy events) {
    const auto folder = reports::folder();
    if (!folder) return false;
    return watch_requests_in(*folder, std::move(events));
}

bool watch_requests_in(std::filesystem::path folder, EventsProxy events) {
    try {
        std::thread([folder = std::move(folder), events = std::move(events)]() noexcept {
            pthread_setname_np(pthread_self(), "report requests");
            watch(folder, events);
        }).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace reports
