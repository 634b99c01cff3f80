#pragma once

// The games that are starting, each with its deadline, and the page's starting note.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "events.hpp"

class PageViewPort;

struct StartingGame {
    std::string url;
    std::chrono::steady_clock::time_point deadline;
    StartingId id = 0;
};

class Starting {
public:
    static constexpr std::chrono::seconds limit{30};

    struct Begun {
        bool begun = false;
        StartingId id = 0;
    };

    // Nothing changes when a game with the same address is starting already.
    Begun begin(const std::string& url, std::chrono::steady_clock::time_point now);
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

// A double-quoted script string literal: quotes, backslashes and control characters
// escaped, everything else as it is.
std::string script_string(std::string_view text);

// "window.nimboStarting?.(U, N, B)"
std::string starting_script(const std::string& url, const std::optional<std::string>& name, bool on);

void show_starting(PageViewPort& page, const std::string& url, const std::optional<std::string>& name, bool on);

// Makes the empty file whose deletion tells that a player's window is up:
// {cache}/com.orvane.GamesLauncher/starting/{pid}-{id}. Nothing when the cache folder
// cannot be named or the file cannot be made. The first call of a process also sweeps
// old files left over by launchers that ended without deleting theirs.
std::optional<std::filesystem::path> starting_file(StartingId id);

namespace starting_files {

inline constexpr std::chrono::seconds sweep_age{60};

// Deletes the entries of `folder` modified more than a minute before `now`. Newer
// entries, entries dated in the future and entries whose time cannot be read stay.
void sweep(const std::filesystem::path& folder, std::filesystem::file_time_type now);

}  // namespace starting_files
