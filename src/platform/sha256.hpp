// SHA-256 digests of byte strings.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmark {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal digits of any bytes, two per byte.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

} // namespace quillmark
