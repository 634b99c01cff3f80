#include "launcher/page/page_script.hpp"

#include "launcher/core/i18n.hpp"
#include "launcher/core/page_calls.hpp"
#include "launcher/core/starting.hpp"

#include "core/text.hpp"
#include "reports/reportnow/payload.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

std::string game_urls_literal(std::string_view config) {
    std::string out = "{";
    bool first = true;
    while (true) {
        const auto comma = config.find(',');
        const std::string_view piece = config.substr(0, comma);
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos) {
            if (!first) out += ", ";
            first = false;
            out += page_calls::script_string(text::trim_ascii_space(piece.substr(0, equals)));
            out += ": ";
            out += page_calls::script_string(text::trim_ascii_space(piece.substr(equals + 1)));
        }
        if (comma == std::string_view::npos) break;
        config.remove_prefix(comma + 1);
    }
    out += "}";
    return out;
}

namespace {

// glibc's gettext does not check that a catalogue which says it is UTF-8 is: a broken one
// must not end the launcher (nlohmann throws on invalid UTF-8), so what is not UTF-8 is
// replaced, as the reports do.
std::string script_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string report_reasons_json() {
    nlohmann::json reasons = nlohmann::json::array();
    for (const auto& reason : reports::reportnow::report_reasons()) {
        // The label is only shown: the report itself names the reason by its key.
        reasons.push_back(nlohmann::json::array({reason.key, i18n::tr(reason.label.data())}));
    }
    return script_json(reasons);
}

std::string page_texts_json() {
    using i18n::tr;
    // The script fills "%s" and "%N$s" in a text itself, as i18n::fill does.
    const nlohmann::json texts = {
        // TRANSLATORS: the note over the portal while a game starts; %s is the game's name.
        {"starting", tr("Starting %s\u2026")},
        {"startingUnnamed", tr("Starting the game\u2026")},
        {"smoothMotion", tr("Smooth Motion")},
        {"autoScale", tr("Lower resolution when slow")},
        {"autoScaleTip", tr("When the game can't keep up, draw it at a lower resolution until it can.")},
        {"report", tr("Report a problem")},
        {"noGames", tr("No games on this page")},
        {"descriptionPlaceholder", tr("What happened? What were you doing? Any details help.")},
        {"asking", tr("Asking the launcher\u2026")},
        {"whatsSent", tr("What's sent")},
        {"reportNote",
         tr("The report has your PC's hardware and graphics details, and the end of the game's log. Nothing is sent "
            "until you press Send.")},
        {"cancel", tr("Cancel")},
        {"send", tr("Send")},
        {"close", tr("Close")},
        {"whichGame", tr("Which game?")},
        {"whatWentWrong", tr("What went wrong?")},
        {"describe", tr("Describe the problem")},
        {"character", tr("Character name (optional)")},
        // TRANSLATORS: characters typed so far out of the most allowed, as in "12 / 1000".
        {"count", tr("%1$s / %2$s")},
        // TRANSLATORS: the same count while the reason "Other", which needs a description, is chosen.
        {"countForOther", tr("%1$s / %2$s (needed for Other)")},
        {"noGameToReport", tr("There is no game to report on this page.")},
        // TRANSLATORS: %s is the number the report server gave the report.
        {"sentWithId", tr("Sent: #%s. Thank you!")},
        {"sent", tr("Sent. Thank you!")},
        {"wait", tr("Please wait a few minutes before sending another report.")},
        {"busy", tr("The report server is busy, try again in a few minutes.")},
        // TRANSLATORS: %s is why, such as "the server answered 500".
        {"failed", tr("Couldn't send the report: %s")},
        {"unknownError", tr("unknown error")},
        {"sending", tr("Sending\u2026")},
    };
    return script_json(texts);
}

std::string fill_page_script(std::string_view script, const PageScriptValues& values) {
    const std::vector<std::pair<std::string_view, std::string>> placeholders = {
        {"LAUNCHER_ORIGIN", page_calls::script_string(values.launcher_origin)},
        {"INTEROP_VERSION", "220"},
        {"STARTING_TIMEOUT_MS", std::to_string(starting_time::page.count())},
        {"GAME_URLS", game_urls_literal(values.game_urls_config)},
        {"SMOOTH_MOTION", values.smooth_motion ? "true" : "false"},
        {"AUTO_SCALE", values.auto_scale ? "true" : "false"},
        {"REPORT_REASONS", report_reasons_json()},
        {"LAUNCHER_TEXTS", page_texts_json()},
    };
    // Find every placeholder in the template first, so that text put in for one can
    // never be mistaken for another.
    std::vector<std::pair<std::size_t, std::size_t>> found;  // (position, placeholder index)
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        const auto at = script.find(placeholders[i].first);
        if (at != std::string_view::npos) found.emplace_back(at, i);
    }
    std::sort(found.begin(), found.end());
    std::string out;
    out.reserve(script.size() + 512);
    std::size_t copied = 0;
    for (const auto& [at, index] : found) {
        if (at < copied) continue;  // overlapping names cannot happen with these placeholders
        out.append(script.substr(copied, at - copied));
        out += placeholders[index].second;
        copied = at + placeholders[index].first.size();
    }
    out.append(script.substr(copied));
    return out;
}
