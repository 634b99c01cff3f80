// orvane-launcher-tool find-movies PAGE_ADDRESS [FILE]
//
// Runs the launcher's movie finder on a saved game page (FILE, or standard input) as if it
// had been read from PAGE_ADDRESS, and prints the page title and the movies in the order
// the launcher would use them: the first is played, the rest go along as companions.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The page's bytes. A regular file is mapped, its pages filled in by the mapping call
// itself: read into a fresh buffer of a few MiB, it would be copied once more and the
// buffer faulted in page by page, which costs more than the search. A pipe or terminal,
// or what a file grew by after it was mapped, is read in pieces as they come.
class PageBytes {
public:
    PageBytes() = default;
    ~PageBytes() {
        if (mapped_ != nullptr) ::munmap(mapped_, used_);
    }
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;

    bool read_all(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* memory = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (memory != MAP_FAILED && ::lseek(fd, info.st_size, SEEK_SET) == info.st_size) {
                mapped_ = static_cast<char*>(memory);
                used_ = std::size_t(info.st_size);
            } else if (memory != MAP_FAILED) {
                ::munmap(memory, std::size_t(info.st_size));
            }
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            rest_.append(buffer, std::size_t(got));
        }
    }

    bool mapped() const { return mapped_ != nullptr; }
    std::string_view mapping() const { return {mapped_, used_}; }

    // The whole page as read.
    std::string_view view() {
        if (!rest_.empty()) {
            rest_.insert(0, mapped_ != nullptr ? mapped_ : "", used_);
            if (mapped_ != nullptr) ::munmap(mapped_, used_);
            mapped_ = nullptr;
            used_ = 0;
        }
        return mapped_ != nullptr ? std::string_view(mapped_, used_) : std::string_view(rest_);
    }

private:
    char* mapped_ = nullptr;
    std::size_t used_ = 0;
    std::string rest_;
};

// A mapped file that another program shrinks leaves pages that no longer exist: reading
// one raises SIGBUS. The command then ends with an error instead of a crash. Only a fault
// inside the mapping is that: any other SIGBUS (a fault elsewhere, one sent by a process)
// gets the default action back, and the fault happens again, or the signal comes again,
// under it.
char shrank_message[512];
std::size_t shrank_length = 0;
const char* volatile mapping_start = nullptr;
const char* volatile mapping_end = nullptr;

extern "C" void on_mapped_file_shrank(int signal, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    const bool in_mapping = info->si_code > 0 && at >= mapping_start && at < mapping_end;
    if (!in_mapping) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        // A fault repeats by itself once this returns; a signal sent by a process would not.
        if (info->si_code <= 0) ::raise(signal);
        return;
    }
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, shrank_message, shrank_length);
    ::_exit(1);
}

void end_cleanly_if_file_shrinks(const std::string& source, std::string_view mapped) {
    const std::string text = "orvane-launcher-tool: " + source + " shrank while it was read\n";
    shrank_length = std::min(text.size(), sizeof shrank_message);
    std::memcpy(shrank_message, text.data(), shrank_length);
    mapping_start = mapped.data();
    mapping_end = mapped.data() + mapped.size();
    struct sigaction action {};
    action.sa_sigaction = on_mapped_file_shrank;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

int find_movies_command(const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2)
        return usage_error("find-movies needs PAGE_ADDRESS and an optional FILE");
    auto address = Url::parse(arguments[0]);
    if (!address) return usage_error("find-movies: the page address does not parse: " + address.error());

    const int fd = arguments.size() == 2 ? ::open(arguments[1].c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    const std::string source = arguments.size() == 2 ? arguments[1] : "standard input";
    PageBytes bytes;
    const bool read = fd >= 0 && bytes.read_all(fd);
    if (fd >= 0 && fd != STDIN_FILENO) ::close(fd);
    if (!read) {
        std::cerr << "orvane-launcher-tool: cannot read " << source << '\n';
        return 1;
    }
    if (bytes.mapped()) end_cleanly_if_file_shrinks(source, bytes.mapping());
    // The page reader decodes pages the same way before it looks for movies; a valid page,
    // the usual case, is searched where it was read.
    std::string decoded;
    std::string_view page = bytes.view();
    if (!bytes.mapped()) {
        // Copied out and unmapped: no fault is the file's any more.
        mapping_start = nullptr;
        mapping_end = nullptr;
    }
    if (!text::valid_utf8(page)) page = decoded = text::lossy_utf8(page);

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
