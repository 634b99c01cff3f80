/*
 * Reads text messages from a page, whose first line names a request and whose later lines are its
 * arguments, and decides which addresses go to the desktop. interop_request hands a message to
 * read_interop_message, which checks the sender's origin, then size and encoding, and only then
 * looks at the name. Reports carry their argument as JSON on the second line, read by helpers that
 * give nothing on a bad value. outside_address is a separate path that works on the address alone.
 */
#include "launcher/page/interop.hpp"

#include "core/text.hpp"
#include "reports/reportnow/payload.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace {

// A missing line and an empty one count the same here, so a page can leave out a middle argument
// by sending a blank line.
std::optional<std::string> present(const std::vector<std::string_view>& lines, std::size_t index) {
    if (index >= lines.size() || lines[index].empty()) return std::nullopt;
    return std::string(lines[index]);
}

// Anything but an exact "on" or "off" gives an empty setting, yet the caller still makes an event
// from it rather than dropping the message.
OnOff setting(const std::vector<std::string_view>& lines) {
    if (lines.size() < 2) return std::nullopt;
    if (lines[1] == "on") return true;
    if (lines[1] == "off") return false;
    return std::nullopt;
}

std::optional<nlohmann::json> parse_json(std::string_view text) {
    // The last argument turns exceptions off: text that isn't JSON comes back as a discarded
    // value, which the next line checks.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<LauncherEvent> read_report(std::string_view argument) {
    auto json = parse_json(argument);
    if (!json) return std::nullopt;
    auto reason = string_member(*json, "reason");
    const auto reasons = reports::reportnow::report_reasons();
    // The reason must equal a known key exactly; a report with any other reason is dropped whole.
    if (!reason ||
        std::none_of(reasons.begin(), reasons.end(), [&](const auto& known) { return known.key == *reason; })) {
        return std::nullopt;
    }
    auto game = string_member(*json, "game");
    if (!game) return std::nullopt;
    // Description and character name may be missing and are then empty. The limits count
    // characters, not bytes: 1000 two-byte letters keep 2000 bytes.
    return event::Report{std::move(*game), std::move(*reason),
                         first_characters(string_member(*json, "description").value_or(""), 1000),
                         first_characters(string_member(*json, "gamechar").value_or(""), 100)};
}

std::optional<LauncherEvent> read_report_preview(std::string_view argument) {
    auto json = parse_json(argument);
    if (!json) return std::nullopt;
    auto game = string_member(*json, "game");
    auto reason = string_member(*json, "reason");
    if (!game || !reason) return std::nullopt;
    return event::ReportPreview{std::move(*game), std::move(*reason)};
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t count) {
    return std::string(text::first_chars(text, count));
}

std::optional<Origin> launcher_origin_of(std::string_view page_address) {
    auto url = Url::parse(page_address);
    if (!url) return std::nullopt;
    Origin origin = url->origin();
    // A data: address parses, for one, but its origin is opaque and can't stand for a site.
    if (origin.is_opaque()) return std::nullopt;
    return origin;
}

bool is_portal_page(std::string_view page_address, const std::optional<Origin>& launcher_origin) {
    if (!launcher_origin) return false;
    auto page = Url::parse(page_address);
    return page && page->origin() == *launcher_origin;
}

std::optional<LauncherEvent> read_interop_message(std::string_view message, std::string_view page_address,
                                                  const std::optional<Origin>& launcher_origin) {
    if (!is_portal_page(page_address, launcher_origin)) return std::nullopt;
    // The limit is inclusive: 65536 bytes still pass. Checking UTF-8 here also meets what
    // first_characters needs of its text.
    if (message.size() > message_limit || !text::valid_utf8(message)) return std::nullopt;

    const auto lines = text::split_lines(message);
    if (lines.empty()) return std::nullopt;
    const std::string_view name = lines[0];
    const bool has_first = lines.size() > 1;
    // A blank second line and a missing one both leave this empty, so has_first is what tells them
    // apart.
    const std::string first = has_first ? std::string(lines[1]) : std::string();

    if (name == "play") {
        if (!has_first) return std::nullopt;
        return event::Play{Game{first, present(lines, 2), present(lines, 3)}};
    }
    if (name == "open") {
        if (!has_first) return std::nullopt;
        return event::Open{first};
    }
    if (name == "clear") return event::Clear{};
    if (name == "games") {
        GamesList games;
        // Lines without a tab are skipped and don't use up the limit, which counts kept entries.
        // The first tab splits: "a", tab, "b", tab, "c" gives "a" and the rest with its tab.
        for (std::size_t i = 1; i < lines.size() && games.size() < games_limit; ++i) {
            const auto tab = lines[i].find('\t');
            if (tab == std::string_view::npos) continue;
            games.emplace_back(std::string(lines[i].substr(0, tab)), std::string(lines[i].substr(tab + 1)));
        }
        return event::Games{std::move(games)};
    }
    if (name == "smooth-motion") return event::SmoothMotion{setting(lines)};
    if (name == "auto-scale") return event::AutoScale{setting(lines)};
    if (name == "report") return has_first ? read_report(first) : std::nullopt;
    if (name == "report-preview") return has_first ? read_report_preview(first) : std::nullopt;
    return std::nullopt;
}

void interop_request(std::string_view message, std::string_view page_address,
                     const std::optional<Origin>& launcher_origin, const EventsProxy& events) {
    if (auto event = read_interop_message(message, page_address, launcher_origin)) events.post(std::move(*event));
}

bool opens_outside(std::string_view url) { return outside_address(url).has_value(); }

std::optional<std::string> outside_address(std::string_view url) {
    auto parsed = Url::parse(url);
    if (!parsed) return std::nullopt;
    const auto scheme = parsed->scheme();
    if (scheme == "http" || scheme == "https") return std::string(url);
    if (scheme != "mailto") return std::nullopt;
    // Header fields of a mail address are name=value pairs joined by "&"; their names
    // are compared without regard to case, as mail programs do.
    std::string kept;
    std::string_view query = parsed->query().value_or("");
    while (!query.empty()) {
        const auto end = query.find('&');
        // On the last field `end` is npos, so this takes all that is left and the loop ends below.
        const std::string_view field = query.substr(0, end);
        std::string name(field.substr(0, field.find('=')));
        for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (name == "subject" || name == "body") {
            // The field is kept as written, only its name was lowered for comparing:
            // "Subject=Hi&attach=x&body=Yo" becomes "?Subject=Hi&body=Yo".
            kept += kept.empty() ? '?' : '&';
            kept += field;
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return "mailto:" + std::string(parsed->path()) + kept;
}
