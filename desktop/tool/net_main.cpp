// orvane-launcher-tool-net: the tool's commands that go out on the network, player-command,
// report-send and doctor. orvane-launcher-tool runs it for them as
// `orvane-launcher-tool-net COMMAND ARGUMENTS...`; on its own it has no other use.

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string_view>

#include "commands.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string_view command = argc >= 2 ? argv[1] : "";
    const tool::Arguments arguments(argv + std::min(argc, 2), argv + argc);
    if (command == "player-command") return tool::player_command_command(arguments);
    if (command == "report-send") return tool::report_send_command(arguments);
    if (command == "doctor") {
        tool::tool_program = argv[0];
        return tool::doctor_command(arguments);
    }
    std::cerr << "orvane-launcher-tool-net: run it through orvane-launcher-tool\n";
    return 2;
}
