/*
 * Narrows the core file functions to what reports need: bytes or nothing for reads, a plain yes or
 * no for replacement, with the detailed status dropped.
 */
#include "reports/files.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

namespace reports::files {

std::optional<std::string> read_whole(const std::filesystem::path& path, std::size_t limit) {
    // The leading "::" is needed, since plain `files` here means reports::files.
    return ::files::read_regular(path, limit).bytes;
}

std::optional<std::string> read_whole_at(int folder, const char* name, std::size_t limit) {
    return ::files::read_regular_at(folder, name, limit).bytes;
}

std::optional<std::string> read_text(const std::filesystem::path& path, std::size_t limit) {
    auto bytes = read_whole(path, limit);
    if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

bool replace_file(const std::filesystem::path& path, std::string_view content) {
    return ::files::replace_file(path, content).status.ok();
}

}  // namespace reports::files
