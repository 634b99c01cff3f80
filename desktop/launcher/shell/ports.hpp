#pragma once

// The production side of the handler's ports: each role is served by the launcher's
// real modules.

#include "launcher/core/handler.hpp"

// Fills the settings, games, reports, desktop and players ports of the loop state.
void install_ports(LoopState& state);
