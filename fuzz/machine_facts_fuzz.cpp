// The launcher's own facts come from os-release, /proc/cpuinfo and /proc/meminfo, which
// may hold anything. The parsers must give valid UTF-8 names, numbers that the text
// really holds, and a game key of the allowed characters only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "launcher/report_form/machine_facts.hpp"
#include "launcher/report_form/manual_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The launcher decodes each file leniently before parsing it.
    const std::string input = text::lossy_utf8(bytes);

    const auto os = reports::facts::os_from_release(input);
    if (os.name.empty() || os.version.empty() || !text::valid_utf8(os.name) || !text::valid_utf8(os.version)) {
        std::abort();
    }
    if (const auto cores = reports::facts::cores_from_cpuinfo(input)) {
        if (input.find("cpu cores") == std::string::npos) std::abort();
        if (input.find(std::to_string(*cores)) == std::string::npos) std::abort();
    }
    if (const auto available = reports::facts::available_mb_from_meminfo(input)) {
        if (input.find("MemAvailable:") == std::string::npos || input.find("kB") == std::string::npos) std::abort();
        if (*available > ~0ull / 1024) std::abort();
    }

    const std::string key = reports::game_key(bytes);
    if (key.empty() || key.size() > 32) std::abort();
    for (const char c : key) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) std::abort();
    }
    return 0;
}
