#pragma once

// Starting the player program for a game, watching it until it ends, and the players
// this launcher started and has not yet seen end. What the player is started with is
// player_command's; this is the process side.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "launcher/core/events.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/core/starting.hpp"
#include "launcher/play/player_command.hpp"

// Everything a player's start needs.
struct PlayerStart {
    // Where the watcher posts the end of the starting note and a failure while starting.
    EventsProxy events;
    PlayerGame game;
    StartingId id = 0;
    // The program and the launcher's extra arguments.
    Player player;
};

// Starts the player for a game and hands it to a watcher thread of its own, which ends
// the game's starting mark and reports a player that fails while starting. On an error
// no process exists and no starting file is left behind.
Status start_player(PlayerStart start);

namespace players {

// What a play says when there is no player, and when the player cannot be started.
// The first stays English here (the tool quotes it) and is translated where a play shows it.
inline constexpr std::string_view missing_message = i18n::tr_noop("Couldn't find Nimbo.");
std::string start_failure_message(int error);

// How long a watcher waits for the player to delete its starting file before it ends
// the game's starting note itself.
inline constexpr auto watch_limit = starting_time::watcher;

// The process ids of the players this launcher started and has not yet seen end, in
// start order. A watcher takes its player's id out, under the lock, before it reaps the
// process; so while an id is listed it names our child, exited perhaps but not yet
// reaped, and never a process that has since been given the same number.
class Registry {
public:
    void add(std::uint32_t pid);
    // Removes every occurrence of pid.
    void remove(std::uint32_t pid);
    bool contains(std::uint32_t pid) const;
    std::vector<std::uint32_t> ids() const;
    // Sends `signal` to pid only while it is listed, under the lock, and tells whether it
    // was.
    bool signal(std::uint32_t pid, int signal) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> ids_;
};

// The launcher's registry. It is never destroyed: watcher threads may still use it while
// the process ends.
Registry& registry();

// Shorthands on the launcher's registry.
inline void ended(std::uint32_t pid) { registry().remove(pid); }
inline std::vector<std::uint32_t> running() { return registry().ids(); }

// Asks every running player to end, waits up to 5 seconds, then kills the rest. Logs
// nothing when there are none.
void close_all();

}  // namespace players
