// Parses arbitrary bytes as a URL (alone and against a few bases), and checks that the
// serialization of every URL that parses reads back as itself. Also runs the
// form-urlencoded parser and every accessor, for the sanitizers' sake.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/url.hpp"

namespace {

void check(const Result<Url>& url, std::string_view input) {
    if (!url) return;
    const std::string& href = url->href();
    auto again = Url::parse(href);
    if (!again || again->href() != href) {
        std::fprintf(stderr, "input:   %.*s\nhref:    %s\nreparse: %s\n", int(input.size()), input.data(), href.c_str(),
                     again ? again->href().c_str() : ("failed: " + again.error()).c_str());
        std::abort();
    }
    // The views must lie inside the serialization and agree with the API getters.
    if (url->pathname() != url->path() || url->search().size() > href.size() || url->hash().size() > href.size())
        std::abort();
    (void)url->origin().serialize();
    (void)url->host_and_port();
    (void)url->port_text();
    (void)url->username();
    (void)url->password();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Result<Url> bases[] = {
        Url::parse("https://user:pw@example.com:8080/dir/page?q#f"),
        Url::parse("file:///C:/dir/file"),
        Url::parse("sc://host/a/b"),
        Url::parse("data:text/plain,opaque"),
    };
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check(Url::parse(input), input);
    for (const auto& base : bases) check(Url::parse(input, base.value()), input);
    (void)form_urlencoded_parse(input);
    return 0;
}
