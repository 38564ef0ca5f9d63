// SHA-256 through libsodium.
#include "platform/sha256.hpp"

#include <sodium.h>

namespace quillmark {

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                       bytes.size());
    return digest;
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

struct Sha256Stream::State {
    crypto_hash_sha256_state sodium;
};

Sha256Stream::Sha256Stream() : m_state(std::make_unique<State>()) {
    crypto_hash_sha256_init(&m_state->sodium);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
    crypto_hash_sha256_update(&m_state->sodium,
                              reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

std::string Sha256Stream::finish_hex() {
    Sha256Digest digest{};
    crypto_hash_sha256_final(&m_state->sodium, digest.data());
    return to_hex(digest);
}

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
