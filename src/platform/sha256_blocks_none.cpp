// Processors without SHA-256 instructions this build knows: libsodium does all the hashing.
#include "platform/sha256_blocks.hpp"

#include <cassert>

namespace quillmark {

bool has_sha256_instructions() { return false; }

void sha256_blocks(std::array<std::uint32_t, 8> &, const unsigned char *, std::size_t) {
    assert(false && "only on a processor with SHA-256 instructions");
}

} // namespace quillmark
