#pragma once

// The page script as the page view injects it: the template (built into the program,
// handed in by start-up) with its placeholders filled.

#include <string>
#include <string_view>

struct PageScriptValues {
    std::string launcher_origin;  // ASCII serialization, or empty when there is none
    bool smooth_motion = false;
    bool auto_scale = false;
    std::string game_urls_config;  // "key=address,key=address"
};

// Fills LAUNCHER_ORIGIN, INTEROP_VERSION, STARTING_TIMEOUT_MS, GAME_URLS, SMOOTH_MOTION,
// AUTO_SCALE, REPORT_REASONS and LAUNCHER_TEXTS. Each placeholder's first occurrence in the template is
// replaced; values put in are never scanned for placeholders again.
std::string fill_page_script(std::string_view script, const PageScriptValues& values);

// The built-in game addresses as an object literal: {"key": "address", ...}.
std::string game_urls_literal(std::string_view config);
// [["wont_start","Game won't start"],...], the labels in the player's language.
std::string report_reasons_json();
// Every text the script shows, in the player's language: {"report": "Report a problem", ...}.
std::string page_texts_json();
