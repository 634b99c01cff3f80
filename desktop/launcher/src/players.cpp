/*
 * Keeps the process ids of the running players in one mutex-guarded list and closes them all on
 * request. close_all learns that a player is gone only when ended removes its id, so ended has to
 * be called from another thread while close_all waits.
 */
#include "players.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "log.hpp"

namespace players {
namespace {

std::mutex running_mutex;
std::vector<std::uint32_t> running_ids;

bool is_running(std::uint32_t pid) {
    std::lock_guard lock(running_mutex);
    return std::find(running_ids.begin(), running_ids.end(), pid) != running_ids.end();
}

}  // namespace

void started(std::uint32_t pid) {
    std::lock_guard lock(running_mutex);
    running_ids.push_back(pid);
}

void ended(std::uint32_t pid) {
    std::lock_guard lock(running_mutex);
    std::erase(running_ids, pid);
}

std::vector<std::uint32_t> running() {
    std::lock_guard lock(running_mutex);
    return running_ids;
}

void close_all() {
    // Works on a copy, so the mutex is free for ended during the wait. A player started after this
    // point is neither signalled nor waited for.
    const std::vector<std::uint32_t> ids = running();
    if (ids.empty()) return;
    log("Quit: closing " + std::to_string(ids.size()) + " running game(s)");
    for (auto pid : ids) ::kill(pid_t(pid), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::none_of(ids.begin(), ids.end(), is_running)) {
            log("Quit: the games closed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto pid : ids) {
        if (!is_running(pid)) continue;
        log("Quit: ending game process " + std::to_string(pid) + ", which didn't close");
        ::kill(pid_t(pid), SIGKILL);
    }
}

}  // namespace players
