// orvane-launcher-tool find-movies PAGE_ADDRESS [FILE]
//
// Runs the launcher's movie finder on a saved game page (FILE, or standard input) as if it
// had been read from PAGE_ADDRESS, and prints the page title and the movies in the order
// the launcher would use them: the first is played, the rest go along as companions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A regular file is read by its size in one go; a pipe or terminal in pieces as they come.
std::optional<std::string> read_all(int fd) {
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // One byte more than the size, so that a file that grew meanwhile is still read whole.
        bytes.resize(std::size_t(info.st_size) + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            if (got == 0) break;
            filled += std::size_t(got);
        }
        bytes.resize(filled);
        return bytes;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer, std::size_t(got));
    }
}

}  // namespace

int find_movies_command(const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2)
        return usage_error("find-movies needs PAGE_ADDRESS and an optional FILE");
    auto address = Url::parse(arguments[0]);
    if (!address) return usage_error("find-movies: the page address does not parse: " + address.error());

    const int fd = arguments.size() == 2 ? ::open(arguments[1].c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    const std::string source = arguments.size() == 2 ? arguments[1] : "standard input";
    std::optional<std::string> bytes = fd >= 0 ? read_all(fd) : std::nullopt;
    if (fd >= 0 && fd != STDIN_FILENO) ::close(fd);
    if (!bytes) {
        std::cerr << "orvane-launcher-tool: cannot read " << source << '\n';
        return 1;
    }
    // The page reader decodes pages the same way before it looks for movies.
    const std::string page = text::valid_or_lossy_utf8(std::move(*bytes));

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
