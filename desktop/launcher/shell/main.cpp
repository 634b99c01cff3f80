#include <csignal>
#include <string>
#include <vector>

#include "launcher/shell/command_line.hpp"
#include "launcher/shell/startup.hpp"
#include "launcher/startup/player_location.hpp"

int main(int argc, char** argv) {
    // A write to a closed pipe or socket fails with an error instead of ending us.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(utf8_argument(argv[i]));
    CommandLine command_line = parse_command_line(std::move(arguments));
#ifdef ORVANE_DEMO_LAUNCHER
    constexpr auto reports_to = ReportDestination::portal_on_this_machine;
#else
    constexpr auto reports_to = ReportDestination::report_server;
#endif
    run(std::move(command_line.page_address), player_path(), std::move(command_line.player_arguments), reports_to);
}
