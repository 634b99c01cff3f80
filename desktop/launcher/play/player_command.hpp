#pragma once

// What the player program is started with, worked out from the game alone: its command
// line, the variables added to its environment, the companions' names, and the words for
// how it ended. No process, file or clock is touched here, so the launcher's start of a
// player and the maintainer's tool give the same answer.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/movies/embedded_movie.hpp"

// The game a player is started for, as the play found it.
struct PlayerGame {
    EmbeddedMovie movie;
    std::vector<EmbeddedMovie> companions;
    // The page asked for the companions beside the movie.
    bool beside = false;
    std::optional<std::string> title;
    // The site's access cookie, name=value.
    std::optional<std::string> cookie;
    // The game's key in the portal.
    std::optional<std::string> key;
    // When the launcher took the Play.
    std::chrono::system_clock::time_point play_time;
};

namespace player_command {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Command {
    // After the program's path.
    std::vector<std::string> arguments;
    // Added to the launcher's own environment, replacing any inherited value.
    Environment environment;
};

// The whole command for a game: `extra` are the launcher's extra arguments (see
// `extra_arguments`), `starting` the starting file when one was made.
Command build(const PlayerGame& game, const std::vector<std::string>& extra,
              const std::optional<std::filesystem::path>& starting);

// The command line after the program: the movie, its companions, the cookie, the movie's
// parameters and the launcher's extra arguments. A parameter whose name or value holds a
// NUL, or whose name holds "=", is left out.
std::vector<std::string> arguments(const EmbeddedMovie& movie, const std::vector<EmbeddedMovie>& companions,
                                   bool beside, const std::optional<std::string>& title,
                                   const std::optional<std::string>& cookie, const std::vector<std::string>& extra);

// The variables the launcher adds to its own environment for a player.
Environment environment(const std::optional<std::string>& key, std::chrono::system_clock::time_point play_time,
                        const std::optional<std::filesystem::path>& starting);

// The launcher's extra command-line arguments as every player gets them: unchanged, or
// the single "--no-gui" when there are none.
std::vector<std::string> extra_arguments(std::vector<std::string> given);

// What "--companion-name=" says for a companion: its given name, else its file's name
// from the address, else the address (also in place of a name that holds a NUL).
std::string companion_name(const EmbeddedMovie& companion);

// How a child ended, in the system's usual words: "exit status: 1",
// "signal: 11 (SIGSEGV) (core dumped)". `code` and `status` are waitid's si_code and
// si_status.
std::string exit_status_text(int code, int status);

}  // namespace player_command
