// Session and report records come from another program and may be anything: the reader
// must answer a record or a rejection, never crash, and a record it accepts must turn
// into a well-formed form.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"
#include "record_reading.hpp"
#include "reports/reportnow/payload.hpp"
#include "reports/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)reports::read_report(text);
    auto record = reports::session::read_record(text);
    const auto glimpse = reports::detail::glance(text);
    if (!record) return 0;

    // The sessions folder is searched by a quick glance first; it must see what the full
    // reading sees in every record that reads.
    if (!glimpse || glimpse->game != record->report.game || glimpse->started != record->started) std::abort();

    reports::ManualParts parts;
    parts.report = record->report;
    parts.crash_text = record->log;
    const auto payload = reports::reportnow::payload(parts.report, parts, "0123456789abcdef0123456789abcdef");
    const auto fields = payload.fields();
    if (fields.size() != 14) std::abort();
    for (const auto& [name, value] : fields) {
        if (!text::valid_utf8(value)) std::abort();
    }
    if (text::count_chars(payload.crashDesc) > 4'000 || text::count_chars(payload.longDesc) > 1'000) {
        std::abort();
    }
    const auto body = nlohmann::json::parse(payload.to_json(), nullptr, false);
    if (body.is_discarded() || body.size() != 14) std::abort();
    return 0;
}
