#pragma once

// The production side of the handler's ports: each service is the real module.

#include <memory>

#include "ports.hpp"

std::unique_ptr<Services> make_services();
