/*
 * Joins the program's constants into the window title and the address of the launcher's page.
 */
#include "launcher/core/app.hpp"

#include "build_config.hpp"

namespace app {

std::string window_title() { return std::string(display_name) + " v" + version; }
std::string default_page_address() { return std::string("https://") + build_config::portal_host + "/gamelauncher"; }

}  // namespace app
