// The movie finder on arbitrary bytes. Beyond not crashing, it checks what must hold of
// every result, and compares the finder's two byte-search shortcuts (the walk over movie
// tags only, and the case-insensitive search) with plain forward scans.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "launcher/movies/embedded_movie.hpp"

namespace {

constexpr std::size_t npos = std::string_view::npos;

void check(bool condition) {
    if (!condition) std::abort();
}

// The White_Space characters, encoded; compared as whole sequences.
constexpr std::string_view white_space[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool whitespace_at(std::string_view text, std::size_t i) {
    // Every sequence above starts with one of these bytes; most bytes are none of them.
    const unsigned char first = static_cast<unsigned char>(text[i]);
    if (first > ' ' && first != 0xC2 && first != 0xE1 && first != 0xE2 && first != 0xE3) return false;
    for (const std::string_view w : white_space) {
        if (text.substr(i).starts_with(w)) return true;
    }
    return false;
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return lower;
}

// Every tag in the order a forward walk meets it, kept when its name is one the tag scan acts on.
std::vector<std::pair<std::size_t, std::size_t>> walk_movie_tags(std::string_view page) {
    std::vector<std::pair<std::size_t, std::size_t>> tags;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = page.find('<', from);
        if (open == npos) break;
        const std::size_t close = page.find('>', open + 1);
        if (close == npos) break;
        from = close + 1;
        std::string_view text = page.substr(open + 1, close - open - 1);
        if (!text.empty() && text.front() == '/') text.remove_prefix(1);
        std::size_t end = 0;
        while (end < text.size() && text[end] != '/' && !whitespace_at(text, end)) ++end;
        const std::string name = lowercase(text.substr(0, end));
        if (name == "object" || name == "embed" || name == "param") tags.emplace_back(open, close);
    }
    return tags;
}

const Url& page_address() {
    static const Url address = Url::parse("https://games.example.com/g/index.html").value();
    return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    const std::vector<EmbeddedMovie> movies = EmbeddedMovie::find_all(page, page_address());
    std::unordered_set<std::string> seen;
    for (const EmbeddedMovie& movie : movies) {
        check(movie.url.scheme() == "http" || movie.url.scheme() == "https");
        check(!movie.flashvars || !movie.flashvars->empty());
        check(seen.insert(movie.url.href()).second);
        const std::string_view path = movie.url.path();
        const std::string last = lowercase(path.substr(path.rfind('/') + 1));
        check(last != "expressinstall.swf" && last != "playerproductinstall.swf");
        for (const auto& [name, value] : movie.parameters()) check(!name.empty());
    }

    check(embedded_movie::movie_tags(page) == walk_movie_tags(page));

    const std::string lower = lowercase(page);
    const std::size_t from = size == 0 ? 0 : data[0] % (size + 1);
    for (const std::string_view needle : {"<script", "</script", "<title", "</title", "<ti"}) {
        check(embedded_movie::find_ci(page, 0, needle) == lower.find(needle));
        check(embedded_movie::find_ci(page, from, needle) == lower.find(needle, from));
    }

    if (const auto title = embedded_movie::page_title(page)) check(!title->empty());
    (void)embedded_movie::decode(page);
    (void)embedded_movie::attributes(page);
    const std::string_view half = page.substr(0, size / 2);
    (void)embedded_movie::without_shared_start(half, page.substr(size / 2));
    (void)embedded_movie::without_shared_start(half, std::nullopt);
    return 0;
}
