#pragma once

// The report server's flat fourteen-field form and how a report becomes one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/parts.hpp"
#include "reports/report.hpp"

namespace reports::reportnow {

// A reason a problem report can name, with the label the form shows for it.
struct Reason {
    std::string_view key;
    std::string_view label;
};

// The eight reasons, in the form's order.
std::span<const Reason> report_reasons();

struct Payload {
    std::uint32_t appID = 0;
    std::uint32_t categoryID = 68;
    std::uint32_t engineType = 16;
    std::string engineVersion;
    std::string serverDesc;
    std::string gamechar;
    std::string emailAddress;
    std::string resolution;
    std::string shortDesc;
    std::string longDesc;
    std::string crashDesc;
    std::string problemName;
    std::string problemDesc;
    std::string deviceID;

    // The fields in form order as (name, value) pairs; numbers in decimal.
    std::vector<std::pair<std::string, std::string>> fields() const;

    // The request body: one compact JSON object in form order.
    std::string to_json() const;
};

// Builds the form from a report (usually `parts.report`) and the texts beside it.
Payload payload(const Report& report, const ManualParts& parts, std::string_view device_id);

// The label of the report's reason; "Other" when it has none or an unknown one.
std::string problem_label(const Report& report);

// The first n characters (never a split character), the whole text when shorter.
std::string cap(std::string_view text, std::size_t n);

// Shortest decimal that reads back as the same double, never with an exponent.
std::string plain_number(double value);

// The game's title and application number by game key.
std::pair<std::string, std::uint32_t> game_title(std::string_view key);

// The platform number from the app platform and the engine choice.
std::uint32_t engine_type(const Report& report, bool alternate_engine);

// The summary lines of the machine.
std::string summary(const Report& report);

// Crash lines, the crash note and the log's end, within the field's budget.
std::string crash_details(const Report& report, const ManualParts& parts);

}  // namespace reports::reportnow
