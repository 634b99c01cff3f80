#pragma once

// orvane-launcher-tool doctor: why a game would not start, told by running the launcher's
// own modules on this machine. Each check only looks: nothing on disk changes; the one
// thing sent anywhere is the portal check's HEAD request, and the one process started is
// start-up's own trial of WebKit's sandbox, which ends at once.
//
// The checks are kept apart from their printing (doctor_output.cpp) so that tests can
// look at the results themselves.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "launcher/startup/renderer.hpp"
#include "launcher/startup/sandbox.hpp"

namespace doctor {

enum class Status { ok, warn, fail };

struct Check {
    std::string name;
    Status status = Status::ok;
    std::string finding;              // one line
    std::optional<std::string> hint;  // one line saying what to do; only for warn and fail
};

struct Setup {
    std::string page_address;    // what the portal check asks for
    std::filesystem::path tool;  // this tool's own executable: the launcher is looked for beside it
    std::string search_path;     // PATH, where the launcher is looked for next
};

// Every check, in the order they are shown.
std::vector<Check> run_checks(const Setup& setup);

Check player_check(const Setup& setup);
Check display_check();
Check libraries_check();
Check tray_check();
Check portal_check(const std::string& page_address);
Check folders_check();
Check preferences_check();
Check single_instance_check();
Check reports_check();
Check desktop_entry_check();
Check sandbox_check();

// The sandbox check's verdict on what start-up's probe would find.
Check sandbox_check_from(const sandbox::Findings& findings);

// The display check's verdict on what GTK opened and what start-up reads.
Check display_check_from(const Result<std::string>& opened, const RendererEnvironment& environment);

// The launcher executable the player check starts from: beside the tool, then the first
// on the search path, with links resolved as the running launcher sees its own path.
std::optional<std::filesystem::path> find_launcher(const std::filesystem::path& tool, std::string_view search_path);

// ---------------------------------------------------------------- output

std::string_view status_name(Status status);

// True when something failed; the command's exit code is then 1.
bool any_failed(const std::vector<Check>& checks);

// {"checks": [{"name", "status", "finding", "hint"}]}, hint null for ok.
nlohmann::ordered_json to_json(const std::vector<Check>& checks);

// Aligned lines for a terminal; the status words are coloured when `colour` is true.
std::string to_text(const std::vector<Check>& checks, bool colour);

}  // namespace doctor
