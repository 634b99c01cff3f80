// orvane-launcher-tool find-movies PAGE_ADDRESS [FILE]
//
// Runs the launcher's movie finder on a saved game page (FILE, or standard input) as if it
// had been read from PAGE_ADDRESS, and prints the page title and the movies in the order
// the launcher would use them: the first is played, the rest go along as companions.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "commands.hpp"
#include "core/text.hpp"
#include "launcher/movies/embedded_movie.hpp"
#include "url/url.hpp"

namespace tool {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::optional<std::string> read_all(std::FILE* in) {
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
    if (std::ferror(in)) return std::nullopt;
    return bytes;
}

}  // namespace

int find_movies_command(const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2)
        return usage_error("find-movies needs PAGE_ADDRESS and an optional FILE");
    auto address = Url::parse(arguments[0]);
    if (!address) return usage_error("find-movies: the page address does not parse: " + address.error());

    std::FILE* in = arguments.size() == 2 ? std::fopen(arguments[1].c_str(), "rb") : stdin;
    const std::string source = arguments.size() == 2 ? arguments[1] : "standard input";
    std::optional<std::string> bytes = in ? read_all(in) : std::nullopt;
    if (in && in != stdin) std::fclose(in);
    if (!bytes) {
        std::cerr << "orvane-launcher-tool: cannot read " << source << '\n';
        return 1;
    }
    // The page reader decodes pages the same way before it looks for movies.
    const std::string page = text::lossy_utf8(*bytes);

    nlohmann::json movies = nlohmann::json::array();
    for (const EmbeddedMovie& movie : EmbeddedMovie::find_all(page, *address)) {
        movies.push_back({{"url", movie.url.href()},
                          {"flashvars", optional_text(movie.flashvars)},
                          {"name", optional_text(movie.name)}});
    }
    print_json({{"title", optional_text(embedded_movie::page_title(page))}, {"movies", std::move(movies)}});
    return 0;
}

}  // namespace tool
