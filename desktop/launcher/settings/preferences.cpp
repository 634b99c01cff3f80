#include "launcher/settings/preferences.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/files.hpp"
#include "core/text.hpp"
#include "core/xdg.hpp"

namespace preferences {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string errno_text(int error) { return std::generic_category().message(error); }

// The player's preferences are a few lines; a file in their place may be anything (a
// FIFO that never answers, a link to an endless device), and must neither hold the main
// thread nor fill the memory.
constexpr std::size_t file_limit = 1024 * 1024;

files::ReadOutcome read_preferences_file(const std::filesystem::path& path) {
    return files::read_regular(path, file_limit);
}

// The text written over the file where it is, for a folder that takes no new file. The
// room for the whole text is taken first, so that a full disk (or quota) fails before a
// byte of the player's file has changed; only then is it overwritten and cut to length.
Status write_in_place(const std::filesystem::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return Error{errno_text(errno)};
    int error = text.empty() ? 0 : ::posix_fallocate(fd, 0, off_t(text.size()));
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t wrote = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (wrote < 0 && errno != EINTR) error = errno;
        if (wrote > 0) done += std::size_t(wrote);
    }
    if (error == 0 && ::ftruncate(fd, off_t(text.size())) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return Error{errno_text(error)};
    return Ok{};
}

// The document, or why the text is none: not UTF-8 (an empty reason) or not TOML.
Result<toml::table> parse_or_error(std::string_view text) {
    if (!text::valid_utf8(text)) return Error{""};
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        const auto& at = error.source().begin;
        return Error{std::string(error.description()) + " (line " + std::to_string(at.line) + ", column " +
                     std::to_string(at.column) + ")"};
    }
}

