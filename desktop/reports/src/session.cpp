#include "reports/session.hpp"

#include <system_error>

#include "record_reading.hpp"
#include "reports/files.hpp"
#include "reports/folder.hpp"

namespace reports::session {
namespace {

// The extension is the text after the last dot, unless that dot opens the name: ".json"
// alone has none.
bool has_json_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

}  // namespace

Result<Record> read_record(std::string_view json_text) {
    auto document = strict_json::parse(json_text);
    if (!document) return Error{document.error()};
    Record record;
    std::string why;
    strict_json::Fields fields(*document, why);
    if (!fields.open(document->root, "session")) return Error{why};
    const strict_json::Json* report;
    if (!fields.find("report", report)) return Error{why};
    if (report == nullptr) return Error{"report is missing"};
    if (!detail::read_report_value(*report, *document, record.report, why)) return Error{why};
    if (!fields.optional_string("log", record.log) || !fields.required_u64("started", record.started)) {
        return Error{why};
    }
    return record;
}

std::optional<Record> read_record_file(const std::filesystem::path& path) {
    const auto text = files::read_text(path);
    if (!text) return std::nullopt;
    auto record = read_record(*text);
    if (!record) return std::nullopt;
    return std::move(record).value();
}

std::optional<Record> latest_in(const std::filesystem::path& sessions_folder, std::string_view game) {
    std::error_code error;
    std::filesystem::directory_iterator entries(sessions_folder, error);
    if (error) return std::nullopt;
    std::optional<Record> latest;
    for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) break;
        const auto& path = entries->path();
        if (!has_json_extension(path.filename().native())) continue;
        auto record = read_record_file(path);
        if (!record || record->report.game != game) continue;
        if (!latest || record->started >= latest->started) latest = std::move(record);
    }
    return latest;
}

std::optional<Record> latest_for(std::string_view game) {
    const auto reports = folder();
    if (!reports) return std::nullopt;
    return latest_in(*reports / "sessions", game);
}

}  // namespace reports::session
