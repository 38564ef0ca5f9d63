// Finding the bytes of a JSON string's contents that cannot stand as they are, eight at a time:
// shared by the pretty serialiser and the check that lets stored text travel unchanged.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmark {

// Bytes that cannot be copied into a JSON string as they are: controls, quote, backslash, and
// anything non-ASCII (copied only after its UTF-8 form has been checked).
constexpr bool needs_care(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// One flag bit per byte of `word` that needs care. Flags can be wrong only above a true flag
// (a borrow runs upwards from a flagged byte), so the lowest one is always right and any flag
// means some byte needs care.
constexpr std::uint64_t care_flags(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return control | zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\')) |
           (word & highs);
}

inline std::uint64_t load_word(const char *bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The position of the first byte at or after `from` that needs care, or text.size().
inline std::size_t next_care(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = load_word(text.data() + i);
        if constexpr (std::endian::native == std::endian::big)
            word = std::byteswap(word); // the first byte in the lowest bits, as below
        if (const std::uint64_t flags = care_flags(word))
            return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    }
    for (; i < text.size(); ++i) {
        if (needs_care(static_cast<unsigned char>(text[i])))
            return i;
    }
    return text.size();
}

} // namespace quillmark
