#pragma once

// The player's preferences file, config/nimbo/preferences.toml. The file belongs to the
// player; the launcher reads and changes two of its top-level booleans on the user's
// behalf and leaves every other byte of the document as it was. Nothing is cached: every
// read goes to the file, since the player may change it at any moment.

#include <toml++/toml.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace preferences {

// The keys in the file, and their values when absent or not a boolean.
inline constexpr std::string_view smooth_motion_key = "frame_interpolation";
inline constexpr std::string_view auto_scale_key = "auto_scale";

// config/nimbo/preferences.toml, or nothing when there is no configuration folder.
std::optional<std::filesystem::path> player_preferences();

// The parsed file, or nothing when there is no path or the file is missing, unreadable,
// not UTF-8 or not TOML.
std::optional<toml::table> read_player_preferences();

// What reading the file found, for telling a user why the defaults apply.
struct FileState {
    enum class Kind { no_path, missing, unreadable, not_utf8, not_toml, read };
    Kind kind = Kind::no_path;
    std::optional<std::filesystem::path> path;
    std::string error;                    // why unreadable or not TOML
    std::optional<toml::table> document;  // when read
};
FileState read_state();

bool smooth_motion();  // false unless the file says otherwise
bool auto_scale();     // true unless the file says otherwise

Status set_smooth_motion(bool on);
Status set_auto_scale(bool on);

// Replaces the file at `path` with `text`: through a temporary file beside it and a
// rename, or, when that fails, by writing the file in place.
Status write_whole(const std::filesystem::path& path, std::string_view text);

// The document `text` with the top-level `key` set to the boolean `on`, or nothing when
// `text` is not a valid UTF-8 TOML document. Only the key's value changes (or one line is
// added before the first table header); comments, order, spacing and line ends stay. When
// the document's shape rules out such an edit, the whole document is written out afresh.
std::optional<std::string> with_boolean(std::string_view text, std::string_view key, bool on);

}  // namespace preferences
