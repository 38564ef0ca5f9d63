// Secret tokens for the bridges: random hex texts and their constant-time comparison.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quillmark {

// `bytes` random bytes from libsodium, as lower-case hex (twice as many characters). Fails only
// when libsodium cannot be initialised.
[[nodiscard]] std::expected<std::string, std::string> random_token_hex(std::size_t bytes = 32);

// Compares a presented token with the expected one without leaking, through timing, how many
// leading characters match. Texts of different lengths are unequal.
[[nodiscard]] bool tokens_equal(std::string_view presented, std::string_view expected);

} // namespace quillmark
