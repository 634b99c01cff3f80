// orvane-launcher-tool cut-paths [--home HOME]
//
// Reads text from standard input and prints it scrubbed of the home folder and file
// paths, as a report would carry it, as one JSON string. Without --home the current
// user's home folder is used; --home "" means no home folder at all.

#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "commands.hpp"
#include "core/text.hpp"
#include "reports/cut_paths.hpp"

namespace tool {

int cut_paths_command(const Arguments& arguments) {
    std::optional<std::string> home;
    bool home_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--home" && i + 1 < arguments.size() && !home_given) {
            home = text::lossy_utf8(arguments[++i]);
            home_given = true;
        } else {
            return usage_error("cut-paths takes only an optional --home HOME, and the text on standard input");
        }
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const std::string text = text::lossy_utf8(input);
    if (!home_given) {
        print_json(reports::cut_paths(text));
    } else {
        print_json(
            reports::cut_paths_with_home(text, home->empty() ? std::nullopt : std::optional<std::string_view>(*home)));
    }
    return 0;
}

}  // namespace tool
