#pragma once

// The production side of the handler's ports: each role is served by the launcher's
// real modules.

#include "launcher/core/handler.hpp"
#include "launcher/report_form/send_report.hpp"

// Fills the settings, games, reports, desktop and players ports of the loop state;
// reports go to `report_server`.
void install_ports(LoopState& state, reports::ReportServer report_server);
