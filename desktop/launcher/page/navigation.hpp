#pragma once

// Where the page view may go: the portal and ordinary web pages stay in it, movies never
// load in it, and other addresses are the desktop's to open.

#include <string_view>

enum class Navigation { allow, refuse, refuse_and_open };

// What happens to a navigation of the page view to `address`.
Navigation navigation_decision(std::string_view address);
