#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "commands.hpp"

namespace tool {

void print_json(const nlohmann::json& document) {
    std::cout << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

int usage_error(const std::string& text) {
    std::cerr << "orvane-launcher-tool: " << text << '\n';
    return 2;
}

namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(const Arguments&);
};

int print_usage(std::FILE* to);

// One row per command; keep them in the order of the README's table.
constexpr Command commands[] = {
    {"help", "help", [](const Arguments&) { return print_usage(stdout); }},
    {"preferences", "preferences [--smooth-motion on|off] [--auto-scale on|off]", preferences_command},
    {"url", "url INPUT [BASE]", url_command},
    {"find-movies", "find-movies PAGE_ADDRESS [FILE]", find_movies_command},
    {"cut-paths", "cut-paths [--home HOME]", cut_paths_command},
    {"report-preview", "report-preview GAME REASON", report_preview_command},
    {"report-send", "report-send GAME REASON [--description TEXT] [--character TEXT] [--server URL] [--ca-file FILE]",
     report_send_command},
};

int print_usage(std::FILE* to) {
    std::fputs("usage: orvane-launcher-tool COMMAND [ARGUMENTS]\ncommands:\n", to);
    for (const auto& command : commands) std::fprintf(to, "  %.*s\n", int(command.usage.size()), command.usage.data());
    return to == stdout ? 0 : 2;
}

}  // namespace
}  // namespace tool

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return tool::print_usage(stderr);
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h") return tool::print_usage(stdout);
    tool::Arguments arguments(argv + 2, argv + argc);
    for (const auto& command : tool::commands) {
        if (command.name == name) return command.run(arguments);
    }
    std::cerr << "orvane-launcher-tool: unknown command " << name << '\n';
    return tool::print_usage(stderr);
}
