#include "reports/session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "core/text.hpp"
#include "record_reading.hpp"
#include "reports/files.hpp"
#include "reports/folder.hpp"

namespace reports::detail {
namespace {

// Finds the report's game and the start of a session record without building anything,
// checking no more than that the text is JSON.
class Glance : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override {
        // "-0" is the only signed value that a start may be.
        if (depth_ == 1 && top_key_ == "started" && value == 0) started_ = 0;
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && top_key_ == "started") started_ = value;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override {
        if (depth_ == 2 && in_report_ && report_key_ == "game") game_ = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 2 && top_key_ == "report" && !report_seen_) in_report_ = report_seen_ = true;
        return true;
    }
    bool key(string_t& key) override {
        if (depth_ == 1) {
            top_key_ = std::move(key);
        } else if (depth_ == 2 && in_report_) {
            report_key_ = std::move(key);
        }
        return true;
    }
    bool end_object() override {
        if (depth_ == 2) in_report_ = false;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::optional<Glimpse> result() const {
        if (!game_ || !started_) return std::nullopt;
        return Glimpse{*game_, *started_};
    }

private:
    int depth_ = 0;
    bool in_report_ = false, report_seen_ = false;
    std::string top_key_, report_key_;
    std::optional<std::string> game_;
    std::optional<std::uint64_t> started_;
};

}  // namespace

std::optional<Glimpse> glance(std::string_view text) {
    Glance handler;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &handler)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return handler.result();
}

}  // namespace reports::detail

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

namespace {

// The latest record of `game`, or of any game when there is none.
std::optional<Record> latest_of(const std::filesystem::path& sessions_folder, std::optional<std::string_view> game) {
    // The folder may hold thousands of records. A full read of each is costly, so a first
    // pass only glances at each file for its game and start, and the full reading then
    // goes through the matching ones from the latest down until one is accepted. Any
    // record the full reading accepts shows the glance the same game and start, so the
    // answer is the same as reading every file in full.
    const int folder_fd = ::open(sessions_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(folder_fd);
    if (listing == nullptr) {
        ::close(folder_fd);
        return std::nullopt;
    }

    struct Candidate {
        std::string name;
        std::uint64_t started;
        std::size_t order;
    };
    std::vector<Candidate> candidates;
    std::size_t order = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!has_json_extension(name)) continue;
        const auto text = files::read_whole_at(folder_fd, name.c_str());
        if (!text) continue;
        const auto seen = detail::glance(*text);
        if (seen && (!game || seen->game == *game)) candidates.push_back({name, seen->started, order++});
    }

    // Latest first; among equal starts, the one met last in the listing.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.started != b.started ? a.started > b.started : a.order > b.order;
    });
    std::optional<Record> latest;
    for (const auto& candidate : candidates) {
        const auto text = files::read_whole_at(folder_fd, candidate.name.c_str());
        if (!text || !text::valid_utf8(*text)) continue;
        auto record = read_record(*text);
        // A file rewritten between the two passes is judged by what the glance saw.
        if (!record || (game && record->report.game != *game) || record->started != candidate.started) continue;
        latest = std::move(record).value();
        break;
    }
    ::closedir(listing);
    return latest;
}

}  // namespace

std::optional<Record> latest_in(const std::filesystem::path& sessions_folder, std::string_view game) {
    return latest_of(sessions_folder, game);
}

std::optional<Record> newest_in(const std::filesystem::path& sessions_folder) {
    return latest_of(sessions_folder, std::nullopt);
}

std::optional<Record> latest_for(std::string_view game) {
    const auto reports = folder();
    if (!reports) return std::nullopt;
    return latest_in(*reports / "sessions", game);
}

}  // namespace reports::session
