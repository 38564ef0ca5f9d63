// Base64: encoding through libsodium, decoding by hand so that every refusal can say why.
#include "platform/base64.hpp"

#include <array>
#include <cstdint>

#include <sodium.h>

namespace quillmark {
namespace {

constexpr std::uint8_t not_a_symbol = 0xff;

constexpr std::array<std::uint8_t, 256> symbol_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

Error symbol_error(std::string_view kind, char symbol, std::size_t offset) {
    return Error(ErrorCode::Damaged, std::string(kind) + " " +
                                         std::to_string(static_cast<unsigned char>(symbol)) +
                                         ", offset " + std::to_string(offset) + ".");
}

} // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

void append_base64(std::string &out, std::string_view bytes) {
    const std::size_t start = out.size();
    const std::size_t length = // with the terminating NUL sodium writes
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize_and_overwrite(start + length, [&](char *text, std::size_t) {
        sodium_bin2base64(text + start, length,
                          reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        return start + length - 1;
    });
}

std::expected<std::string, Error> base64_decode(std::string_view text) {
    std::size_t symbols = text.find('=');
    if (symbols == std::string_view::npos)
        symbols = text.size();
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t whole = symbols / 4 * 4; // symbols in groups of four, three bytes each
    const std::size_t tail = symbols - whole;
    // Every group is decoded before any symbol is checked: an invalid one shows in `seen` (its
    // value has the high bit set, no symbol's has), and only then is it looked for.
    std::uint8_t seen = 0;
    std::uint32_t last = 0; // the bits of the symbols after the last whole group
    const std::size_t size = whole / 4 * 3 + (tail > 1 ? tail - 1 : 0);
    std::string out;
    out.resize_and_overwrite(size, [&](char *room, std::size_t) {
        auto *to = reinterpret_cast<unsigned char *>(room);
        for (std::size_t i = 0; i < whole; i += 4, to += 3) {
            const std::uint8_t a = symbol_values[in[i]];
            const std::uint8_t b = symbol_values[in[i + 1]];
            const std::uint8_t c = symbol_values[in[i + 2]];
            const std::uint8_t d = symbol_values[in[i + 3]];
            seen |= a | b | c | d;
            const std::uint32_t bits = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 |
                                       std::uint32_t{c} << 6 | std::uint32_t{d};
            to[0] = static_cast<unsigned char>(bits >> 16);
            to[1] = static_cast<unsigned char>(bits >> 8);
            to[2] = static_cast<unsigned char>(bits);
        }
        for (std::size_t i = whole; i < symbols; ++i) {
            seen |= symbol_values[in[i]];
            last = last << 6 | (symbol_values[in[i]] & 0x3f);
        }
        // Two symbols left carry one byte (and four spare bits), three carry two (and two).
        if (tail == 2)
            to[0] = static_cast<unsigned char>(last >> 4);
        if (tail == 3) {
            to[0] = static_cast<unsigned char>(last >> 10);
            to[1] = static_cast<unsigned char>(last >> 2);
        }
        return size;
    });
    if ((seen & 0x80) != 0) {
        for (std::size_t i = 0; i < symbols; ++i)
            if (symbol_values[in[i]] == not_a_symbol)
                return std::unexpected(symbol_error("Invalid symbol", text[i], i));
    }
    if (tail == 1)
        return reject(ErrorCode::Damaged, "Invalid input length.");
    const std::size_t needed_padding = (4 - tail) % 4;
    if (text.size() - symbols != needed_padding ||
        text.substr(symbols).find_first_not_of('=') != std::string_view::npos) {
        return reject(ErrorCode::Damaged, "Invalid padding");
    }
    // Left-over bits must be zero, or two texts would decode to the same bytes.
    const std::uint32_t spare = tail == 2 ? 0xf : tail == 3 ? 0x3 : 0;
    if ((last & spare) != 0)
        return std::unexpected(symbol_error("Invalid last symbol", text[symbols - 1], symbols - 1));
    return out;
}

} // namespace quillmark
