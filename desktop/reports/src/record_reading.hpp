#pragma once

// Reading a report record out of an already parsed document, shared by the report reader
// and the session reader (where the report is one member of a larger record).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reports/report.hpp"
#include "strict_json.hpp"

namespace reports::detail {

bool read_report_value(const strict_json::Json& value, const strict_json::Document& document, Report& report,
                       std::string& why);

// A session record's report game and start, found without reading the record in full:
// what a record that reads in full has, and for other texts anything or nothing.
struct Glimpse {
    std::string game;
    std::uint64_t started = 0;
};
std::optional<Glimpse> glance(std::string_view text);

}  // namespace reports::detail
