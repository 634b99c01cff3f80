#pragma once

// Reading the cookies that a web view's website data manager holds for an address.
// WebKit answers asynchronously; the caller gets the answer in place, by running the
// main context until it arrives or a time limit passes.

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webview {

// (name, value) pairs in the order WebKit gives them, values as stored.
using CookieList = std::vector<std::pair<std::string, std::string>>;

// The cookies that apply to `address` (WebKit matches domain, path and expiry), or
// nothing when the view has no cookie manager, the request fails, or no answer comes
// within `limit`. Main thread only: while it waits, other main-context callbacks run.
std::optional<CookieList> cookies_for(WebKitWebView* view, const std::string& address, std::chrono::milliseconds limit);

}  // namespace webview
