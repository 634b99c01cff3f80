#pragma once

// The starting files: an empty file per starting game whose deletion by the player tells
// that its window is up.

#include <chrono>
#include <filesystem>
#include <optional>

#include "launcher/core/events.hpp"

// Makes the empty file whose deletion tells that a player's window is up:
// {cache}/com.orvane.GamesLauncher/starting/{pid}-{id}. Nothing when the cache folder
// cannot be named or the file cannot be made. The first call of a process also sweeps
// old files left over by launchers that ended without deleting theirs.
std::optional<std::filesystem::path> starting_file(StartingId id);

// Where `starting_file` makes the file, without making it; nothing when the cache folder
// cannot be named.
std::optional<std::filesystem::path> starting_file_path(StartingId id);

namespace starting_files {

inline constexpr std::chrono::seconds sweep_age{60};

// {cache}/com.orvane.GamesLauncher/starting, whether or not it exists; nothing when the
// cache folder cannot be named.
std::optional<std::filesystem::path> folder();

// Whether the sweep deletes a file modified at `modified`: more than a minute before
// `now`, and not in the future.
bool is_stale(std::filesystem::file_time_type modified, std::filesystem::file_time_type now);

// Deletes the entries of `folder` modified more than a minute before `now`. Newer
// entries, entries dated in the future and entries whose time cannot be read stay.
void sweep(const std::filesystem::path& folder, std::filesystem::file_time_type now);

}  // namespace starting_files
