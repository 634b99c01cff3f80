// A session record names a log of any content. Its tail must be the input's last lines (at
// most 2,000, carriage returns before line feeds dropped, invalid UTF-8 replaced; reading
// the file's last 4 MiB is left to the unit tests, since a file per input would slow this
// down several times), compressed into the fixed gzip form that any reader gets back; and
// decompressing arbitrary bytes must stay within its limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "reports/gzip.hpp"
#include "reports/send.hpp"

namespace {

// The tail as plainly as it can be said, to compare the real one with.
std::string expected_tail(std::string_view bytes) {
    const std::string decoded = text::lossy_utf8(bytes);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at < decoded.size(); ++at) {
        if (decoded[at] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(decoded[at]);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::string joined;
    const std::size_t first = lines.size() > 2000 ? lines.size() - 2000 : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto tail = reports::send::tail_of(bytes);
    if (!tail) std::abort();
    static constexpr std::string_view header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    if (std::string_view(*tail).substr(0, 10) != header) std::abort();
    if (reports::gzip::decompress(*tail, 1 << 24) != expected_tail(bytes)) std::abort();

    // Arbitrary bytes as gzip data: never more than the limit, whatever they claim.
    const std::size_t limit = size % 4096;
    if (reports::gzip::decompress(bytes, limit).size() > limit) std::abort();
    const auto packed = reports::gzip::compress(bytes);
    if (!packed || reports::gzip::decompress(*packed, size) != bytes) std::abort();
    return 0;
}
