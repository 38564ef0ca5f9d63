// SHA-256's block function in the processor's own instructions, where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmark {

// Whether this processor has SHA-256 instructions that sha256_blocks uses.
[[nodiscard]] bool has_sha256_instructions();

// Runs `blocks` 64-byte blocks from `data` through the eight words of `state`. Only when
// has_sha256_instructions().
void sha256_blocks(std::array<std::uint32_t, 8> &state, const unsigned char *data,
                   std::size_t blocks);

} // namespace quillmark
