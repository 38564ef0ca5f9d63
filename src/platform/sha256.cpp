// SHA-256 with the processor's SHA-256 instructions where it has them (several times faster on
// the megabytes of a stored document), through libsodium elsewhere.
#include "platform/sha256.hpp"

#include <algorithm>
#include <cstring>

#include <sodium.h>

#include "platform/sha256_blocks.hpp"

namespace quillmark {
namespace {

// Hashes bytes given in one piece or in many, with one of two engines: BlockStream over
// sha256_blocks, or libsodium. Each new Sha256Stream picks its engine once, and add and finish
// then go to that engine alone. The one-shot functions run a temporary stream along the same path.
// Calls to add come first and finish last, because finish mixes the padding into the running
// state.
constexpr std::size_t block_bytes = 64;
constexpr std::array<std::uint32_t, 8> initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The stream over sha256_blocks: whole blocks go straight through, the rest waits in `pending`.
struct BlockStream {
    std::array<std::uint32_t, 8> state = initial_state;
    std::array<unsigned char, block_bytes> pending{};
    // Below block_bytes whenever add returns, so finish has room for the 0x80 byte.
    std::size_t pending_size = 0;
    std::uint64_t total = 0;

    void add(const unsigned char *bytes, std::size_t size) {
        total += size;
        if (pending_size > 0) {
            // Tops up the waiting block first, to keep the bytes in order: with 10 pending and 100
            // added, 54 complete the block and the other 46 wait.
            const std::size_t part = std::min(size, block_bytes - pending_size);
            std::memcpy(pending.data() + pending_size, bytes, part);
            pending_size += part;
            bytes += part;
            size -= part;
            if (pending_size < block_bytes)
                return;
            sha256_blocks(state, pending.data(), 1);
            pending_size = 0;
        }
        if (const std::size_t whole = size / block_bytes; whole > 0) {
            sha256_blocks(state, bytes, whole);
            bytes += whole * block_bytes;
            size -= whole * block_bytes;
        }
        std::memcpy(pending.data(), bytes, size);
        pending_size = size;
    }

    Sha256Digest finish() {
        const std::uint64_t bits = total * 8;
        std::array<unsigned char, 2 * block_bytes> tail{};
        std::memcpy(tail.data(), pending.data(), pending_size);
        tail[pending_size] = 0x80;
        // Padding takes 9 bytes, the 0x80 marker and an 8-byte bit count: 55 pending bytes still
        // fit one block, 56 need two.
        const std::size_t length = pending_size + 9 <= block_bytes ? block_bytes : 2 * block_bytes;
        // The bit count is stored big-endian, filled from the last byte backwards.
        for (int i = 0; i < 8; ++i)
            tail[length - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
        sha256_blocks(state, tail.data(), length / block_bytes);
        Sha256Digest digest{};
        for (std::size_t i = 0; i < state.size(); ++i) {
            // Words leave most significant byte first: 0x6a09e667 becomes 6a 09 e6 67.
            for (int j = 0; j < 4; ++j)
                digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
        }
        return digest;
    }
};

} // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Stream stream;
    stream.add(bytes);
    return stream.finish();
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

// Holds both engines by value, so copying a State duplicates a stream midway, engine choice
// included.
struct Sha256Stream::State {
    bool own_blocks = has_sha256_instructions();
    BlockStream blocks;
    crypto_hash_sha256_state sodium;
};

Sha256Stream::Sha256Stream() : m_state(std::make_unique<State>()) {
    crypto_hash_sha256_init(&m_state->sodium);
}

// Defaulted here, where State is complete, as unique_ptr needs to delete it.
Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(const Sha256Stream &other)
    : m_state(std::make_unique<State>(*other.m_state)) {}
// The new State is built before the old one is released, so a failed allocation leaves this stream
// unchanged.
Sha256Stream &Sha256Stream::operator=(const Sha256Stream &other) {
    if (this != &other)
        m_state = std::make_unique<State>(*other.m_state);
    return *this;
}
// A moved-from stream has a null m_state: it may be destroyed or assigned to, but not fed,
// finished or copied.
Sha256Stream::Sha256Stream(Sha256Stream &&) noexcept = default;
Sha256Stream &Sha256Stream::operator=(Sha256Stream &&) noexcept = default;

void Sha256Stream::add(std::string_view bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    if (m_state->own_blocks)
        m_state->blocks.add(data, bytes.size());
    else
        crypto_hash_sha256_update(&m_state->sodium, data, bytes.size());
}

Sha256Digest Sha256Stream::finish() {
    if (m_state->own_blocks)
        return m_state->blocks.finish();
    Sha256Digest digest{};
    crypto_hash_sha256_final(&m_state->sodium, digest.data());
    return digest;
}

std::string Sha256Stream::finish_hex() { return to_hex(finish()); }

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

} // namespace quillmark
