#pragma once

// Handing an address to the desktop: its default browser or mail program.

#include <string>

// Opens http, https and mailto addresses with the user's default program (a mail address
// reduced to its address, subject and body); ignores others.
void open_outside(const std::string& url);
