// SHA-256 digests of byte strings.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillmark {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// A SHA-256 digest fed piece by piece. A copy goes on from where the stream stood, so a text
// that changes only past some place is hashed again from a copy taken before it.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &other);
    Sha256Stream &operator=(const Sha256Stream &other);
    Sha256Stream(Sha256Stream &&) noexcept;
    Sha256Stream &operator=(Sha256Stream &&) noexcept;

    void add(std::string_view bytes);
    // The digest of everything added; ends the stream.
    [[nodiscard]] Sha256Digest finish();
    // The same as 64 lower-case hexadecimal digits.
    [[nodiscard]] std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Lower-case hexadecimal digits of any bytes, two per byte.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

} // namespace quillmark
