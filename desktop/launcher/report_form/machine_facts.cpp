/*
 * Gathers what a report says about the machine: system name and version, processor name, core and
 * thread counts, instruction set features and available memory. own_report reads the os-release,
 * cpuinfo and meminfo files and hands their text to parsers that work on that text alone, while
 * the processor name, features and thread count come from CPUID and the scheduler. A fact that
 * can't be found becomes a fallback value or an empty optional, so one missing source doesn't cost
 * the report the others.
 */
#include "launcher/report_form/machine_facts.hpp"

#include "launcher/core/app.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstring>
#include <vector>

#include "core/text.hpp"
#include "reports/files.hpp"

namespace reports {
namespace facts {
namespace {

// One value of an os-release file: unquoted, or in single or double quotes with
// backslash escapes in the latter.
std::string release_value(std::string_view raw) {
    raw = text::trim(raw);
    // An unquoted value is returned whole, with any later quotes or backslashes left in.
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
    const char quote = raw.front();
    std::string value;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        // The first matching quote ends the value and the rest of the line is dropped; without one
        // the value runs to the end of the line.
        if (c == quote) break;
        // In double quotes, a\"b gives a"b; in single quotes the backslash is an ordinary
        // character. A backslash that is the last character has nothing to escape and is kept,
        // which also keeps the index in range.
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
            value.push_back(raw[++i]);
            continue;
        }
        value.push_back(c);
    }
    return value;
}

// Accepts exactly three dot-separated numbers and rebuilds the text from their values.
// `normalised` is written only on success.
bool three_numbers(std::string_view version, std::string& normalised) {
    unsigned long long parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = version.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return false;
        const std::string_view part = version.substr(0, dot);
        if (part.empty() || part.front() == '+' || !text::parse_unsigned(part, ~0ull, parts[i])) return false;
        version.remove_prefix(i < 2 ? dot + 1 : version.size());
    }
    normalised = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
    return true;
}

// Distributions without release numbers.
bool rolling_distribution(std::string_view id) {
    static constexpr std::string_view ids[] = {
        "arch", "archarm", "manjaro", "endeavouros", "artix", "garuda", "void", "opensuse-tumbleweed", "gentoo"};
    for (auto known : ids) {
        if (id == known) return true;
    }
    return false;
}

#if defined(__x86_64__) || defined(__i386__)
// Reads XCR0, where the system enables the register sets it saves. The instruction faults unless
// CPUID reports OSXSAVE, so a caller has to test that bit first.
std::uint64_t extended_state_enabled() {
    std::uint32_t eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<std::uint64_t>(edx) << 32) | eax;
}
#endif

}  // namespace

// Collects the five keys it needs in one pass and decides afterwards, so their order in the file
// doesn't matter. When a key is repeated the last value wins, except that an empty NAME never
// replaces the name held so far.
OsText os_from_release(std::string_view os_release) {
    std::string name = "Linux", variant, version_id, build_id, id;
    for (std::string_view line : text::split_lines(os_release)) {
        line = text::trim(line);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        std::string value = release_value(line.substr(equals + 1));
        if (key == "NAME" && !value.empty()) {
            name = std::move(value);
        } else if (key == "VARIANT") {
            variant = std::move(value);
        } else if (key == "VERSION_ID") {
            version_id = std::move(value);
        } else if (key == "BUILD_ID") {
            build_id = std::move(value);
        } else if (key == "ID") {
            id = std::move(value);
        }
    }
    OsText os;
    os.name = variant.empty() ? name : name + " " + variant;
    std::string normalised;
    // The rolling test comes first, so a snapshot number such as 20240101 gives "Rolling Release
    // (20240101)" instead of passing for a release number.
    if (build_id == "rolling" || rolling_distribution(id)) {
        os.version = "Rolling Release";
        if (!version_id.empty()) os.version += " (" + version_id + ")";
    } else if (version_id.empty()) {
        os.version = "Unknown";
    } else if (three_numbers(version_id, normalised)) {
        os.version = normalised;
    } else {
        // Versions of another shape, such as "24.04", are reported as the file gives them.
        os.version = version_id;
    }
    return os;
}

