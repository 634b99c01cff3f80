#pragma once

// The players this launcher started and has not yet seen end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The player program and the extra arguments every player gets.
struct Player {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> path;
};

namespace players {

void started(std::uint32_t pid);
// Removes every occurrence of pid.
void ended(std::uint32_t pid);
std::vector<std::uint32_t> running();
// Asks every running player to end, waits up to 5 seconds, then kills the rest.
void close_all();

}  // namespace players
