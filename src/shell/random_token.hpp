// Secret tokens for the bridges: random hex texts and their constant-time comparison.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace quillmark {

// `bytes` random bytes from libsodium, as lower-case hex (twice as many characters). Fails only
// when libsodium cannot be initialised (kind Io: the system gave no random bytes).
[[nodiscard]] std::expected<std::string, Error> random_token_hex(std::size_t bytes = 32);

// Compares a presented token with the expected one without leaking, through timing, how many
// leading characters match. Texts of different lengths are unequal.
[[nodiscard]] bool tokens_equal(std::string_view presented, std::string_view expected);

} // namespace quillmark
