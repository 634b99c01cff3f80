#include "launcher/shell/open_outside.hpp"

#include <gio/gio.h>

#include "launcher/page/interop.hpp"

void open_outside(const std::string& url) {
    if (!opens_outside(url)) return;
    // The text as given, not the parsed form. Failures are not reported.
    g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}
