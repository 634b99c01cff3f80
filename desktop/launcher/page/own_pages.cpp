/*
 * Builds the texts of the launcher's own pages and puts them into an HTML template. cant_reach and
 * stopped make a Page of plain, translated text; introduce then compares it with the page last
 * introduced, and fill escapes the values and writes them into the template. introduce has to run
 * before fill, because fill reads the flag it sets. The only state kept between pages is the
 * `last` string, which the caller owns.
 */
#include "launcher/page/own_pages.hpp"

#include "launcher/core/i18n.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace own_pages {

namespace {

// Every text a person reads on the launcher's own pages and bar, translated where it is
// used. Translations keep the marks in braces, which are filled in afterwards.
using i18n::tr;
using i18n::tr_noop;
constexpr const char* cant_reach_heading = tr_noop("Can't reach the games portal");
constexpr const char* offline_sentence =
    tr_noop("This computer is offline. The games will load as soon as it's back online.");
// TRANSLATORS: {host} is the portal's host name; keep the marks in braces as they are.
constexpr const char* not_found_sentence = tr_noop("{host} couldn't be found. Check your internet connection.");
constexpr const char* untrusted_sentence =
    tr_noop("{host}'s certificate isn't trusted, so the launcher won't show its page.");
// TRANSLATORS: {code} is an HTTP status such as 503.
constexpr const char* trouble_sentence = tr_noop("{host} is having trouble ({code}). Trying again soon.");
constexpr const char* not_answering_sentence = tr_noop("{host} isn't answering.");
constexpr const char* try_again_button = tr_noop("Try again");
// TRANSLATORS: the page counts {n} down in seconds.
constexpr const char* countdown_line = tr_noop("Trying again in {n} s\u2026");
constexpr const char* stopped_heading = tr_noop("The games page stopped");
constexpr const char* reload_button = tr_noop("Reload");
constexpr const char* hang_message = tr_noop("The games page isn't responding.");
constexpr const char* wait_button = tr_noop("Wait");

// How often the page stopped, {n} being the number of times.
std::string_view stopped_sentence(int crashes) {
    // TRANSLATORS: {n} is how many times the page's process ended in the last minute.
    return i18n::tr_n("It stopped {n} time in the last minute.", "It stopped {n} times in the last minute.",
                      static_cast<unsigned long>(crashes < 0 ? 0 : crashes));
}

// Replaces one occurrence and returns the text unchanged when the mark isn't in it, so a
// translation that lost its mark still shows.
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
            return tr(offline_sentence);
        case Cause::not_found:
            return replace_first(tr(not_found_sentence), "{host}", host);
        case Cause::untrusted:
            return replace_first(tr(untrusted_sentence), "{host}", host);
        case Cause::server_trouble:
            // {code} goes in before {host}: its value is digits or "?", which can't hold a mark,
            // while the host's text is never searched for {code}. Without a status the sentence
            // shows "?".
            return replace_first(replace_first(tr(trouble_sentence), "{code}", status ? std::to_string(*status) : "?"),
                                 "{host}", host);
        case Cause::not_answering:
        case Cause::refused_port:  // to the player, the same: nothing comes from that address
            break;
    }
    // Shared by the causes that break out of the switch, and the fallback for a value outside the
    // enumeration.
    return replace_first(tr(not_answering_sentence), "{host}", host);
}

Page cant_reach(recovery::Cause cause, std::string_view host, std::optional<int> status, std::string_view engine_error,
                std::string_view address, std::optional<recovery::Milliseconds> wait) {
    Page page;
    page.heading = tr(cant_reach_heading);
    page.cause = cause_sentence(cause, host, status);
    page.detail = engine_error;
    page.button = tr(try_again_button);
    page.countdown = tr(countdown_line);
    // Rounded up, so that the count doesn't run out before the try: 1600 ms shows as 2 and 2001 ms
    // as 3. Without a planned wait `seconds` stays empty, and fill then leaves the countdown out.
    if (wait) page.seconds = int(std::ceil(double(wait->count()) / 1000.0));
    page.address = address;
    page.language = i18n::language_tag();
    return page;
}

Page stopped(int crashes, std::string_view address) {
    Page page;
    page.heading = tr(stopped_heading);
    // The count is used twice: stopped_sentence picks the singular or plural form by it, and here
    // it takes the place of {n}.
    page.cause = replace_first(stopped_sentence(crashes), "{n}", std::to_string(crashes));
    page.button = tr(reload_button);
    page.address = address;
    page.language = i18n::language_tag();
    return page;
}

void introduce(Page& page, std::string& last) {
    // Only heading and cause are compared. A second failure with the same cause but another wait
    // or engine error isn't introduced again, while a status that goes from 503 to 502 changes the
    // cause sentence and is.
    std::string said = page.heading + '\n' + page.cause;
    page.introduce = said != last;
    if (page.introduce) last = std::move(said);
}

Bar hang_bar() { return Bar{tr(hang_message), tr(wait_button), tr(reload_button)}; }

// Works byte by byte, which leaves UTF-8 whole, since no byte of a multi-byte character equals one
// of these ASCII marks. Escaping twice would show: "<" becomes "&lt;" and then "&amp;lt;", so Page
// texts must arrive unescaped.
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
    // A countdown of 0 seconds still counts as planned, because the test is whether `seconds` is
    // set. The names begin and end with "@", so none is the start of another and their order here
    // doesn't matter.
    const std::array<std::pair<std::string_view, std::string>, 10> values = {{
        {"@LANG@", html_escape(page.language)},
        {"@HEADING@", html_escape(page.heading)},
        {"@CAUSE@", html_escape(page.cause)},
        {"@DETAIL@", html_escape(page.detail)},
        {"@BUTTON@", html_escape(page.button)},
        {"@COUNTDOWN@", page.seconds ? html_escape(page.countdown) : std::string()},
        {"@SECONDS@", page.seconds ? std::to_string(*page.seconds) : std::string()},
        {"@ADDRESS@", html_escape(page.address)},
        {"@LABELLEDBY@", page.introduce ? "heading" : ""},
        {"@DESCRIBEDBY@", page.introduce ? "heading cause-text" : ""},
    }};
    std::string out;
    out.reserve(page_template.size() + 512);
    std::size_t i = 0;
    // One pass over the template: a value goes straight to `out` and `i` moves past the name, so a
    // heading that contains "@CAUSE@" stays as it is.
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
        // An "@" that starts none of the names, as in a style sheet's "@media", is copied like any
        // other character.
        if (!replaced) out += page_template[i++];
    }
    return out;
}

}  // namespace own_pages
