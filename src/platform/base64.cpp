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

std::string symbol_error(std::string_view kind, char symbol, std::size_t offset) {
    return std::string(kind) + " " + std::to_string(static_cast<unsigned char>(symbol)) +
           ", offset " + std::to_string(offset) + ".";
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

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    std::size_t symbols = text.find('=');
    if (symbols == std::string_view::npos)
        symbols = text.size();
    for (std::size_t i = 0; i < symbols; ++i) {
        if (symbol_values[static_cast<unsigned char>(text[i])] == not_a_symbol) {
            return std::unexpected(symbol_error("Invalid symbol", text[i], i));
        }
    }
    const std::size_t padding = text.size() - symbols;
    if (symbols % 4 == 1)
        return std::unexpected(std::string("Invalid input length."));
    const std::size_t needed_padding = (4 - symbols % 4) % 4;
    if (padding != needed_padding ||
        text.substr(symbols).find_first_not_of('=') != std::string_view::npos) {
        return std::unexpected(std::string("Invalid padding"));
    }

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        bits = (bits << 6) | symbol_values[static_cast<unsigned char>(text[i])];
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<char>((bits >> bit_count) & 0xff));
        }
    }
    // Left-over bits must be zero, or two texts would decode to the same bytes.
    if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
        return std::unexpected(symbol_error("Invalid last symbol", text[symbols - 1], symbols - 1));
    }
    return out;
}

} // namespace quillmark
