// liblzma behind two whole-buffer calls.
#include "platform/lzma.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <lzma.h>

namespace quillmark {
namespace {

constexpr std::size_t header_size = 13;
constexpr std::uint64_t unknown_size = UINT64_MAX;

Error damaged(std::string text) { return Error(ErrorCode::Damaged, std::move(text)); }

// liblzma's answer as an error: a stream that does not decode is damaged data, the rest a plain
// failure.
Error lzma_error_text(lzma_ret code) {
    switch (code) {
    case LZMA_MEM_ERROR:
        return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
        return "memory usage limit reached";
    case LZMA_FORMAT_ERROR:
        return damaged("not an LZMA stream");
    case LZMA_OPTIONS_ERROR:
        return damaged("unsupported LZMA options");
    case LZMA_DATA_ERROR:
        return damaged("compressed data is corrupt");
    case LZMA_BUF_ERROR:
        return damaged("compressed data is truncated");
    default:
        return "LZMA error " + std::to_string(static_cast<int>(code));
    }
}

struct StreamEnd {
    void operator()(lzma_stream *stream) const { lzma_end(stream); }
};
using StreamGuard = std::unique_ptr<lzma_stream, StreamEnd>;

std::uint64_t header_uncompressed_size(std::span<const std::byte> input) {
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) {
        size = (size << 8) | std::to_integer<std::uint64_t>(input[5 + static_cast<std::size_t>(i)]);
    }
    return size;
}

std::uint32_t header_dictionary_size(const std::array<std::uint8_t, header_size> &header) {
    std::uint32_t size = 0;
    for (int i = 4; i >= 1; --i)
        size = (size << 8) | header[static_cast<std::size_t>(i)];
    return size;
}

void set_header_dictionary_size(std::array<std::uint8_t, header_size> &header, std::uint32_t size) {
    for (std::size_t i = 1; i <= 4; ++i, size >>= 8)
        header[i] = static_cast<std::uint8_t>(size & 0xFF);
}

} // namespace

std::expected<void, Error> lzma_alone_decompress(std::span<const std::byte> input,
                                                 std::vector<std::byte> &out,
                                                 std::size_t max_output) {
    out.clear();
    if (input.size() < header_size)
        return std::unexpected(damaged("compressed data is truncated"));
    const std::uint64_t declared = header_uncompressed_size(input);
    if (declared != unknown_size && declared > max_output) {
        return std::unexpected(damaged("declared size exceeds the limit"));
    }
    // Size the output once when the header says how much is coming; otherwise grow by doubling.
    std::size_t capacity = declared != unknown_size ? static_cast<std::size_t>(declared)
                                                    : std::max<std::size_t>(input.size() * 4, 4096);
    out.resize(std::min(capacity, max_output));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_ret ret = lzma_alone_decoder(&stream, UINT64_MAX); ret != LZMA_OK) {
        return std::unexpected(lzma_error_text(ret));
    }
    StreamGuard guard(&stream);
    // liblzma allocates the whole dictionary the header declares, up to 4 GiB. No match reaches
    // further back than the output's start, so a dictionary above the output's size (declared,
    // or the cap) is cut to it: every stream decodes as before, and a hostile header costs no
    // more memory than the output may take.
    std::array<std::uint8_t, header_size> header;
    std::memcpy(header.data(), input.data(), header_size);
    const std::uint64_t dictionary_limit =
        std::max<std::uint64_t>(declared != unknown_size ? declared : max_output, 4096);
    if (header_dictionary_size(header) > dictionary_limit)
        set_header_dictionary_size(header, static_cast<std::uint32_t>(dictionary_limit));
    // The header alone yields no output, but liblzma reads nothing while it has no room to write.
    std::uint8_t no_output = 0;
    stream.next_in = header.data();
    stream.avail_in = header_size;
    stream.next_out = &no_output;
    stream.avail_out = 1;
    if (lzma_ret ret = lzma_code(&stream, LZMA_RUN); ret != LZMA_OK) {
        out.clear();
        if (ret == LZMA_STREAM_END)
            return {};
        return std::unexpected(lzma_error_text(ret));
    }
    stream.next_in = reinterpret_cast<const std::uint8_t *>(input.data()) + header_size;
    stream.avail_in = input.size() - header_size;
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= max_output)
                return std::unexpected(damaged("decompressed data is too large"));
            // Known size reached: give liblzma a byte of room so it can confirm the end.
            const std::size_t grow = declared != unknown_size ? 1 : out.size();
            out.resize(std::min(out.size() + grow, max_output));
        }
        stream.next_out = reinterpret_cast<std::uint8_t *>(out.data()) + produced;
        stream.avail_out = out.size() - produced;
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        produced = out.size() - stream.avail_out;
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK) {
            out.clear();
            return std::unexpected(lzma_error_text(ret));
        }
        if (stream.avail_out != 0 && stream.avail_in == 0) {
            out.clear();
            return std::unexpected(damaged("compressed data is truncated"));
        }
    }
    out.resize(produced);
    return {};
}

std::expected<std::vector<std::byte>, Error> lzma_alone_compress(std::span<const std::byte> input,
                                                                 LzmaSizeForm form) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6))
        return reject(ErrorCode::Failed, "unsupported LZMA preset");
    options.dict_size = 1u << 20;
    lzma_stream stream = LZMA_STREAM_INIT;
    std::vector<std::byte> out(header_size);
    if (form == LzmaSizeForm::UnknownSizeEndMarker) {
        if (lzma_ret ret = lzma_alone_encoder(&stream, &options); ret != LZMA_OK) {
            return std::unexpected(lzma_error_text(ret));
        }
        out.clear();
    } else {
        // The raw LZMA1EXT encoder without its end-marker flag writes no end marker; the header
        // that carries the size is written here.
        options.ext_flags = 0;
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_ret ret = lzma_raw_encoder(&stream, filters); ret != LZMA_OK) {
            return std::unexpected(lzma_error_text(ret));
        }
        std::uint32_t props = 0;
        lzma_filter props_filter{LZMA_FILTER_LZMA1, &options};
        if (lzma_properties_size(&props, &props_filter) != LZMA_OK || props != 5) {
            lzma_end(&stream);
            return reject(ErrorCode::Failed, "cannot encode LZMA properties");
        }
        std::uint8_t prop_bytes[5];
        if (lzma_properties_encode(&props_filter, prop_bytes) != LZMA_OK) {
            lzma_end(&stream);
            return reject(ErrorCode::Failed, "cannot encode LZMA properties");
        }
        std::memcpy(out.data(), prop_bytes, 5);
        std::uint64_t size = input.size();
        for (std::size_t i = 0; i < 8; ++i) {
            out[5 + i] = static_cast<std::byte>((size >> (8 * i)) & 0xFF);
        }
    }
    StreamGuard guard(&stream);
    stream.next_in = reinterpret_cast<const std::uint8_t *>(input.data());
    stream.avail_in = input.size();
    while (true) {
        const std::size_t used = out.size();
        out.resize(used + 65536);
        stream.next_out = reinterpret_cast<std::uint8_t *>(out.data()) + used;
        stream.avail_out = 65536;
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        out.resize(out.size() - stream.avail_out);
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK)
            return std::unexpected(lzma_error_text(ret));
    }
    return out;
}

} // namespace quillmark
