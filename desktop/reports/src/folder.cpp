/*
 * Locates the reports folder under the user's configuration folder, without creating it.
 */
#include "reports/folder.hpp"

#include "core/xdg.hpp"

namespace reports {

std::optional<std::filesystem::path> folder() {
    auto config = xdg::config_folder();
    if (!config) return std::nullopt;
    return *config / "nimbo" / "reports";
}

}  // namespace reports
