#include "launcher/page/own_pages.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace own_pages {

namespace {

// Every text a person reads on the launcher's own pages and bar.
constexpr std::string_view cant_reach_heading = "Can't reach the games portal";
constexpr std::string_view offline_sentence =
    "This computer is offline. The games will load as soon as it's back online.";
constexpr std::string_view not_found_sentence = "{host} couldn't be found. Check your internet connection.";
constexpr std::string_view untrusted_sentence =
    "{host}'s certificate isn't trusted, so the launcher won't show its page.";
constexpr std::string_view trouble_sentence = "{host} is having trouble ({code}). Trying again soon.";
constexpr std::string_view not_answering_sentence = "{host} isn't answering.";
constexpr std::string_view try_again_button = "Try again";
constexpr std::string_view countdown_line = "Trying again in {n} s\u2026";
constexpr std::string_view stopped_heading = "The games page stopped";
constexpr std::string_view stopped_sentence = "It stopped {n} times in the last minute.";
constexpr std::string_view reload_button = "Reload";
constexpr std::string_view hang_message = "The games page isn't responding.";
constexpr std::string_view wait_button = "Wait";

std::string replace_first(std::string_view text, std::string_view name, std::string_view value) {
    std::string out(text);
    const auto at = out.find(name);
    if (at != std::string::npos) out.replace(at, name.size(), value);
    return out;
}

}  // namespace

std::string cause_sentence(recovery::Cause cause, std::string_view host, std::optional<int> status) {
    using recovery::Cause;
    switch (cause) {
        case Cause::offline:
            return std::string(offline_sentence);
        case Cause::not_found:
            return replace_first(not_found_sentence, "{host}", host);
        case Cause::untrusted:
            return replace_first(untrusted_sentence, "{host}", host);
        case Cause::server_trouble:
            return replace_first(replace_first(trouble_sentence, "{code}", status ? std::to_string(*status) : "?"),
                                 "{host}", host);
        case Cause::not_answering:
            break;
    }
    return replace_first(not_answering_sentence, "{host}", host);
}

Page cant_reach(recovery::Cause cause, std::string_view host, std::optional<int> status, std::string_view engine_error,
                std::string_view address, std::optional<recovery::Milliseconds> wait) {
    Page page;
    page.heading = cant_reach_heading;
    page.cause = cause_sentence(cause, host, status);
    page.detail = engine_error;
    page.button = try_again_button;
    page.countdown = countdown_line;
    if (wait) page.seconds = int(std::ceil(double(wait->count()) / 1000.0));
    page.address = address;
    return page;
}

Page stopped(int crashes, std::string_view address) {
    Page page;
    page.heading = stopped_heading;
    page.cause = replace_first(stopped_sentence, "{n}", std::to_string(crashes));
    page.button = reload_button;
    page.address = address;
    return page;
}

Bar hang_bar() { return Bar{std::string(hang_message), std::string(wait_button), std::string(reload_button)}; }

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string fill(std::string_view page_template, const Page& page) {
    const std::array<std::pair<std::string_view, std::string>, 7> values = {{
        {"@HEADING@", html_escape(page.heading)},
        {"@CAUSE@", html_escape(page.cause)},
        {"@DETAIL@", html_escape(page.detail)},
        {"@BUTTON@", html_escape(page.button)},
        {"@COUNTDOWN@", page.seconds ? html_escape(page.countdown) : std::string()},
        {"@SECONDS@", page.seconds ? std::to_string(*page.seconds) : std::string()},
        {"@ADDRESS@", html_escape(page.address)},
    }};
    std::string out;
    out.reserve(page_template.size() + 512);
    std::size_t i = 0;
    while (i < page_template.size()) {
        bool replaced = false;
        if (page_template[i] == '@') {
            for (const auto& [name, value] : values) {
                if (page_template.substr(i, name.size()) == name) {
                    out += value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += page_template[i++];
    }
    return out;
}

}  // namespace own_pages
