#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace reports {

// UTC as "YYYY-MM-DDTHH:MM:SSZ" (the year has at least four digits). Fractions of a
// second are dropped; a time before 1970 is written as 1970-01-01T00:00:00Z.
std::string iso_time(std::int64_t seconds_since_1970);
std::string iso_time(std::chrono::system_clock::time_point time);

}  // namespace reports
