// The spacing between sends and the outcomes of a send, kept apart from the exchange
// so that every rule here is checked without a server.

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "reports/reportnow/payload.hpp"
#include "reports/send.hpp"

namespace reports::send {
namespace {

constexpr std::size_t message_limit = 300;

using Outcome = nlohmann::ordered_json;

// An indent of -1 puts the whole outcome on one line.
std::string compact(const Outcome& outcome) {
    // Replaces what is not UTF-8 rather than throwing: an outcome is always sent.
    return outcome.dump(-1, ' ', false, Outcome::error_handler_t::replace);
}

// The ordered JSON type keeps members as they were added, so status comes first in every outcome.
Outcome with_status(const char* status) {
    Outcome outcome = Outcome::object();
    outcome["status"] = status;
    return outcome;
}

}  // namespace

// Accepts the full 64-bit range, with space around the number. Text that is not a number gives
// nothing, the same as text that is not UTF-8.
std::optional<std::uint64_t> last_send_time(std::string_view text) {
    if (!text::valid_utf8(text)) return std::nullopt;
    unsigned long long value = 0;
    if (!text::parse_unsigned(text::trim(text), ~0ull, value)) return std::nullopt;
    return value;
}

std::uint64_t seconds_since_1970(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    // A negative count would turn into a huge one in the cast, so times before 1970 become 0.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A last send in the future, as after the clock was set back, counts by its distance too: 500
// against 480 is 20 apart either way round. A distance of exactly spacing_seconds is still too
// soon.
bool too_soon(std::uint64_t last, std::uint64_t now) {
    // Unsigned on both sides, so the smaller is taken from the larger: no wrap-around.
    const std::uint64_t apart = last > now ? last - now : now - last;
    return apart <= spacing_seconds;
}

std::string last_send_text(std::uint64_t now) { return std::to_string(now); }

std::string sent_outcome(const std::optional<std::string>& id) {
    Outcome outcome = with_status("sent");
    // An unknown id is written as null, so the member is there in every sent outcome.
    outcome["id"] = id ? Outcome(*id) : Outcome(nullptr);
    return compact(outcome);
}

std::string wait_outcome() { return compact(with_status("wait")); }

std::string busy_outcome() { return compact(with_status("busy")); }

std::string failed_outcome(std::string_view message) {
    Outcome outcome = with_status("failed");
    outcome["message"] = text::lossy_utf8(message);
    return compact(outcome);
}

std::optional<std::string> report_id(std::string_view body) {
    // With exceptions off, a body that is not JSON gives a discarded value, which is not an object
    // and so ends on the next line.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    for (const char* name : {"id", "ID", "bugID", "reportID"}) {
        const auto member = answer.find(name);
        if (member == answer.end()) continue;
        // An empty string or another type moves on to the next name: {"id":"","bugID":42} gives
        // "42".
        if (member->is_string() && !member->get_ref<const std::string&>().empty()) return member->get<std::string>();
        if (member->is_number()) return member->dump();
    }
    return std::nullopt;
}

// Takes the "message" string of a JSON object, or else the trimmed body itself, so a plain text
// answer gets through as well. Both are cut to 300 characters.
std::string refusal_message(std::string_view body) {
    const std::string valid = text::lossy_utf8(body);
    const auto answer = nlohmann::json::parse(valid, nullptr, false);
    if (answer.is_object()) {
        const auto message = answer.find("message");
        if (message != answer.end() && message->is_string())
            return reportnow::cap(message->get_ref<const std::string&>(), message_limit);
    }
    return reportnow::cap(text::trim(valid), message_limit);
}

std::string server_answered(long status) { return "the server answered " + std::to_string(status); }

std::string answer_outcome(long status, std::string_view body, AnsweredWords answered) {
    // The body is repaired first, since a stray byte that is not UTF-8 would make the parse fail
    // and lose the id. A missing id does not turn a success into a failure.
    if (status >= 200 && status <= 299) return sent_outcome(report_id(text::lossy_utf8(body)));
    if (status == 400) return failed_outcome(refusal_message(body));
    if (status == 429) return busy_outcome();
    // All other statuses, redirects included, count as failures, worded by the caller's function
    // if there is one.
    return failed_outcome(answered != nullptr ? answered(status) : server_answered(status));
}

}  // namespace reports::send
