#pragma once

// The languages the web view asks pages in, from the user's own list (GLib's language
// names: "fr_CA.UTF-8", "fr_CA", "fr", "C.UTF-8", "C"), as web language tags: "fr-CA",
// "fr". The C and POSIX locales name no language and are left out, as are codesets and
// modifiers; each tag comes once, in the user's order.

#include <string>
#include <vector>

std::vector<std::string> web_languages(const std::vector<std::string>& locale_names);
