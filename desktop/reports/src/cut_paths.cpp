/*
 * Strips user-revealing parts of paths in two passes. First the home folder becomes "~" whatever
 * its ASCII case, then the text is split at white space and each word that looks like a path
 * shrinks to what follows its last separator. The order matters: a bare "/home/ann" turns into "~"
 * and stays that way, while the second pass alone would leave "ann".
 */
#include "reports/cut_paths.hpp"

#include "core/text.hpp"
#include "core/xdg.hpp"

namespace reports {
namespace {

bool is_opening(char c) { return c == '"' || c == '\'' || c == '(' || c == '<' || c == '=' || c == '['; }
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool looks_like_path(std::string_view body) {
    if (body.empty()) return false;
    if (body[0] == '/') return true;
    if (body.size() >= 2 && body[0] == '~' && is_separator(body[1])) return true;
    if (body.size() >= 2 && body[0] == '\\' && body[1] == '\\') return true;
    return body.size() >= 3 && is_ascii_letter(body[0]) && body[1] == ':' && is_separator(body[2]);
}

// Opening punctuation is kept: ("/opt/app/run.log" becomes ("run.log". A path that ends in a
// separator leaves only its opening characters.
void write_word(std::string_view word, std::string& out) {
    std::size_t opening = 0;
    while (opening < word.size() && is_opening(word[opening])) ++opening;
    const std::string_view body = word.substr(opening);
    if (!looks_like_path(body)) {
        out.append(word);
        return;
    }
    out.append(word.substr(0, opening));
    const std::size_t last = body.find_last_of("/\\");
    out.append(body.substr(last + 1));
}

std::string cut_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t word_start = 0, at = 0;
    while (at < text.size()) {
        // Most bytes are plain ASCII word characters; decode only where white space may be.
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        bool space;
        if (byte < 0x80) {
            space = (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
        } else {
            char32_t c;
            length = text::decode(text, at, c);
            space = text::is_white_space(c);
        }
        if (space) {
            write_word(text.substr(word_start, at - word_start), out);
            out.append(text.substr(at, length));
            word_start = at + length;
        }
        at += length;
    }
    // The last word has no white space after it to trigger the write in the loop.
    write_word(text.substr(word_start), out);
    return out;
}

}  // namespace

std::string replace_ignoring_case(std::string_view text, std::string_view search) {
    // An empty search would match at the same place forever, as `from` would never advance.
    if (search.empty()) return std::string(text);
    const std::string lowered_text = text::ascii_lowercase(text);
    const std::string lowered_search = text::ascii_lowercase(search);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        // Offsets found in the lowered copy index the original, so lowering must keep each byte's
        // position.
        const std::size_t found = lowered_text.find(lowered_search, from);
        if (found == std::string::npos) break;
        out.append(text.substr(from, found - from));
        out.push_back('~');
        from = found + search.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string cut_paths_with_home(std::string_view text, std::optional<std::string_view> home) {
    std::string scrubbed(text);
    if (home) {
        std::string_view trimmed = *home;
        while (!trimmed.empty() && is_separator(trimmed.back())) trimmed.remove_suffix(1);
        // A very short home such as "/" or "/a" would eat ordinary text.
        if (trimmed.size() >= 4) {
            scrubbed = replace_ignoring_case(scrubbed, trimmed);
            // A home with backslashes may also turn up written with forward slashes, so both
            // spellings are replaced.
            if (trimmed.find('\\') != std::string_view::npos) {
                std::string forward(trimmed);
                for (char& c : forward) {
                    if (c == '\\') c = '/';
                }
                scrubbed = replace_ignoring_case(scrubbed, forward);
            }
        }
    }
    return cut_words(scrubbed);
}

std::string cut_paths(std::string_view text) {
    const auto home = xdg::home();
    if (!home) return cut_paths_with_home(text, std::nullopt);
    // A home path may hold any bytes, but the passes expect valid UTF-8.
    const std::string decoded = text::lossy_utf8(home->native());
    return cut_paths_with_home(text, decoded);
}

}  // namespace reports
