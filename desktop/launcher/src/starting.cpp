/*
 * Tracks which games are starting, builds the script that shows or hides their note in the page,
 * and makes the per-start marker files. An entry leaves the list through end, by id, or through
 * expire, by deadline. The list has no lock, so its calls must not overlap, whereas starting_file
 * allows for calls from several threads.
 */
#include "starting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/xdg.hpp"
#include "ports.hpp"

// Ids count up from 1, so 0 appears only in a refusal, which uses up no id. The first game, begun
// at second 10, gets id 1 and a deadline at second 40.
Starting::Begun Starting::begin(const std::string& url, std::chrono::steady_clock::time_point now) {
    if (std::any_of(games_.begin(), games_.end(), [&](const StartingGame& g) { return g.url == url; })) {
        return {false, 0};
    }
    const StartingId id = ++last_id_;
    games_.push_back({url, now + limit, id});
    return {true, id};
}

std::optional<std::string> Starting::end(StartingId id) {
    auto found = std::find_if(games_.begin(), games_.end(), [&](const StartingGame& g) { return g.id == id; });
    if (found == games_.end()) return std::nullopt;
    std::string url = std::move(found->url);
    games_.erase(found);
    return url;
}

std::vector<StartingGame> Starting::expire(std::chrono::steady_clock::time_point now) {
    std::vector<StartingGame> expired;
    std::vector<StartingGame> kept;
    // A deadline equal to `now` counts as expired, so a loop that wakes exactly at the deadline
    // removes the entry instead of waiting for it again.
    for (auto& game : games_) (game.deadline > now ? kept : expired).push_back(std::move(game));
    games_ = std::move(kept);
    return expired;
}

std::optional<std::chrono::steady_clock::time_point> Starting::earliest_deadline() const {
    if (games_.empty()) return std::nullopt;
    return std::min_element(games_.begin(), games_.end(),
                            [](const StartingGame& a, const StartingGame& b) { return a.deadline < b.deadline; })
        ->deadline;
}

std::string script_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values below 0x20
    // and pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += char(c);
                }
        }
    }
    // U+2028 and U+2029 end a line in older script grammars; escape them too.
    for (std::size_t at = 0; (at = out.find("\xe2\x80", at)) != std::string::npos;) {
        // Both characters are three bytes in UTF-8 and differ only in the last, a8 or a9. Other
        // characters with the same first two bytes, such as dashes, are stepped over.
        if (at + 2 < out.size() && (out[at + 2] == '\xa8' || out[at + 2] == '\xa9')) {
            out.replace(at, 3, out[at + 2] == '\xa8' ? "\\u2028" : "\\u2029");
        } else {
            at += 2;
        }
    }
    out += '"';
    return out;
}

// A missing name becomes a bare null, distinct from the quoted string "null".
std::string starting_script(const std::string& url, const std::optional<std::string>& name, bool on) {
    return "window.nimboStarting?.(" + script_string(url) + ", " + (name ? script_string(*name) : "null") + ", " +
           (on ? "true" : "false") + ")";
}

void show_starting(PageViewPort& page, const std::string& url, const std::optional<std::string>& name, bool on) {
    page.run_script(starting_script(url, name, on));
}

namespace starting_files {

void sweep(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    for (const auto& entry : entries) {
        std::error_code ignored;
        const auto modified = std::filesystem::last_write_time(entry.path(), ignored);
        // An entry that vanishes or cannot be read is skipped, and the sweep goes on.
        if (ignored) continue;
        if (now - modified > sweep_age) std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace starting_files

std::optional<std::filesystem::path> starting_file(StartingId id) {
    const auto cache = xdg::cache_folder();
    if (!cache) return std::nullopt;
    const auto folder = *cache / "com.orvane.GamesLauncher" / "starting";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;

    // Once per process; play threads arriving meanwhile wait for the one sweep.
    static std::once_flag swept;
    std::call_once(swept, [&] { starting_files::sweep(folder, std::filesystem::file_time_type::clock::now()); });

    const auto path = folder / (std::to_string(::getpid()) + "-" + std::to_string(id));
    // Process ids are reused, so an earlier launcher may have left a file of this name. It has to
    // go first, because O_EXCL makes the open fail on an existing file.
    std::filesystem::remove(path, error);
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return path;
}
