// PNG encoding of 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/error.hpp"

namespace quillmark {

// The PNG file of a `width` x `height` image whose rows follow each other without padding; fast
// compression with adaptive filtering. The error is the encoder's text.
[[nodiscard]] std::expected<std::string, Error>
encode_png_rgba(int width, int height, std::span<const std::uint8_t> pixels);

} // namespace quillmark
