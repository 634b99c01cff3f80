#pragma once

// Puts the launcher in the user's desktop menus when it runs as an AppImage: a desktop
// entry and a 256 × 256 icon under the user's data folder, then the menu and icon caches
// refreshed. The AppImage can move or be replaced by a newer one, so every start checks
// the two files again and rewrites whichever no longer matches. An entry without our
// marker line belongs to someone else (a package, the user) and is never touched.
//
// The work runs on a thread of its own that shares nothing with the rest of the
// launcher; its only outcome is one line on standard error when it fails.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace desktop_integration {

inline constexpr std::string_view marker_line = "X-OrvaneGamesLauncher-AppImage=true";
inline constexpr std::string_view unusable_path_error = "the AppImage's path can't be used";

// What the thread works from; copies, so that it owns them.
struct Inputs {
    std::filesystem::path data_folder;
    std::string appimage;  // APPIMAGE, raw bytes
    std::filesystem::path appdir;
    std::string app_id;
    std::string app_name;
};

// APPIMAGE, APPDIR and the user's data folder, or nothing when any of them is missing.
std::optional<Inputs> inputs_from_environment(std::string_view app_id, std::string_view app_name);

// Starts the thread when the environment says the launcher runs as an AppImage, and
// returns at once. Nobody waits for the thread; one that cannot be started is ignored.
void install_in_background(std::string_view app_id, std::string_view app_name);

// The thread's whole work: the files, the caches when a file changed, and the failure line.
void install(const Inputs& inputs);

// The files alone: true when the entry or the icon was written, false when both were
// current or the entry is someone else's.
Result<bool> install_files(const Inputs& inputs);

std::filesystem::path entry_path(const Inputs& inputs);
std::filesystem::path icon_path(const Inputs& inputs);
std::filesystem::path icon_source_path(const Inputs& inputs);

// Valid UTF-8, not empty, absolute, and free of control characters (C0, DEL and C1),
// which a desktop entry line cannot carry.
bool usable_path(std::string_view path);

// The path in double quotes, escaped for an Exec value (the quoting rules of the Exec
// key, then the escapes of a string value, then field codes).
std::string exec_quoted(std::string_view path);

// The whole desktop entry, ending with a line feed.
std::string entry_text(std::string_view app_name, std::string_view quoted_exec, std::string_view app_id);

// Whether a line of the file is exactly the marker line; a carriage return before a line
// feed does not count.
bool has_marker(std::string_view file_bytes);

// The program an entry's Exec line starts, with the escapes of `exec_quoted` (and of
// plain unquoted entries) undone; nothing when the [Desktop Entry] group has no Exec
// line or its value is malformed.
std::optional<std::string> exec_program(std::string_view file_bytes);

// The hidden temporary name beside `path` that `write_atomically` writes first.
std::filesystem::path temporary_path(const std::filesystem::path& path, long pid);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it
// over `path`, so that a reader sees the old file or the new one and never a part. The
// parent folders are made as needed. On failure the temporary file is removed.
Status write_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reading a file that should be small and regular: its bytes, or why not.
struct FileRead {
    enum class State { read, missing, failed };
    State state = State::failed;
    std::string bytes;
    std::string error;  // set unless read
};
FileRead read_small_file(const std::filesystem::path& path, std::size_t limit);

// Runs one refresh program found on PATH with the null device for its standard streams
// and none of the launcher's other descriptors, and waits for it. Whatever happens is
// ignored: a missing program only means a desktop without that cache.
void refresh_caches(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace desktop_integration
