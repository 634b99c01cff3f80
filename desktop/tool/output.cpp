/*
 * Prints JSON answers to stdout and usage errors to stderr.
 */
#include <iostream>

#include "commands.hpp"

namespace tool {

void print_json(const nlohmann::json& document) {
    // Invalid UTF-8 becomes U+FFFD here; the default handler would throw.
    std::cout << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

int usage_error(const std::string& text) {
    std::cerr << "orvane-launcher-tool: " << text << '\n';
    return 2;
}

}  // namespace tool
