#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "commands.hpp"

namespace tool {
namespace {

// Commands that go out on the network (and the doctor) live in a helper program, so that the HTTP and TLS
// libraries they need are not loaded by every command: a find-movies on a saved page
// costs little more than reading it. The helper sits beside the tool in a build folder,
// and in the package's private folder, lib/orvane-games-launcher/, once installed.
int run_on_network(const Arguments& arguments, const char* command) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "orvane-launcher-tool: cannot find its own folder: " << error.message() << '\n';
        return 1;
    }
    constexpr const char* helper = "orvane-launcher-tool-net";
    std::string path = (self.parent_path() / helper).string();
    if (::access(path.c_str(), X_OK) != 0)
        path = (self.parent_path().parent_path() / "lib" / "orvane-games-launcher" / helper).string();
    // The helper's own name is the tool's path, so that it can tell where the tool is
    // (the doctor looks for the launcher beside it).
    const std::string tool = self.string();
    std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(command)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::cout.flush();
    ::execv(path.c_str(), argv.data());
    std::cerr << "orvane-launcher-tool: cannot run " << path << ": " << std::strerror(errno) << '\n';
    return 1;
}

int player_command(const Arguments& arguments) { return run_on_network(arguments, "player-command"); }
int report_send(const Arguments& arguments) { return run_on_network(arguments, "report-send"); }
int doctor(const Arguments& arguments) { return run_on_network(arguments, "doctor"); }

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(const Arguments&);
};

int print_usage(std::FILE* to);

// One row per command, in the order of the COMMANDS section of the tool's manual page
// (orvane-launcher-tool.1.scd), which describes each of them.
constexpr Command commands[] = {
    {"help", "help", [](const Arguments&) { return print_usage(stdout); }},
    {"url", "url INPUT [BASE]", url_command},
    {"find-movies", "find-movies PAGE_ADDRESS [FILE]", find_movies_command},
    {"player-command",
     "player-command GAME_ADDRESS [--name N] [--key K] [--cookie C] [--after-sign-in] [-- PLAYER_ARGUMENTS...]",
     player_command},
    {"cut-paths", "cut-paths [--home HOME]", cut_paths_command},
    {"report-preview", "report-preview GAME REASON", report_preview_command},
    {"report-send", "report-send GAME REASON [--description TEXT] [--character TEXT] [--server URL] [--ca-file FILE]",
     report_send},
    {"preferences", "preferences [--smooth-motion on|off] [--auto-scale on|off]", preferences_command},
    {"doctor", "doctor [PAGE_ADDRESS] [--json]", doctor},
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
