#include "launcher/page/page_script.hpp"

#include "launcher/core/page_calls.hpp"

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

std::string report_reasons_json() {
    nlohmann::json reasons = nlohmann::json::array();
    for (const auto& reason : reports::reportnow::report_reasons()) {
        reasons.push_back(nlohmann::json::array({reason.key, reason.label}));
    }
    return reasons.dump();
}

std::string fill_page_script(std::string_view script, const PageScriptValues& values) {
    const std::vector<std::pair<std::string_view, std::string>> placeholders = {
        {"LAUNCHER_ORIGIN", page_calls::script_string(values.launcher_origin)},
        {"INTEROP_VERSION", "220"},
        {"STARTING_TIMEOUT_MS", "32000"},
        {"GAME_URLS", game_urls_literal(values.game_urls_config)},
        {"SMOOTH_MOTION", values.smooth_motion ? "true" : "false"},
        {"AUTO_SCALE", values.auto_scale ? "true" : "false"},
        {"REPORT_REASONS", report_reasons_json()},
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
