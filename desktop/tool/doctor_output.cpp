// The doctor's two forms: JSON for scripts and aligned lines for people.

#include <algorithm>

#include "doctor.hpp"

namespace doctor {

// Turns finished check results into a verdict and two printable forms, keeping no state between
// calls. Both forms take their status word from the same function, so JSON and text agree on it,
// and both leave out a hint attached to an ok check. The verdict looks for failures alone, so
// warnings don't affect it, and an empty list counts as not failed.
std::string_view status_name(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::warn:
            return "warn";
        case Status::fail:
            return "fail";
    }
    return "fail";
}

bool any_failed(const std::vector<Check>& checks) {
    return std::any_of(checks.begin(), checks.end(), [](const Check& check) { return check.status == Status::fail; });
}

nlohmann::ordered_json to_json(const std::vector<Check>& checks) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& check : checks) {
        nlohmann::ordered_json item;
        item["name"] = check.name;
        item["status"] = status_name(check.status);
        item["finding"] = check.finding;
        // The key is written even without a hint, as null, so each item has the same four members.
        item["hint"] = check.status != Status::ok && check.hint ? nlohmann::ordered_json(*check.hint) : nullptr;
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json document;
    document["checks"] = std::move(list);
    return document;
}

std::string to_text(const std::vector<Check>& checks, bool colour) {
    std::size_t name_width = 0;
    for (const auto& check : checks) name_width = std::max(name_width, check.name.size());
    // Length of the longest status word; one over six letters would wrap the unsigned padding sum
    // below.
    constexpr std::size_t status_width = 4;
    // Lines hints up under the findings: a longest name of 14 gives 14 + 2 + 4 + 2 = 22 spaces.
    const std::string indent(name_width + 2 + status_width + 2, ' ');

    std::string text;
    std::size_t warned = 0, failed = 0;
    for (const auto& check : checks) {
        const std::string_view word = status_name(check.status);
        text += check.name;
        text.append(name_width - check.name.size() + 2, ' ');
        if (colour) {
            text += check.status == Status::ok ? "\033[32m" : check.status == Status::warn ? "\033[33m" : "\033[1;31m";
        }
        text += word;
        if (colour) text += "\033[0m";
        // Counted from the bare word, so the colour codes don't shift the column.
        text.append(status_width - word.size() + 2, ' ');
        text += check.finding;
        text += '\n';
        if (check.status != Status::ok && check.hint) text += indent + "hint: " + *check.hint + "\n";
        warned += check.status == Status::warn;
        failed += check.status == Status::fail;
    }
    text += "\n";
    if (warned == 0 && failed == 0) {
        text += "Everything the launcher needs looks right.\n";
    } else {
        // One failure and two warnings give "1 failure, 2 warnings."
        text += std::to_string(failed) + (failed == 1 ? " failure, " : " failures, ") + std::to_string(warned) +
                (warned == 1 ? " warning.\n" : " warnings.\n");
    }
    return text;
}

}  // namespace doctor
