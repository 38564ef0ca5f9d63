// Secret tokens for the bridges: random hex texts and their constant-time comparison.
#include "shell/random_token.hpp"

#include <vector>

#include <sodium.h>

namespace quillmark {

std::expected<std::string, Error> random_token_hex(std::size_t bytes) {
    if (sodium_init() < 0)
        return reject(ErrorCode::Io, "libsodium could not be initialised");
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back(); // the terminating NUL written by sodium_bin2hex
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

bool tokens_equal(std::string_view presented, std::string_view expected) {
    if (presented.size() != expected.size() || expected.empty())
        return false;
    return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

} // namespace quillmark
