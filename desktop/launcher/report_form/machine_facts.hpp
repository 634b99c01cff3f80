#pragma once

// The launcher's own facts about the machine (system, processor, memory), for reports
// that have no play session to take them from. The parsers take the files' text, so
// they are tested and fuzzed without the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reports/report.hpp"

namespace reports {

// The launcher's own facts about the machine, for reports without a session record.
namespace facts {

struct OsText {
    std::string name;
    std::string version;
};

// From the text of an os-release file; an empty text gives "Linux" and "Unknown".
OsText os_from_release(std::string_view os_release);

// The processor's brand string; "(no name)" when it gives none.
std::string cpu_brand();

// The ten-entry feature list, each name bare when present and with "-" when not.
std::string cpu_features();

// Logical processors this process may run on; 1 when unknown.
std::uint32_t cpu_threads();

// Physical cores from the text of /proc/cpuinfo.
std::optional<std::uint32_t> cores_from_cpuinfo(std::string_view cpuinfo);

// Available memory in MiB from the text of /proc/meminfo.
std::optional<std::uint64_t> available_mb_from_meminfo(std::string_view meminfo);

// A schema-1 report of this machine, without game, time or reason.
Report own_report();

}  // namespace facts
}  // namespace reports
