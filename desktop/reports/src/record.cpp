/*
 * Turns the text of a report into a Report, refusing it at the first field that does not fit. The
 * text is parsed once, then read_report_value walks the root object and hands each nested object
 * to its own reader. Every reader works through a Fields helper and chains its calls with &&, so
 * the first failure ends the reading and its message travels back in the one shared string. A
 * Report may be half filled by then, which is why read_report gives back the error instead of it.
 */
#include "record_reading.hpp"

namespace reports {
namespace detail {
namespace {

using strict_json::Fields;
using strict_json::Json;

// As in the other readers, open comes first in the chain: it is the only call that gives the
// helper the object the later calls look in.
bool read_app(Fields& f, const Json& value, App& app) {
    return f.open(value, "app") && f.required_string("version", app.version) &&
           f.required_string("commit", app.commit) && f.required_string("platform", app.platform);
}

bool read_os(Fields& f, const Json& value, Os& os) {
    return f.open(value, "os") && f.required_string("name", os.name) && f.required_string("version", os.version) &&
           f.required_string("arch", os.arch);
}

bool read_cpu(Fields& f, const Json& value, Cpu& cpu) {
    return f.open(value, "cpu") && f.required_string("name", cpu.name) && f.optional_u32("cores", cpu.cores) &&
           f.required_u32("threads", cpu.threads) && f.required_string("features", cpu.features);
}

// All three figures are optional, so an object with none of them still reads.
bool read_memory(Fields& f, const Json& value, Memory& memory) {
    return f.open(value, "memory_mb") && f.optional_u64("total", memory.total) &&
           f.optional_u64("free_at_report", memory.free_at_report) &&
           f.optional_u64("process_peak", memory.process_peak);
}

bool read_gpu(Fields& f, const Json& value, Gpu& gpu) {
    return f.open(value, "gpu") && f.required_string("name", gpu.name) && f.required_string("vendor", gpu.vendor) &&
           f.required_string("device", gpu.device) && f.defaulted_string("driver", gpu.driver) &&
           f.defaulted_string("api", gpu.api) && f.optional_u64("memory_budget_mb", gpu.memory_budget_mb);
}

bool read_display(Fields& f, const Json& value, Display& display) {
    if (!(f.open(value, "display") && f.required_u32("width", display.width) &&
          f.required_u32("height", display.height) && f.required_f64("scale", display.scale) &&
          f.optional_u32("refresh_hz", display.refresh_hz) && f.optional_bool("hdr", display.hdr))) {
        return false;
    }
    // The pair is read by hand because it is an array. A missing window and a null one both leave
    // display.window unset, while any other shape is an error.
    const Json* window;
    if (!f.find("window", window)) return false;
    if (window == nullptr || window->is_null()) return true;
    if (!window->is_array() || window->size() != 2) return f.fail("window is not a pair");
    std::array<std::uint32_t, 2> pair{};
    for (std::size_t i = 0; i < 2; ++i) {
        std::uint64_t number;
        // The limit is the largest 32-bit value, so that the narrowing on the next line loses
        // nothing.
        if (!f.as_unsigned((*window)[i], "window", 0xFFFFFFFFu, number)) return false;
        pair[i] = static_cast<std::uint32_t>(number);
    }
    // Assigned only once both numbers are read, so the window is never half set.
    display.window = pair;
    return true;
}

bool read_graphics(Fields& f, const Json& value, Graphics& graphics) {
    if (!f.open(value, "graphics")) return false;
    const Json* tried;
    if (!f.find("api_tried", tried)) return false;
    // The list itself must be there, but it may be empty; the fields after it are all optional.
    if (tried == nullptr) return f.fail("api_tried is missing");
    if (!tried->is_array()) return f.fail("api_tried is not a list");
    for (const Json& name : *tried) {
        // The new element is added before its text is read, so a failure leaves an extra entry
        // behind in a record that read_report then drops.
        if (!f.as_string(name, "api_tried", graphics.api_tried.emplace_back())) return false;
    }
    return f.optional_string("api_used", graphics.api_used) && f.optional_string("renderer", graphics.renderer) &&
           f.optional_string("frames_on", graphics.frames_on) &&
           f.optional_f64("drawing_scale", graphics.drawing_scale) && f.optional_string("quality", graphics.quality) &&
           f.optional_u32("msaa", graphics.msaa);
}

bool read_performance(Fields& f, const Json& value, Performance& performance) {
    return f.open(value, "performance") && f.optional_f64("game_fps", performance.game_fps) &&
           f.optional_f64("frame_ms_median", performance.frame_ms_median) &&
           f.optional_f64("frame_ms_p95", performance.frame_ms_p95);
}

bool read_crash(Fields& f, const Json& value, Crash& crash) {
    return f.open(value, "crash") && f.optional_string("code", crash.code) &&
           f.optional_string("module", crash.module) && f.optional_string("message", crash.message);
}

bool read_android(Fields& f, const Json& value, Android& android) {
    return f.open(value, "android") && f.optional_string("device", android.device) &&
           f.optional_string("soc", android.soc) && f.optional_string("gl_renderer", android.gl_renderer) &&
           f.optional_string("gl_version", android.gl_version) && f.optional_u32("api_level", android.api_level) &&
           f.optional_bool("tablet", android.tablet);
}

bool read_ios(Fields& f, const Json& value, Ios& ios) {
    return f.open(value, "ios") && f.optional_string("device", ios.device) &&
           f.optional_string("thermal_state", ios.thermal_state) && f.optional_bool("low_power", ios.low_power);
}

// A nested record that must be present.
template <typename T, typename Reader>
bool required_part(Fields& outer, std::string_view key, T& out, Reader read) {
    const Json* member;
    if (!outer.find(key, member)) return false;
    // Only a missing member is caught here. A null is passed on to the reader, unlike in
    // optional_part, where it counts as absent.
    if (member == nullptr) return outer.fail(std::string(key) + " is missing");
    // The nested object gets a helper of its own, so the outer one stays on its object and can go
    // on to the next key. Both share the document and the message string.
    Fields inner(outer.document(), outer.why());
    return read(inner, *member, out);
}

// A nested record that is wholly present or wholly absent (missing or null).
template <typename T, typename Reader>
bool optional_part(Fields& outer, std::string_view key, std::optional<T>& out, Reader read) {
    const Json* member;
    if (!outer.find(key, member)) return false;
    if (member == nullptr || member->is_null()) return true;
    Fields inner(outer.document(), outer.why());
    // Read into a local first: if a field fails halfway, out stays empty instead of holding a
    // partial record.
    T part;
    if (!read(inner, *member, part)) return false;
    out = std::move(part);
    return true;
}

}  // namespace

// Returns false with the reason in why, and report may then be partly filled. The order of the
// checks decides which fault is named when a record has several, and a member that no call asks
// for is not reported by this function itself.
bool read_report_value(const Json& value, const strict_json::Document& document, Report& report, std::string& why) {
    Fields f(document, why);
    if (!(f.open(value, "report") && f.required_u32("schema", report.schema) &&
          f.required_string("kind", report.kind) && f.optional_string("reason", report.reason) &&
          f.optional_string("description", report.description) && f.required_string("game", report.game) &&
          f.optional_string("game_url", report.game_url) && f.required_string("time", report.time) &&
          f.optional_u64("session_seconds", report.session_seconds) && required_part(f, "app", report.app, read_app) &&
          required_part(f, "os", report.os, read_os) && required_part(f, "cpu", report.cpu, read_cpu))) {
        return false;
    }

    // Missing means all three figures absent; it is not an optional part, so null is no
    // stand-in for it.
    const Json* memory;
    if (!f.find("memory_mb", memory)) return false;
    if (memory != nullptr) {
        Fields inner(document, why);
        if (!read_memory(inner, *memory, report.memory_mb)) return false;
    }

    const Json* gpus;
    if (!f.find("gpus", gpus)) return false;
    // A missing list leaves report.gpus empty. A null is not the same as missing here: it is not
    // an array, so it fails as "gpus is not a list".
    if (gpus != nullptr) {
        if (!gpus->is_array()) return f.fail("gpus is not a list");
        for (const Json& entry : *gpus) {
            Fields inner(document, why);
            if (!read_gpu(inner, entry, report.gpus.emplace_back())) return false;
        }
    }

    // Each of these parts may be missing or null, but one that is present must read in full, or
    // the whole report is refused.
    return optional_part(f, "display", report.display, read_display) &&
           optional_part(f, "graphics", report.graphics, read_graphics) &&
           optional_part(f, "performance", report.performance, read_performance) &&
           optional_part(f, "crash", report.crash, read_crash) &&
           optional_part(f, "android", report.android, read_android) && optional_part(f, "ios", report.ios, read_ios);
}

}  // namespace detail

Result<Report> read_report(std::string_view json_text) {
    auto document = strict_json::parse(json_text);
    if (!document) return Error{document.error()};
    Report report;
    std::string why;
    // The document has to outlive this call, since the helpers refer to it while they read.
    if (!detail::read_report_value(document->root, *document, report, why)) return Error{why};
    return report;
}

}  // namespace reports
