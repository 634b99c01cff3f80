#pragma once

// The files built into the program (page script, icon) as a GResource.

#include <string>

// The resource's bytes, or empty when it is missing. Registers the bundle on first use:
// a static library would drop an automatic constructor.
std::string builtin_resource(const char* path);

// The page script's template, placeholders unfilled.
std::string page_script_template();

// The template of the launcher's own pages ("can't reach", "stopped").
std::string launcher_page_template();
