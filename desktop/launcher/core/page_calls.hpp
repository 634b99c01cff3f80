#pragma once

// Every script the launcher runs in the page, in one place: the page's callbacks are
// called with optional chaining so that a page without them ignores the call, and every
// text goes in through the one quoting function.

#include <optional>
#include <string>
#include <string_view>

namespace page_calls {

// A double-quoted script string literal: quotes, backslashes, control characters and the
// two Unicode line separators escaped, everything else as it is.
std::string script_string(std::string_view text);

// "window.nimboStarting?.(U, N, B)"
std::string starting(const std::string& url, const std::optional<std::string>& name, bool on);
std::string launch_game(const std::string& key);
std::string smooth_motion(bool on);
std::string auto_scale(bool on);
std::string report_done(const std::string& json);
std::string report_preview(const std::string& json);
std::string open_report(const std::string& key);

// The script guarded so that it does nothing unless the page it runs in is of `origin`
// (serialized, as `location.origin` gives it).
std::string only_on(const std::string& origin, const std::string& script);

}  // namespace page_calls
