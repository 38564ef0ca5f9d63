// The per-run secret that every bridge message of the app's own pages must carry.
#include "shell/gtk/run_key.hpp"

#include <vector>

#include <sodium.h>

namespace quillmark::gtk {

std::string random_hex(std::size_t byte_count) {
    std::vector<unsigned char> bytes(byte_count);
    randombytes_buf(bytes.data(), bytes.size());
    std::string hex(2 * byte_count + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

std::expected<RunKey, std::string> RunKey::generate() {
    if (sodium_init() < 0)
        return std::unexpected(std::string("libsodium could not start"));
    constexpr std::size_t key_bytes = 32;
    return RunKey(random_hex(key_bytes));
}

bool RunKey::matches(std::string_view candidate) const {
    if (candidate.size() != m_text.size())
        return false;
    return sodium_memcmp(candidate.data(), m_text.data(), m_text.size()) == 0;
}

} // namespace quillmark::gtk
