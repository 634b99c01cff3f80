#pragma once

// The pages the launcher shows itself in the page view when the portal can't be shown:
// "can't reach" and "stopped". Every text a person reads on them, and on the bar for a
// page that hangs, is here; the template (built into the program) only lays them out.
// These pages never speak to the launcher: their button navigates by itself.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/page/recovery.hpp"

namespace own_pages {

// What fills one page's template. Texts are plain; filling escapes them.
struct Page {
    std::string heading;
    std::string cause;
    std::string detail;  // the engine's own words, in monospace; may be empty
    std::string button;
    // "Trying again in {n} s…" counting down from `seconds`, when a try is planned.
    std::string countdown;
    std::optional<int> seconds;
    // Where the button goes: the portal (or the sign-in's login page) again.
    std::string address;
    // The language the texts are in, so that a screen reader reads them in its voice.
    std::string language = "en";
    // Whether a screen reader is to say the heading and the cause as the page appears:
    // the focused button is described by them, which Debian 12's reader speaks with the
    // button (it says no landmark's name for a page that has just loaded). Off for a page
    // that says again what the last one said, so a try that fails alike is not read
    // through again.
    bool introduce = true;
};

// Whether `page` says something new since the last page introduced, `last` (its
// heading and cause; empty once the portal has shown): sets page.introduce, and
// remembers the page in `last` when it is introduced.
void introduce(Page& page, std::string& last);

// "{host} isn't answering." and its siblings, by cause.
std::string cause_sentence(recovery::Cause cause, std::string_view host, std::optional<int> status);

// The "can't reach" page; `wait` is the planned wait before the next try, if any.
Page cant_reach(recovery::Cause cause, std::string_view host, std::optional<int> status, std::string_view engine_error,
                std::string_view address, std::optional<recovery::Milliseconds> wait);

// The page after too many crashes in a minute.
Page stopped(int crashes, std::string_view address);

// The bar over a page that hangs.
struct Bar {
    std::string message;
    std::string wait;
    std::string reload;
};
Bar hang_bar();

// Text made safe for HTML content and quoted attribute values.
std::string html_escape(std::string_view text);

// Fills @LANG@, @HEADING@, @CAUSE@, @DETAIL@, @BUTTON@, @COUNTDOWN@, @SECONDS@,
// @ADDRESS@, @LABELLEDBY@ and @DESCRIBEDBY@ (the ids "heading", and "heading cause-text",
// when the page is introduced, else nothing: the engine leaves an alert's own text out of
// a description that names more than the alert, so the cause's text is named inside it) wherever they appear, each
// value escaped; values are never scanned again.
std::string fill(std::string_view page_template, const Page& page);

}  // namespace own_pages