std::optional<toml::table> parse(std::string_view text) {
    auto parsed = parse_or_error(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// The byte offsets of the document's lines, for turning the parser's (line, column)
// positions back into places in the text. Columns count characters, and the byte order
// mark, if any, is not part of the first line.
class Positions {
public:
    explicit Positions(std::string_view text) : text_(text) {
        line_starts_.push_back(text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') line_starts_.push_back(i + 1);
        }
    }

    std::optional<size_t> offset(const toml::source_position& position) const {
        if (position.line == 0 || position.column == 0 || position.line > line_starts_.size()) return std::nullopt;
        size_t at = line_starts_[position.line - 1];
        for (toml::source_index column = 1; column < position.column; ++column) {
            if (at >= text_.size()) return std::nullopt;
            // Step over one character: its lead byte and any continuation bytes.
            ++at;
            while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
        }
        return at;
    }

private:
    std::string_view text_;
    std::vector<size_t> line_starts_;
};

// A table or array of tables that a [header] or [[header]] line defines starts at that
// line, before its own key; every other value starts at or after its key.
bool defined_by_header(const toml::key& key, const toml::node& value) {
    const auto& from = value.source().begin;
    const auto& key_from = key.source().begin;
    return from.line < key_from.line || (from.line == key_from.line && from.column < key_from.column);
}

std::string_view line_end_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool comment(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
}

// Where the line holding `at` starts, and where the line before it starts.
size_t line_start(std::string_view text, size_t at) {
    const size_t newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
}

// The place for a new top-level key: before the first table header, and before the
// comment lines that sit directly on top of it (they describe the table), and then back
// over any blank lines, so that the key joins the top-level keys above. Without a header,
// the end of the text.
std::optional<size_t> new_key_place(std::string_view text, const toml::table& document, const Positions& positions) {
    // Spans of the top-level values; a line starting with "[" inside one of them (a
    // multi-line array, say) is not a header.
    std::vector<std::pair<size_t, size_t>> values;
    for (auto&& [key, value] : document) {
        if (defined_by_header(key, value)) continue;
        auto from = positions.offset(value.source().begin);
        auto to = positions.offset(value.source().end);
        if (!from || !to) return std::nullopt;
        values.emplace_back(*from, *to);
    }
    const size_t start = text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
    std::optional<size_t> header;
    for (size_t line = start; line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string_view::npos) end = text.size();
        const size_t first = text.find_first_not_of(" \t", line);
        if (first < end && text[first] == '[') {
            const bool inside = std::any_of(values.begin(), values.end(), [&](const auto& span) {
                return span.first <= first && first < span.second;
            });
            if (!inside) {
                header = line;
                break;
            }
        }
        line = end + 1;
    }
    if (!header) return text.size();

    size_t place = *header;
    while (place > start) {
        const size_t above = std::max(line_start(text, place - 1), start);
        if (!comment(text.substr(above, place - above))) break;
        place = above;
    }
    while (place > start) {
        const size_t above = std::max(line_start(text, place - 1), start);
        if (!blank(text.substr(above, place - above))) break;
        place = above;
    }
    return place;
}

std::string boolean_text(bool on) { return on ? "true" : "false"; }

// The document rewritten whole by the parser's own writer: the fallback when no edit in
// place is possible. Comments and layout are lost, the values are not. Texts go out as
// basic strings with escapes: the writer's multi-line form puts a leading line break
// right after the opening quotes, where a reader drops it, and without that form it
// writes a line break into a literal string, which no reader accepts.
std::string written_afresh(const toml::table& document) {
    std::ostringstream out;
    out << toml::toml_formatter(
        document, toml::toml_formatter::default_flags &
                      ~(toml::format_flags::allow_multi_line_strings | toml::format_flags::allow_literal_strings));
    std::string text = out.str();
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// The edit in place, or nothing when the document's shape does not allow one.
std::optional<std::string> edited_in_place(std::string_view text, const toml::table& document, std::string_view key,
                                           bool on) {
    const Positions positions(text);
    for (auto&& [existing, value] : document) {
        if (existing.str() != key) continue;
        // A table written with its own header, or one that dotted keys make up, has no
        // single span to replace.
        if (defined_by_header(existing, value)) return std::nullopt;
        if (const auto* table = value.as_table(); table != nullptr && !table->is_inline()) return std::nullopt;
        auto from = positions.offset(value.source().begin);
        auto to = positions.offset(value.source().end);
        if (!from || !to || *to < *from || *to > text.size()) return std::nullopt;
        std::string edited(text.substr(0, *from));
        edited += boolean_text(on);
        edited += text.substr(*to);
        return edited;
    }

    auto place = new_key_place(text, document, positions);
    if (!place) return std::nullopt;
    const std::string_view line_end = line_end_of(text);
    std::string line;
    // Keys of the file are plain words; anything else is written as a quoted key.
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (bare) {
        line = std::string(key);
    } else {
        std::ostringstream quoted;
        quoted << toml::value<std::string>(std::string(key));
        line = quoted.str();
    }
    line += " = " + boolean_text(on);
    line += line_end;

    std::string edited(text.substr(0, *place));
    if (*place > 0 && *place == text.size() && text.back() != '\n' &&
        !(text.starts_with(byte_order_mark) && *place == byte_order_mark.size())) {
        edited += line_end;
    }
    edited += line;
    edited += text.substr(*place);
    return edited;
}

Status set_key(std::string_view key, bool on) {
    auto path = player_preferences();
    if (!path) return Error{errno_text(ENOENT) + " (there is no configuration folder)"};

    std::string text;
    auto current = read_preferences_file(*path);
    // Only a file that is not there starts afresh. One that is there but cannot be read
    // (no permission, an I/O error, not a regular file) holds the player's settings all
    // the same, or is not the launcher's to replace.
    if (!current.bytes && current.error != ENOENT) {
        return Error{current.why + " (reading " + path->string() + ")"};
    }
    if (auto edited = current.bytes ? with_boolean(*current.bytes, key, on) : std::nullopt) {
        text = std::move(*edited);
    } else {
        // No file, or one that is not a TOML document: it becomes a document of one key.
        toml::table fresh;
        fresh.insert_or_assign(key, on);
        text = written_afresh(fresh);
    }

    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return Error{error.message()};
    return write_whole(*path, text);
}

bool read_boolean(std::string_view key, bool absent) {
    auto document = read_player_preferences();
    if (!document) return absent;
    const auto* value = document->get(key);
    if (value == nullptr || !value->is_boolean()) return absent;
    return value->as_boolean()->get();
}

}  // namespace

std::optional<std::filesystem::path> player_preferences() {
    auto config = xdg::config_folder();
    if (!config) return std::nullopt;
    return *config / "nimbo" / "preferences.toml";
}

FileState read_state() {
    FileState state;
    state.path = player_preferences();
    if (!state.path) return state;
    auto read = read_preferences_file(*state.path);
    if (!read.bytes) {
        state.kind = read.error == ENOENT ? FileState::Kind::missing : FileState::Kind::unreadable;
        state.error = read.why;
        return state;
    }
    auto parsed = parse_or_error(*read.bytes);
    if (!parsed) {
        state.kind = text::valid_utf8(*read.bytes) ? FileState::Kind::not_toml : FileState::Kind::not_utf8;
        state.error = parsed.error();
        return state;
    }
    state.kind = FileState::Kind::read;
    state.document = std::move(parsed).value();
    return state;
}

std::optional<toml::table> read_player_preferences() { return read_state().document; }

bool smooth_motion() { return read_boolean(smooth_motion_key, false); }
bool auto_scale() { return read_boolean(auto_scale_key, true); }

Status set_smooth_motion(bool on) { return set_key(smooth_motion_key, on); }
Status set_auto_scale(bool on) { return set_key(auto_scale_key, on); }

std::optional<std::string> with_boolean(std::string_view text, std::string_view key, bool on) {
    auto document = parse(text);
    if (!document) return std::nullopt;

    toml::table expected = *document;
    expected.insert_or_assign(key, on);

    // The edit must give exactly the document wanted; anything the edit cannot handle
    // falls back on writing the values out afresh rather than on a damaged file.
    if (auto edited = edited_in_place(text, *document, key, on)) {
        if (auto check = parse(*edited); check && *check == expected) return edited;
    }
    return written_afresh(expected);
}

Status write_whole(const std::filesystem::path& path, std::string_view text) {
    auto replaced = files::replace_file(path, text);
    if (replaced.status.ok()) return Ok{};
    // Only a folder that takes no new file gets the file written in place; a write that
    // failed half-way (a full disk) must not be repeated over the player's own file.
    if (replaced.temporary_made) return replaced.status;
    return write_in_place(path, text);
}

}  // namespace preferences
