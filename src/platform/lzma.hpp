// The classic LZMA container (13-byte header, then the stream): whole input to whole output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace quillmark {

// Decompresses one classic-container stream, with a known uncompressed size (with or without an
// end marker) or an unknown one (end marker required). `out` is replaced by the result; its
// capacity is reused. The error is liblzma's reason in words. Output above `max_output` bytes is
// refused, so a hostile header or stream cannot exhaust memory.
[[nodiscard]] std::expected<void, Error>
lzma_alone_decompress(std::span<const std::byte> input, std::vector<std::byte> &out,
                      std::size_t max_output = std::size_t{64} << 20);

enum class LzmaSizeForm {
    KnownSizeNoEndMarker, // the feed's own files
    UnknownSizeEndMarker, // what Python's lzma writer produces
};

// Compresses `input` into the classic container in the given form (used by the feed fake).
[[nodiscard]] std::expected<std::vector<std::byte>, Error>
lzma_alone_compress(std::span<const std::byte> input, LzmaSizeForm form);

} // namespace quillmark
