#include "launcher/shell/open_outside.hpp"

#include <gio/gio.h>

#include "launcher/page/interop.hpp"

void open_outside(const std::string& url) {
    // A web address as given, not the parsed form; a mail address with no more than its
    // address, subject and body. Failures are not reported.
    const auto address = outside_address(url);
    if (!address) return;
    g_app_info_launch_default_for_uri(address->c_str(), nullptr, nullptr);
}
