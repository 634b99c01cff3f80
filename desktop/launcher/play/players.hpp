#pragma once

// Starting the player program for a game, watching it until it ends, and the players
// this launcher started and has not yet seen end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "launcher/core/events.hpp"
#include "launcher/movies/embedded_movie.hpp"

// Starts the player for a movie and hands it to a watcher thread of its own, which ends
// the game's starting mark and reports a player that fails while starting. On an error
// no process exists and no starting file is left behind.
Status start_player(EventsProxy events, EmbeddedMovie movie, std::vector<EmbeddedMovie> companions, bool beside,
                    std::optional<std::string> title, std::optional<std::string> cookie, std::optional<std::string> key,
                    StartingId id, std::chrono::system_clock::time_point play_time, const Player& player);

namespace players {

// The player's command line after the program: the movie, its companions, the cookie,
// the movie's parameters and the launcher's extra arguments.
std::vector<std::string> arguments(const EmbeddedMovie& movie, const std::vector<EmbeddedMovie>& companions,
                                   bool beside, const std::optional<std::string>& title,
                                   const std::optional<std::string>& cookie, const std::vector<std::string>& extra);

// The variables the launcher adds to its own environment for a player.
std::vector<std::pair<std::string, std::string>> environment(const std::optional<std::string>& key,
                                                             std::chrono::system_clock::time_point play_time,
                                                             const std::optional<std::filesystem::path>& starting);

// The launcher's extra command-line arguments as every player gets them: unchanged, or
// the single "--no-gui" when there are none.
std::vector<std::string> extra_arguments(std::vector<std::string> given);

// What "--companion-name=" says for a companion.
std::string companion_name(const EmbeddedMovie& companion);

// How a child ended, in the system's usual words: "exit status: 1",
// "signal: 11 (SIGSEGV) (core dumped)". `code` and `status` are waitid's si_code and
// si_status.
std::string exit_status_text(int code, int status);

void started(std::uint32_t pid);
// Removes every occurrence of pid.
void ended(std::uint32_t pid);
std::vector<std::uint32_t> running();
// Asks every running player to end, waits up to 5 seconds, then kills the rest.
void close_all();

}  // namespace players
