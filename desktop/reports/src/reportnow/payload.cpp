/*
 * Builds what is sent to the report server from a Report and the parts that come with it by hand.
 * payload() looks up the game and the problem label, picks the engine number, composes the summary
 * and the crash details, and cuts the texts it composes to a length for each field.
 * Payload::fields then lists the result as names and values in a fixed order, and to_json writes
 * that list as one JSON object. The crash details share a single length limit, so the log gets
 * only the room that the parts before it leave.
 */
#include "reports/reportnow/payload.hpp"

#include <charconv>
#include <cstdio>

#include "core/text.hpp"
#include "reports/cut_paths.hpp"
#include "reports/gzip.hpp"

// Marks a text for the launcher's catalogue and leaves it as it is.
#define N_(text) text

namespace reports::reportnow {
namespace {

// The labels go to the report server in English; the launcher's form shows them
// translated.
constexpr Reason reasons[] = {
    {"wont_start", N_("Game won't start")},
    {"black_screen", N_("Black or frozen screen")},
    {"crashed", N_("Crashed")},
    {"slow", N_("Slow or laggy")},
    {"graphics", N_("Graphics look wrong")},
    {"sound", N_("Sound")},
    {"input", N_("Keyboard/mouse/touch")},
    {"other", N_("Other")},
};

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const Reason> report_reasons() { return reasons; }

namespace {

// One game can have several rows, one for each key it goes by: "gx" and "gearhollow" both give
// Gearhollow with app_id 2.
struct GameRow {
    std::string_view key;
    std::string_view title;
    std::uint32_t app_id;
};

constexpr GameRow games[] = {
    {"brm", "Brackenmoor", 1},       {"gx", "Gearhollow", 2}, {"gearhollow", "Gearhollow", 2}, {"tx", "Thistlewyn", 3},
    {"thistlewyn", "Thistlewyn", 3}, {"mx", "Mirewisp", 4},   {"mirewisp", "Mirewisp", 4},     {"sx", "Stormlance", 5},
    {"stormlance", "Stormlance", 5}, {"fx", "Fernwick", 9},   {"fernwick", "Fernwick", 9},
};

// Decompressing more than this of a log tail is never needed: the tail was cut to 4 MiB.
constexpr std::size_t log_output_limit = 4'194'304;
constexpr std::size_t log_chars_kept = 8'000;
// Less than half of crash_limit, so that a long crash text still leaves room for the log.
constexpr std::size_t crash_note_limit = 1'800;
constexpr std::size_t crash_limit = 4'000;
// The heading is 11 characters and a line feed, 12 in all, and 4,000 - 12 = 3,988. A change to the
// heading or to crash_limit has to be carried over here.
constexpr std::size_t log_budget_base = 3'988;  // 4,000 less the "--- log ---" line

// The view points into the optional's own string, so it must not outlive it.
std::string_view or_empty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

template <typename Number>
std::string or_empty(const std::optional<Number>& number) {
    return number ? std::to_string(*number) : std::string();
}

// Being no template, this overload wins for a bool; the template above would print 1 or 0.
std::string or_empty(const std::optional<bool>& flag) { return flag ? (*flag ? "true" : "false") : ""; }

// Writes value as a quoted JSON string. It is made valid UTF-8 first, because JSON allows nothing
// else; after that, bytes of 0x80 and above can be copied as they are.
void escape_into(std::string_view value, std::string& out) {
    const std::string valid = text::lossy_utf8(value);
    out.push_back('"');
    for (char c : valid) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

}  // namespace

std::string cap(std::string_view text, std::size_t n) { return std::string(text::first_chars(text, n)); }

std::string plain_number(double value) {
    // Fixed notation with no precision asks for the shortest text that reads back as the
    // same value; a whole value gets no fraction part.
    char buffer[400];
    // In fixed notation the largest double has 309 digits and the smallest ones run to over 320
    // places after the point, so 400 bytes are enough. 1.0 gives "1" and 1.25 gives "1.25".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

std::string problem_label(const Report& report) {
    if (report.reason) {
        for (const auto& row : reasons) {
            if (row.key == *report.reason) return std::string(row.label);
        }
    }
    // An absent reason and one that is not in the table both end here, with the same label as the
    // "other" row.
    return "Other";
}

std::pair<std::string, std::uint32_t> game_title(std::string_view key) {
    for (const auto& row : games) {
        if (row.key == key) return {std::string(row.title), row.app_id};
    }
    // An unknown key serves as its own title, with 0 for the number.
    return {std::string(key), 0};
}

// The alternate engine changes the number on the three desktop platforms only. A platform that is
// not listed gets 16, the same as Linux without the alternate engine.
std::uint32_t engine_type(const Report& report, bool alternate_engine) {
    const std::string& platform = report.app.platform;
    if (platform == "windows") return alternate_engine ? 9 : 19;
    if (platform == "linux") return alternate_engine ? 9 : 16;
    if (platform == "macos") return alternate_engine ? 10 : 17;
    if (platform == "android") {
        // Not knowing whether it is a tablet is a case of its own, kept apart from a known phone,
        // which gives 6.
        if (!report.android || !report.android->tablet) return 18;
        return *report.android->tablet ? 5 : 6;
    }
    if (platform == "ios") {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. An absent device counts as no iPad and gives 7.
        const bool ipad = report.ios && report.ios->device && report.ios->device->rfind("iPad", 0) == 0;
        return ipad ? 8 : 7;
    }
    return 16;
}

// Composes one line for each part of the report that is present, joined by line feeds with none at
// the end. App, OS and CPU come first and are always there; payload() cuts the text at 1,000
// characters, so it is the later lines that get lost.
std::string summary(const Report& r) {
    std::vector<std::string> lines;

    // A long commit is shortened to the usual nine characters, unless that would split a
    // character.
    std::string_view commit = r.app.commit;
    // A byte of the form 10xxxxxx continues a character. If the tenth byte is one, the commit
    // stays whole instead of being cut.
    if (commit.size() > 9 && (static_cast<unsigned char>(commit[9]) & 0xC0) != 0x80) commit = commit.substr(0, 9);
    lines.push_back("App " + r.app.version + " (" + std::string(commit) + ")");
    lines.push_back("OS " + r.os.name + " " + r.os.version + " " + r.os.arch);
    lines.push_back("CPU " + r.cpu.name + " " + std::to_string(r.cpu.threads) + " threads " + r.cpu.features);

    // A total of 16000 with 9000 free gives "RAM 16000 MB total, 9000 free". With only the free
    // figure the line is worded differently, and with neither there is no line.
    if (r.memory_mb.total) {
        std::string line = "RAM " + std::to_string(*r.memory_mb.total) + " MB total";
        if (r.memory_mb.free_at_report) line += ", " + std::to_string(*r.memory_mb.free_at_report) + " free";
        lines.push_back(std::move(line));
    } else if (r.memory_mb.free_at_report) {
        lines.push_back("RAM " + std::to_string(*r.memory_mb.free_at_report) + " MB free");
    }

    for (const auto& gpu : r.gpus) {
        lines.push_back("GPU " + gpu.name + " " + gpu.vendor + " " + gpu.device + " driver " + gpu.driver + " " +
                        gpu.api);
    }

    if (r.display) {
        const auto& d = *r.display;
        std::string line =
            "Display " + std::to_string(d.width) + "x" + std::to_string(d.height) + " scale " + plain_number(d.scale);
        if (d.refresh_hz) line += " " + std::to_string(*d.refresh_hz) + "Hz";
        lines.push_back(std::move(line));
    }

    if (r.graphics) {
        const auto& g = *r.graphics;
        // With "vulkan" and "gl" tried and "gl" used, the line starts "Graphics tried vulkan,gl
        // used gl". Details that are absent leave out their label too.
        std::string line = "Graphics tried ";
        for (std::size_t i = 0; i < g.api_tried.size(); ++i) {
            if (i > 0) line += ",";
            line += g.api_tried[i];
        }
        if (g.api_used) line += " used " + *g.api_used;
        if (g.renderer) line += " renderer " + *g.renderer;
        if (g.frames_on) line += " frames " + *g.frames_on;
        if (g.drawing_scale) line += " scale " + plain_number(*g.drawing_scale);
        if (g.quality) line += " quality " + *g.quality;
        if (g.msaa) line += " msaa " + std::to_string(*g.msaa);
        lines.push_back(std::move(line));
    }

    if (r.session_seconds) lines.push_back("Session " + std::to_string(*r.session_seconds) + " s");

    if (r.android) {
        const auto& a = *r.android;
        // Unlike in the lines above, an absent value here leaves its label and spaces in place.
        const std::string form = a.tablet ? (*a.tablet ? "tablet" : "phone") : "";
        lines.push_back("Android " + std::string(or_empty(a.device)) + " " + std::string(or_empty(a.soc)) + " " + form +
                        " GL " + std::string(or_empty(a.gl_renderer)) + " " + std::string(or_empty(a.gl_version)) +
                        " API " + or_empty(a.api_level));
    }

    if (r.ios) {
        const auto& i = *r.ios;
        lines.push_back("iOS " + std::string(or_empty(i.device)) + " thermal " +
                        std::string(or_empty(i.thermal_state)) + " low power " + or_empty(i.low_power));
    }

    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

// Puts together the crash fields, then the crash text, then the end of the log. The order matters:
// the log's share is worked out from what is already written, so anything new belongs before it.
std::string crash_details(const Report& report, const ManualParts& parts) {
    std::string details;
    if (report.crash) {
        const auto add = [&](std::string_view label, const std::optional<std::string>& value) {
            if (!value) return;
            details.append(label);
            details.append(": ");
            details.append(cut_paths(*value));
            details.push_back('\n');
        };
        add("Code", report.crash->code);
        add("Module", report.crash->module);
        add("Reason", report.crash->message);
    }
    // Trimming only decides whether there is anything to add; the text itself goes in untrimmed.
    if (parts.crash_text && !text::trim(text::lossy_utf8(*parts.crash_text)).empty()) {
        // Paths are cut before the length is, so the 1,800 characters count the text as it will be
        // sent.
        details.append(cap(cut_paths(text::lossy_utf8(*parts.crash_text)), crash_note_limit));
        details.push_back('\n');
    }
    if (parts.log_tail) {
        // A damaged tail is no error: decompress returns what it could recover, and if that is
        // nothing the log section is left out.
        const std::string decoded = text::lossy_utf8(gzip::decompress(*parts.log_tail, log_output_limit));
        const std::string scrubbed = cut_paths(text::last_chars(decoded, log_chars_kept));
        const std::string_view log = text::trim_end(scrubbed);
        const std::size_t written = text::count_chars(details);
        if (written < log_budget_base) {
            // With 1,000 characters written, the log may have 2,988, which together with the 12 of
            // the heading makes exactly 4,000.
            const std::size_t budget = log_budget_base - written;
            std::string_view kept = text::last_chars(log, budget);
            if (text::count_chars(log) >= budget) {
                // The cut fell inside a line; start on a whole one where there is one.
                const std::size_t feed = kept.find('\n');
                // If there is no line feed, the log is one long line and keeps its cut beginning
                // rather than vanishing.
                if (feed != std::string_view::npos && feed + 1 < kept.size()) kept.remove_prefix(feed + 1);
            }
            if (!kept.empty()) {
                details.append("--- log ---\n");
                details.append(kept);
            }
        }
    }
    // Still needed after the budget above: the crash fields have no limit of their own, so they
    // alone can pass 4,000. In that case the log has been skipped.
    return cap(details, crash_limit);
}

// Fields that are not assigned here, such as categoryID, serverDesc and emailAddress, keep the
// values a new Payload starts with.
Payload payload(const Report& report, const ManualParts& parts, std::string_view device_id) {
    Payload p;
    const auto [title, app_id] = game_title(report.game);
    const std::string label = problem_label(report);
    p.appID = app_id;
    p.shortDesc = cap(label + ": " + title, 100);
    p.engineType = engine_type(report, parts.alternate_engine);
    p.engineVersion = cap(report.app.version + " - Nimbo - " + report.os.name + " " + report.os.arch, 50);
    // cap copies the characters into a new string before the temporary from lossy_utf8 is gone, so
    // no view is left pointing at it.
    p.gamechar = cap(text::trim(text::lossy_utf8(parts.gamechar)), 100);
    if (report.display) {
        const auto& d = *report.display;
        // The window's size is preferred to the screen's. If either side is 0, the resolution is
        // left as it was.
        const std::uint32_t width = d.window ? (*d.window)[0] : d.width;
        const std::uint32_t height = d.window ? (*d.window)[1] : d.height;
        if (width != 0 && height != 0) p.resolution = cap(std::to_string(width) + "x" + std::to_string(height), 20);
    }
    p.longDesc = cap(summary(report), 1'000);
    p.crashDesc = crash_details(report, parts);
    p.problemName = cap(label, 50);
    p.problemDesc = cap(text::trim(text::lossy_utf8(parts.description)), 1'000);
    p.deviceID = std::string(device_id);
    return p;
}

std::vector<std::pair<std::string, std::string>> Payload::fields() const {
    return {
        {"appID", std::to_string(appID)},
        {"categoryID", std::to_string(categoryID)},
        {"engineType", std::to_string(engineType)},
        {"engineVersion", engineVersion},
        {"serverDesc", serverDesc},
        {"gamechar", gamechar},
        {"emailAddress", emailAddress},
        {"resolution", resolution},
        {"shortDesc", shortDesc},
        {"longDesc", longDesc},
        {"crashDesc", crashDesc},
        {"problemName", problemName},
        {"problemDesc", problemDesc},
        {"deviceID", deviceID},
    };
}

std::string Payload::to_json() const {
    std::string out = "{";
    bool first = true;
    // The loop keeps the list returned by fields() alive while it runs. Calling something further
    // on that temporary in the loop header could leave the references dangling.
    for (const auto& [name, value] : fields()) {
        if (!first) out.push_back(',');
        first = false;
        escape_into(name, out);
        out.push_back(':');
        // The three numbers go out as JSON numbers, the rest as strings.
        if (name == "appID" || name == "categoryID" || name == "engineType") {
            // These values come from std::to_string, so they are plain digits and valid JSON
            // without quotes. A new numeric field has to be added to the test above, or it goes
            // out as a string.
            out += value;
        } else {
            escape_into(value, out);
        }
    }
    out.push_back('}');
    return out;
}

}  // namespace reports::reportnow
