#pragma once

// Reading a report record out of an already parsed document, shared by the report reader
// and the session reader (where the report is one member of a larger record).

#include "reports/report.hpp"
#include "strict_json.hpp"

namespace reports::detail {

bool read_report_value(const strict_json::Json& value, const strict_json::Document& document, Report& report,
                       std::string& why);

}  // namespace reports::detail
