// Path scrubbing runs on crash texts and logs of any content. The first input byte picks
// where the home text ends; the rest is the text. Scrubbing only ever removes, so the
// result is never longer than its input, and valid UTF-8 in gives valid UTF-8 out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "reports/cut_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = std::min<std::size_t>(data[0] % 32, rest.size());
    const std::string home = text::lossy_utf8(rest.substr(0, split));
    const std::string text = text::lossy_utf8(rest.substr(split));

    const std::string cut = reports::cut_paths_with_home(text, home);
    if (cut.size() > text.size() || !text::valid_utf8(cut)) std::abort();
    const std::string no_home = reports::cut_paths_with_home(text, std::nullopt);
    if (no_home.size() > text.size() || !text::valid_utf8(no_home)) std::abort();

    if (!home.empty()) {
        const std::string replaced = reports::replace_ignoring_case(text, home);
        if (replaced.size() > text.size() || !text::valid_utf8(replaced)) std::abort();
    }
    return 0;
}
