// orvane-launcher-tool url INPUT [BASE]
//
// Parses INPUT, against BASE when given, with the launcher's URL parser and prints the
// URL API's fields, or {"failure":true} when INPUT (or BASE) does not parse. A failed
// parse is an answer, not an error, so the exit code is 0 either way.

#include "commands.hpp"
#include "url/url.hpp"

namespace tool {

int url_command(const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2) return usage_error("url needs INPUT and an optional BASE");
    auto url =
        arguments.size() == 2 ? Url::parse(arguments[0], std::string_view(arguments[1])) : Url::parse(arguments[0]);
    if (!url) {
        print_json({{"failure", true}});
        return 0;
    }
    print_json({
        {"href", url->href()},
        {"origin", url->origin().serialize()},
        {"protocol", url->protocol()},
        {"username", std::string(url->username())},
        {"password", std::string(url->password())},
        {"host", url->host_and_port()},
        {"hostname", url->hostname()},
        {"port", url->port_text()},
        {"pathname", url->pathname()},
        {"search", url->search()},
        {"hash", url->hash()},
    });
    return 0;
}

}  // namespace tool
