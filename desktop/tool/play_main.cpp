// orvane-launcher-tool-play: the tool's commands that run the Play path, which reaches
// game sites over the network. orvane-launcher-tool runs it for them as
// `orvane-launcher-tool-play COMMAND ARGUMENTS...`.

#include <csignal>
#include <iostream>
#include <string_view>

#include "commands.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::string_view(argv[1]) == "player-command") {
        return tool::player_command_command(tool::Arguments(argv + 2, argv + argc));
    }
    std::cerr << "orvane-launcher-tool-play: run it through orvane-launcher-tool\n";
    return 2;
}
