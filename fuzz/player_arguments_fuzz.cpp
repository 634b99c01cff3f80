// A page's movie address, its flashvars and its companions are outside input, and they
// become the player's command line. Lines of the input: the movie's query, its
// flashvars, a companion's path, and the companion's given name (empty for none). Every
// argument must be one the player receives whole and reads as meant: no NUL, valid
// UTF-8, each "-P" argument splitting back into a parameter of the movie, in order, and
// each companion named.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "launcher/play/player_command.hpp"

namespace {

std::vector<std::string_view> fields(std::string_view input) {
    std::vector<std::string_view> out;
    while (out.size() < 3) {
        const auto end = input.find('\n');
        if (end == std::string_view::npos) break;
        out.push_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    out.push_back(input);
    while (out.size() < 4) out.emplace_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto part = fields(std::string_view(reinterpret_cast<const char*>(data), size));
    auto url = Url::parse("https://g.example/m.swf?" + std::string(part[0]));
    auto companion_url = Url::parse("https://g.example/" + std::string(part[2]));
    if (!url || !companion_url) return 0;
    const EmbeddedMovie movie{std::move(url).value(), std::string(part[1]), std::nullopt};
    std::optional<std::string> given;
    // The finder hands over names as UTF-8 text.
    if (!part[3].empty()) given = text::lossy_utf8(part[3]);
    const EmbeddedMovie companion{std::move(companion_url).value(), std::nullopt, given};

    const auto args = player_command::arguments(movie, {companion}, true, std::nullopt, std::nullopt, {"--no-gui"});
    if (args.size() < 7 || args[0] != movie.url.href() || args[5] != "--companion-beside" || args.back() != "--no-gui")
        std::abort();
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos || !text::valid_utf8(arg)) std::abort();
    }
    if (args[3] != "--companion=" + companion.url.href()) std::abort();
    constexpr std::string_view name_lead = "--companion-name=";
    if (args[4].compare(0, name_lead.size(), name_lead) != 0 || args[4].size() == name_lead.size()) std::abort();
    if (given && given->find('\0') == std::string::npos && args[4] != std::string(name_lead) + *given) std::abort();

    // Walks the movie's parameters beside the "-P" arguments, skipping those that cannot
    // be handed on, without copying either side: inputs of thousands of parameters are common.
    const auto parameters = movie.parameters();
    auto expected = parameters.begin();
    const auto skip_unusable = [&] {
        while (expected != parameters.end() &&
               (expected->first.find('\0') != std::string::npos || expected->second.find('\0') != std::string::npos ||
                expected->first.find('=') != std::string::npos))
            ++expected;
    };
    skip_unusable();
    for (std::size_t i = 6; i + 1 < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.substr(0, 2) != "-P") std::abort();
        const auto equals = arg.find('=');
        if (equals == std::string_view::npos || expected == parameters.end()) std::abort();
        if (arg.substr(2, equals - 2) != expected->first || arg.substr(equals + 1) != expected->second) std::abort();
        ++expected;
        skip_unusable();
    }
    if (expected != parameters.end()) std::abort();
    return 0;
}
