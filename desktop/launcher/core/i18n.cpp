/*
 * Looks up the launcher's texts through gettext and fills values into the translated patterns. One
 * flag, set at the end of enable, decides whether the lookups go to the catalogue or hand back the
 * English text they were given. The folder that enable binds can come from locale_folder_near,
 * which judges it by the program's place and the folders' owners and modes. Locale names and the
 * catalogue's header go through the same conversion to a web language tag.
 */
#include "launcher/core/i18n.hpp"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <string>
#include <system_error>

namespace i18n {
namespace {

std::atomic<bool> translating{false};

}  // namespace

void enable(const std::filesystem::path& locale_folder) {
    std::setlocale(LC_ALL, "");
    bindtextdomain(domain, locale_folder.c_str());
    // The catalogue's texts come out as UTF-8 even when the locale's own codeset is another.
    bind_textdomain_codeset(domain, "UTF-8");
    // Set last, so a lookup that sees the flag finds the domain already bound.
    translating = true;
}

bool enabled() { return translating; }

namespace {

// A folder only this user or root can change.
bool trusted_folder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
    // Mode 0755 passes; 0775 fails by its group write bit.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether `folder` ends with the folders `tail`, in order.
bool ends_with(const std::filesystem::path& folder, std::initializer_list<std::string_view> tail) {
    auto at = folder;
    // Compared from the last name backwards, stepping to the parent each time: for "demo",
    // "launcher" the folder's own name must be "launcher" and its parent's "demo".
    for (auto name = std::rbegin(tail); name != std::rend(tail); ++name) {
        if (at.filename() != *name) return false;
        at = at.parent_path();
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> locale_folder_near(const std::filesystem::path& program) {
    const auto folder = program.parent_path();
    std::optional<std::filesystem::path> prefix;
    if (ends_with(folder, {"bin"})) {
        prefix = folder.parent_path();  // an installation's prefix, an AppImage's usr/
    } else if (ends_with(folder, {"desktop", "launcher", "shell"})) {
        prefix = folder.parent_path().parent_path().parent_path();  // the build tree
    } else if (ends_with(folder, {"demo", "launcher"})) {
        prefix = folder.parent_path().parent_path();  // the demo launcher in the build tree
    }
    // A relative "bin/program" has an empty parent for a prefix and gets no folder, while
    // "/usr/bin/program" goes on to "/usr/share/locale".
    if (!prefix || prefix->empty()) return std::nullopt;
    // Each folder on the way, since whoever may write one may put another in place of what it holds.
    const auto share = *prefix / "share";
    const auto candidate = share / "locale";
    if (!trusted_folder(*prefix) || !trusted_folder(share) || !trusted_folder(candidate)) return std::nullopt;
    return candidate;
}

const char* tr(const char* text) { return translating ? dgettext(domain, text) : text; }

std::optional<std::string> web_tag_of_locale(std::string_view name) {
    // With neither mark present the search gives npos, and substr then keeps the whole name.
    std::string tag(name.substr(0, name.find_first_of(".@")));
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    for (char& c : tag) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '_')
            c = '-';
        else if (!letter_or_digit && c != '-')
            return std::nullopt;
    }
    // A name such as "_CA" would become "-CA", a tag without a language.
    if (tag.front() == '-' || tag.back() == '-') return std::nullopt;
    return tag;
}

std::string language_tag_of(std::string_view catalogue_header) {
    constexpr std::string_view field = "Language:";
    std::size_t at = 0;
    while (at < catalogue_header.size()) {
        // A last line without a newline ends at the header's size; the step past it then also ends
        // the loop.
        const auto end = std::min(catalogue_header.find('\n', at), catalogue_header.size());
        std::string_view line = catalogue_header.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(field)) continue;
        line.remove_prefix(field.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        // "sr@latin" names a script the tag cannot say this simply: the language alone.
        return web_tag_of_locale(line).value_or("en");
    }
    return "en";
}

std::string language_tag() {
    // gettext's translation of the empty text is the catalogue's header.
    return translating ? language_tag_of(dgettext(domain, "")) : "en";
}

const char* tr_n(const char* singular, const char* plural, unsigned long count) {
    if (translating) return dngettext(domain, singular, plural, count);
    // The English rule: one takes the singular; zero and everything above one take the plural.
    return count == 1 ? singular : plural;
}

const char* tr_c(const char* context, const char* text) {
    if (!translating) return text;
    // The catalogue keys a text with a context as "context\004text", as pgettext does.
    std::string key = std::string(context) + '\004' + text;
    const char* found = dgettext(domain, key.c_str());
    // gettext hands back the very pointer it was given when it finds nothing, so comparing
    // addresses detects a miss. Returning that pointer would expose the context and leave the
    // caller with memory freed along with the key.
    return found == key.c_str() ? text : found;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 64);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone '%' at the end of the pattern is copied as it is.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t at = i + 1;
        std::size_t number = 0;
        while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9')
            number = number * 10 + (pattern[at++] - '0');
        std::size_t index;
        // Numbered marks count from 1 and leave the running position alone: "%2$s %1$s" with "a"
        // and "b" gives "b a".
        if (number > 0 && at + 1 < pattern.size() && pattern[at] == '$' && pattern[at + 1] == 's') {
            index = number - 1;
            at += 2;
        } else if (number == 0 && at < pattern.size() && pattern[at] == 's') {
            index = next++;
            at += 1;
        } else {
            // Not a mark this function knows: only the '%' is written here, and the characters
            // after it are read again as ordinary text, so "50% off" stays whole.
            out += '%';
            continue;
        }
        // A mark without a value leaves nothing in the output.
        if (index < values.size()) out += *(values.begin() + index);
        // The loop's own increment then lands on the first character after the mark. Inserted
        // values are not scanned, so a "%s" inside a name stays as written.
        i = at - 1;
    }
    return out;
}

}  // namespace i18n
