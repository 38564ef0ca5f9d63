// Lookup in the embedded web bundle and the gzip inflater the backends use for clients that
// cannot take gzip.
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include <zlib.h>

namespace quillmark {

const Asset *find_asset(std::string_view path) {
    if (path.starts_with('/'))
        path.remove_prefix(1);
    auto table = embedded_assets();
    auto found = std::ranges::lower_bound(table, path, {}, &Asset::path);
    if (found == table.end() || found->path != path)
        return nullptr;
    return &*found;
}

std::string gunzip(std::span<const std::byte> gzip) {
    if (gzip.size() > UINT_MAX)
        return {};
    z_stream stream{};
    // 16 + MAX_WBITS: expect a gzip header and trailer, not a raw zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<std::byte *>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    std::string out;
    std::array<char, 64 * 1024> chunk{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};
    return out;
}

} // namespace quillmark
