/*
 * Assembles a report the user asks for by hand. The game's name is reduced to a key, the key finds
 * the latest session record, and that record supplies the machine facts, the start time for
 * judging the crash note and the log to quote. Without a record, the launcher's own facts and log
 * take their place.
 */
#include "launcher/report_form/manual_parts.hpp"

#include "launcher/report_form/machine_facts.hpp"

#include <sys/stat.h>

#if defined(__x86_64__) || defined(__i386__)
#endif

#include <vector>

#include "launcher/core/log.hpp"
#include "reports/files.hpp"
#include "reports/folder.hpp"
#include "reports/iso_time.hpp"
#include "reports/send.hpp"
#include "reports/session.hpp"

namespace reports {

namespace {

// The player's crash note, when it was written at or after the session's start.
std::optional<std::string> crash_note(std::uint64_t started) {
    const auto folder = log_folder();
    if (!folder) return std::nullopt;
    const auto path = *folder / "crash.txt";
    struct stat info {};
    // A negative time is refused before the cast below, which would turn it into a huge number
    // that passes as recent.
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
    if (static_cast<std::uint64_t>(info.st_mtim.tv_sec) < started) return std::nullopt;
    return files::read_text(path);
}

// Records under "sessions" come first; the game's file under "last" is read only when there is
// none.
std::optional<session::Record> session_record(const std::string& key) {
    const auto reports = folder();
    if (!reports) return std::nullopt;
    if (auto latest = session::latest_in(*reports / "sessions", key)) return latest;
    return session::read_record_file(*reports / "last" / (key + ".json"));
}

}  // namespace

std::string game_key(std::string_view game) {
    std::string key;
    for (char c : game) {
        // The limit counts kept characters, not those read. "My Game!" gives "mygame", and as
        // slashes and dots are dropped, the key can serve as a file name in session_record.
        if (key.size() == 32) break;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool kept = letter || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!kept) continue;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key.empty() ? "unknown" : key;
}

ManualParts manual_parts(std::string_view game, std::string_view reason, std::string_view description,
                         std::string_view gamechar) {
    const auto now = std::chrono::system_clock::now();
    const std::string key = game_key(game);
    const std::optional<session::Record> record = session_record(key);

    ManualParts parts;
    parts.report = record ? record->report : facts::own_report();
    // From here on, values a session record brought along are overwritten, so the report describes
    // this request and not the session's own.
    parts.report.kind = "manual";
    parts.report.game = key;
    parts.report.time = iso_time(now);
    parts.report.reason = std::string(reason);
    parts.report.session_seconds.reset();
    parts.description = std::string(description);
    parts.gamechar = std::string(gamechar);
    // With no record the start is 0, so a crash note of any age from 1970 on is accepted.
    parts.crash_text = crash_note(record ? record->started : 0);
    if (record && record->log) {
        parts.log_tail = send::log_tail(*record->log);
    } else if (const auto logs = log_folder()) {
        parts.log_tail = send::log_tail(*logs / "launcher.log");
    }
    parts.alternate_engine = false;
    return parts;
}

}  // namespace reports
