#pragma once

// Where the page view may go: the portal and ordinary web pages stay in it, movies never
// load in it, and other addresses are the desktop's to open.

#include <string_view>

enum class Navigation { allow, refuse, refuse_and_open };

// What happens to a navigation of the page view, or of any frame in it, to `address`.
// Only a person's click may hand an address to another program: without a user gesture
// an address for the desktop is refused and nothing opens, so that no frame can open
// mail programs or browsers on its own.
Navigation navigation_decision(std::string_view address, bool user_gesture);
