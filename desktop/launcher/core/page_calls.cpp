/*
 * Builds the text of the script calls and runs none of them. Addresses, names, keys and the origin
 * pass through script_string, which returns them with their quotes; flags become bare true or
 * false, and report JSON is pasted in as an expression. only_on wraps a finished script in an
 * origin check.
 */
#include "launcher/core/page_calls.hpp"

#include <cstdio>

namespace page_calls {

std::string script_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Unsigned, because a plain char may be signed: bytes from 0x80 up would then be negative,
    // pass the test below 0x20 and be escaped instead of kept as UTF-8.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += char(c);
                }
        }
    }
    // U+2028 and U+2029 end a line in older script grammars; escape them too.
    for (std::size_t at = 0; (at = out.find("\xe2\x80", at)) != std::string::npos;) {
        if (at + 2 < out.size() && (out[at + 2] == '\xa8' || out[at + 2] == '\xa9')) {
            // Three bytes become six ASCII characters, so the next search from the same place
            // cannot match them again.
            out.replace(at, 3, out[at + 2] == '\xa8' ? "\\u2028" : "\\u2029");
        } else {
            at += 2;
        }
    }
    out += '"';
    return out;
}

std::string starting(const std::string& url, const std::optional<std::string>& name, bool on) {
    return "window.nimboStarting?.(" + script_string(url) + ", " + (name ? script_string(*name) : "null") + ", " +
           (on ? "true" : "false") + ")";
}

std::string launch_game(const std::string& key) { return "window.interop?.launchGame(" + script_string(key) + ")"; }
std::string smooth_motion(bool on) {
    return std::string("window.nimboSmoothMotion?.(") + (on ? "true" : "false") + ")";
}
std::string auto_scale(bool on) { return std::string("window.nimboAutoScale?.(") + (on ? "true" : "false") + ")"; }
// The JSON texts come from our own report threads and go in unchanged.
std::string report_done(const std::string& json) { return "window.nimboReportDone?.(" + json + ")"; }
std::string report_preview(const std::string& json) { return "window.nimboReportPreview?.(" + json + ")"; }
std::string open_report(const std::string& key) { return "window.nimboReport?.(" + script_string(key) + ")"; }

// The origin is compared as exact text: a trailing slash in `origin` would keep the script from
// ever running.
std::string only_on(const std::string& origin, const std::string& script) {
    // `location` cannot be replaced by the page, so this reads the real origin.
    return "if (location.origin === " + script_string(origin) + ") { " + script + "; }";
}

}  // namespace page_calls
