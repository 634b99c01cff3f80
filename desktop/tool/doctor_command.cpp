// orvane-launcher-tool doctor [PAGE_ADDRESS] [--json]
//
// Runs the doctor's checks (doctor.hpp) and prints them: aligned lines for a terminal,
// or with --json the document {"checks": [{"name", "status", "finding", "hint"}]}. The exit
// code is 1 when a check failed, 0 otherwise, and 2 for a usage error.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "doctor.hpp"
#include "launcher/core/app.hpp"

namespace tool {

int doctor_command(const Arguments& arguments) {
    bool json = false;
    std::optional<std::string> page_address;
    for (const auto& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else if (argument.starts_with("-")) {
            return usage_error("doctor: unknown option " + argument);
        } else if (page_address) {
            return usage_error("doctor takes one PAGE_ADDRESS at most");
        } else {
            page_address = argument;
        }
    }

    doctor::Setup setup;
    setup.page_address = page_address ? *page_address : app::default_page_address();
    std::error_code error;
    setup.tool = !tool_program.empty() ? std::filesystem::path(tool_program)
                                       : std::filesystem::read_symlink("/proc/self/exe", error);
    if (const char* path = std::getenv("PATH")) setup.search_path = path;

    const auto checks = doctor::run_checks(setup);
    if (json) {
        // Printed as built: the members' order is part of the form.
        std::cout << doctor::to_json(checks).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
    } else {
        const bool colour = ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
        std::cout << doctor::to_text(checks, colour);
    }
    return doctor::any_failed(checks) ? 1 : 0;
}

}  // namespace tool
