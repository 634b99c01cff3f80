#pragma once

// The production side of the handler's ports: each role is served by the launcher's
// real modules.

#include <functional>
#include <memory>
#include <string>

#include "launcher/core/handler.hpp"
#include "launcher/report_form/send_report.hpp"

// Fills the settings, games, reports, desktop and players ports of the loop state;
// reports go to `report_server`. The games port opens no sign-in window until
// `games_port` replaces it with one that can.
void install_ports(LoopState& state, reports::ReportServer report_server);

// Opens the sign-in window; it needs the loop and the page view, which come later.
using SignInOpener =
    std::function<Result<std::unique_ptr<SignInPort>>(Game game, const std::string& login_address, EventsProxy)>;
std::unique_ptr<GamesPort> games_port(SignInOpener open_sign_in);