std::string cpu_brand() {
#if defined(__x86_64__) || defined(__i386__)
    // The name is spread over the three extended leaves ending in 0x80000004, so the highest
    // supported leaf must reach that far before they are read.
    if (__get_cpuid_max(0x8000'0000u, nullptr) < 0x8000'0004u) return "(no name)";
    char bytes[48];
    for (unsigned i = 0; i < 3; ++i) {
        unsigned registers[4];
        // Each leaf yields 16 bytes in the order EAX, EBX, ECX, EDX, so three of them fill the
        // 48-byte buffer exactly. A terminating NUL isn't guaranteed, hence the explicit length
        // when the buffer is decoded.
        __cpuid(0x8000'0002u + i, registers[0], registers[1], registers[2], registers[3]);
        std::memcpy(bytes + 16 * i, registers, sizeof registers);  // x86 is little-endian
    }
    const std::string decoded = text::lossy_utf8(std::string_view(bytes, sizeof bytes));
    // NUL padding and spaces may surround the name in any mix.
    std::string_view name = decoded;
    // Trimming spaces can uncover more NULs and the reverse, so both are repeated until a round
    // removes nothing.
    for (;;) {
        const std::size_t before = name.size();
        while (!name.empty() && name.front() == '\0') name.remove_prefix(1);
        while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        name = text::trim(name);
        if (name.size() == before) break;
    }
    return std::string(name);
#else
    return "(no name)";
#endif
}

std::string cpu_features() {
    bool sse42 = false, popcnt = false, avx = false, avx2 = false, fma = false, bmi1 = false, bmi2 = false,
         f16c = false, movbe = false, avx512f = false;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // When the leaf isn't supported the flags stay false, and the list shows each feature with
    // "-".
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        sse42 = c & (1u << 20);
        popcnt = c & (1u << 23);
        movbe = c & (1u << 22);
        // The AVX families count only when the system saves their registers on a switch.
        const bool osxsave = c & (1u << 27);
        // Without OSXSAVE the state is taken as 0, which switches off the AVX entries and avoids
        // the faulting instruction.
        const std::uint64_t state = osxsave ? extended_state_enabled() : 0;
        // Bits 1 and 2 stand for the SSE and AVX registers; bits 5 to 7 add the three parts of the
        // AVX-512 state. A state of 0x7 therefore allows avx2 but not avx512f.
        const bool avx_state = (state & 0x6) == 0x6;
        const bool avx512_state = avx_state && (state & 0xE0) == 0xE0;
        avx = avx_state && (c & (1u << 28));
        fma = avx_state && (c & (1u << 12));
        f16c = avx_state && (c & (1u << 29));
        // This reuses a to d, so whatever is needed from leaf 1 must be read before it. BMI works
        // on general registers and needs no state check.
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
            bmi1 = b & (1u << 3);
            bmi2 = b & (1u << 8);
            avx2 = avx_state && (b & (1u << 5));
            avx512f = avx512_state && (b & (1u << 16));
        }
    }
#endif
    const std::pair<const char*, bool> entries[] = {
        {"sse4.2", sse42}, {"popcnt", popcnt}, {"avx", avx},   {"avx2", avx2},   {"fma", fma},
        {"bmi1", bmi1},    {"bmi2", bmi2},     {"f16c", f16c}, {"movbe", movbe}, {"avx512f", avx512f},
    };
    std::string list;
    for (const auto& [name, present] : entries) {
        if (!list.empty()) list += ' ';
        if (!present) list += '-';
        list += name;
    }
    return list;
}

// Counts the processors in this process's affinity mask, so a restricted process reports fewer
// than the machine has. The kernel answers EINVAL when the mask is too small, and the size then
// grows from 1024 to 8192, 65536 and 524288; a different error ends the search.
std::uint32_t cpu_threads() {
    // The mask may need more than the default set size on very large machines.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 8) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 1;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<std::uint32_t>(count) : 1;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    return 1;
}

// The first "cpu cores" line with a readable number decides, and later ones are not added up. "cpu
// cores : 8" gives 8.
std::optional<std::uint32_t> cores_from_cpuinfo(std::string_view cpuinfo) {
    static constexpr std::string_view prefix = "cpu cores";
    for (std::string_view line : text::split_lines(cpuinfo)) {
        if (line.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = line.substr(prefix.size());
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        rest.remove_prefix(colon + 1);
        rest = text::trim(rest.substr(0, rest.find(':')));
        unsigned long long cores;
        if (text::parse_unsigned(rest, 0xFFFF'FFFFull, cores)) return static_cast<std::uint32_t>(cores);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> available_mb_from_meminfo(std::string_view meminfo) {
    static constexpr std::string_view prefix = "MemAvailable:";
    for (std::string_view line : text::split_lines(meminfo)) {
        if (line.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = text::trim(line.substr(prefix.size()));
        // The length is tested first because the subtraction would wrap around on a shorter text.
        // A line without the kB unit is skipped, since the division below relies on it: 16303428
        // kB gives 15921.
        if (rest.size() < 2 || rest.substr(rest.size() - 2) != "kB") continue;
        rest = text::trim_end(rest.substr(0, rest.size() - 2));
        unsigned long long kib;
        // kib * 1024 / 1048576, without the multiplication's overflow.
        if (text::parse_unsigned(rest, ~0ull, kib)) return kib / 1024;
    }
    return std::nullopt;
}

// Leaves the kind, game, time and reason to the caller; manual_parts fills them in.
Report own_report() {
    Report report;
    report.schema = 1;
    report.app = App{app::version, "unknown", "linux"};
    std::optional<std::string> release = files::read_whole("/etc/os-release", 1024 * 1024);
    // The second path is tried only when the first can't be read. With neither, the parser gets an
    // empty text and falls back to its defaults.
    if (!release) release = files::read_whole("/usr/lib/os-release", 1024 * 1024);
    OsText os = os_from_release(release ? text::lossy_utf8(*release) : std::string());
    report.os = Os{std::move(os.name), std::move(os.version), "x86_64"};
    report.cpu.name = cpu_brand();
    if (auto cpuinfo = files::read_whole("/proc/cpuinfo")) {
        report.cpu.cores = cores_from_cpuinfo(text::lossy_utf8(*cpuinfo));
    }
    report.cpu.threads = cpu_threads();
    report.cpu.features = cpu_features();
    if (auto meminfo = files::read_whole("/proc/meminfo")) {
        report.memory_mb.free_at_report = available_mb_from_meminfo(text::lossy_utf8(*meminfo));
    }
    return report;
}

}  // namespace facts
}  // namespace reports
