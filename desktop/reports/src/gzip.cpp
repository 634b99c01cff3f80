/*
 * Packs and unpacks gzip data in memory through zlib. Compressing is one deflate call into a
 * buffer sized beforehand, and gives the whole result or nothing. Decompressing goes block by
 * block up to the caller's limit and keeps whatever came out before an error.
 */
#include "reports/gzip.hpp"

#include <zlib.h>

#include <limits>

namespace reports::gzip {

std::optional<std::string> compress(std::string_view data) {
    // zlib counts input in a uInt, so a larger size would be silently shortened by the cast below.
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream stream{};
    // 15 window bits plus 16 asks for the gzip wrapper instead of the zlib one.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    gz_header header{};
    header.os = 0xFF;  // time 0, no name, no comment, no extra field
    header.done = 0;
    if (deflateSetHeader(&stream, &header) != Z_OK) {
        deflateEnd(&stream);
        return std::nullopt;
    }
    std::string out;
    // The bound is asked for after the header is set, so that it can take the gzip wrapper into
    // account.
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t written = out.size() - stream.avail_out;
    deflateEnd(&stream);
    // With Z_FINISH in a single call, anything but Z_STREAM_END means the output is incomplete.
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

std::string decompress(std::string_view data, std::size_t limit) {
    std::string out;
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
    char buffer[64 * 1024];
    while (out.size() < limit) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - stream.avail_out;
        // The last block is cut to the room left: with a limit of 100,000, the second block adds
        // at most 34,464 bytes.
        out.append(buffer, std::min(produced, limit - out.size()));
        if (status != Z_OK) break;  // the end of the member, corrupt data, or input used up
        if (produced == 0 && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace reports::gzip
