#pragma once

// Sending a report: the end of a log that travels with it, the spacing between sends
// kept in the "last-send" file, and the outcome the page receives, made from the report
// server's answer. Everything here is pure but `log_tail` and `last_send_in`; the
// exchange itself is the launcher's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reports::send {

// The gzip-compressed end of a text file: the lines of its last 4 MiB, at most the last
// 2,000 of them, joined with line feeds (carriage returns before line feeds dropped).
// Nothing when the file cannot be read or compressed.
std::optional<std::string> log_tail(const std::filesystem::path& path);

// The same for the file's last 4 MiB already read: the part of `log_tail` past reading.
std::optional<std::string> tail_of(std::string_view end_of_file);

// The name of the file in the reports folder that holds the time of the last accepted
// report, and the path of the report server's form below its address.
inline constexpr const char* last_send_name = "last-send";
inline constexpr const char* report_path = "/api/crash/ReportNow";

// Two reports accepted this close together, in either direction, are one too many.
inline constexpr std::uint64_t spacing_seconds = 180;

// The time held by the text of "last-send": white space around it is ignored, then an
// optional "+" and decimal digits that fit 64 bits. Nothing for any other text.
std::optional<std::uint64_t> last_send_time(std::string_view text);

// The time "last-send" in the reports folder holds: nothing when the file is missing,
// unreadable, or holds anything but such a time, none of which holds a send back.
std::optional<std::uint64_t> last_send_in(const std::filesystem::path& reports_folder);

// Whole seconds since 1970; a time before 1970 counts as 0.
std::uint64_t seconds_since_1970(std::chrono::system_clock::time_point time);

// Whether a report at `now` must wait because of one accepted at `last`. A clock that was
// set back is no exception: the distance counts either way.
bool too_soon(std::uint64_t last, std::uint64_t now);

// What "last-send" holds after a report accepted at `now`: decimal, no line end.
std::string last_send_text(std::uint64_t now);

// The outcomes the page receives, as compact JSON.
std::string sent_outcome(const std::optional<std::string>& id);
std::string wait_outcome();
std::string busy_outcome();
std::string failed_outcome(std::string_view message);

// The report id of an accepted report's answer: the first of "id", "ID", "bugID" and
// "reportID" that is a non-empty string (as it is) or a number (as JSON writes it).
std::optional<std::string> report_id(std::string_view body);

// The message of a refused report's answer (400): its JSON "message" when that is a
// string, else the body itself trimmed; at most 300 characters either way.
std::string refusal_message(std::string_view body);

// Words for an answer that is none of the server's outcomes, from its status.
using AnsweredWords = std::string (*)(long status);
// "the server answered 500": the English, which the tool prints.
std::string server_answered(long status);

// The outcome of the report server's answer: its status and its body as text.
// `answered` words a status that is none of the outcomes; the launcher passes its
// translation, since the page shows the outcome's message as it is.
std::string answer_outcome(long status, std::string_view body, AnsweredWords answered = server_answered);

}  // namespace reports::send
