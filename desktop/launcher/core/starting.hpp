#pragma once

// The games that are starting, each with its deadline, and the page's starting note.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/events.hpp"

// How long a game may take to start, the one place to change it. The launcher ends the
// note at `launcher`; the player's watcher gives up on the starting file at `watcher`
// and ends the note itself, so it must not come first; the page ends its own note at
// `page`, later than both, only when the launcher never answered.
namespace starting_time {
inline constexpr std::chrono::seconds launcher{30};
inline constexpr std::chrono::seconds watcher = launcher;
inline constexpr std::chrono::milliseconds page = launcher + std::chrono::seconds(2);
static_assert(page > launcher && launcher >= watcher,
              "the page waits longest, and the watcher never outwaits the launcher");
}  // namespace starting_time

struct StartingGame {
    std::string url;
    std::chrono::steady_clock::time_point deadline;
    StartingId id = 0;
    // The name the note shows, so that a page loaded again gets the note back.
    std::optional<std::string> name;
};

class Starting {
public:
    static constexpr std::chrono::seconds limit = starting_time::launcher;

    struct Begun {
        bool begun = false;
        StartingId id = 0;
    };

    // Nothing changes when a game with the same address is starting already.
    Begun begin(const std::string& url, std::chrono::steady_clock::time_point now,
                std::optional<std::string> name = std::nullopt);
    // The address of the removed game, or nothing for an unknown id.
    std::optional<std::string> end(StartingId id);
    // Removes the games whose deadline is not later than `now`, in list order.
    std::vector<StartingGame> expire(std::chrono::steady_clock::time_point now);
    std::optional<std::chrono::steady_clock::time_point> earliest_deadline() const;
    const std::vector<StartingGame>& games() const { return games_; }

private:
    std::vector<StartingGame> games_;
    StartingId last_id_ = 0;
};
