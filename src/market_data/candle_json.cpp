// Candles written straight to JSON text: the replay reader's answer without a JSON tree.
#include "market_data/candle_json.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillmark {
namespace {

// Writes `value` in fixed notation with at most eight decimals when that text parses back to
// exactly `value`, which holds for every feed price (integer points over a power of ten) and
// their bid/ask averages. Answers null when the value needs more digits.
char *write_short_decimal(char *at, double value) {
    constexpr double scale = 1e8;
    constexpr double limit = 9e15 / scale; // scaled values stay exact integers below 2^53
    if (!(value > -limit && value < limit))
        return nullptr;
    const double scaled = value * scale;
    const auto units = static_cast<std::int64_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
    // Both sides round the same rational (units / 10^8) to the nearest double, so equality
    // means a correctly rounding parser reads the decimal text back as `value`.
    if (static_cast<double>(units) / scale != value)
        return nullptr;
    const std::uint64_t magnitude =
        units < 0 ? static_cast<std::uint64_t>(-units) : static_cast<std::uint64_t>(units);
    if (units < 0)
        *at++ = '-';
    at = std::to_chars(at, at + 20, magnitude / 100'000'000).ptr;
    auto fraction = static_cast<std::uint32_t>(magnitude % 100'000'000);
    if (fraction == 0)
        return at;
    // Eight fraction digits, two at a time, then the trailing zeros cut off.
    static constexpr auto pairs = [] {
        std::array<char, 200> table{};
        for (int i = 0; i < 100; ++i) {
            table[static_cast<std::size_t>(i) * 2] = static_cast<char>('0' + i / 10);
            table[static_cast<std::size_t>(i) * 2 + 1] = static_cast<char>('0' + i % 10);
        }
        return table;
    }();
    char digits[8];
    for (int pair = 3; pair >= 0; --pair) {
        std::memcpy(digits + pair * 2, pairs.data() + (fraction % 100) * 2, 2);
        fraction /= 100;
    }
    int length = 8;
    while (digits[length - 1] == '0')
        --length;
    *at++ = '.';
    std::memcpy(at, digits, static_cast<std::size_t>(length));
    at += length;
    return at;
}

// Prices repeat a lot from field to field and candle to candle (a close is often the next
// open), so the last few formatted numbers are kept and reused instead of formatted again.
class NumberCache {
public:
    char *write(char *at, double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (const Entry &entry : m_entries) {
            if (entry.length != 0 && entry.bits == bits) {
                std::memcpy(at, entry.text, entry.length);
                return at + entry.length;
            }
        }
        char *end = nullptr;
        if (!std::isfinite(value)) {
            std::memcpy(at, "null", 4);
            end = at + 4;
        } else {
            end = write_short_decimal(at, value);
            if (!end)
                end = std::to_chars(at, at + max_number_length, value).ptr;
        }
        Entry &slot = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        slot.bits = bits;
        slot.length = static_cast<std::uint8_t>(end - at);
        std::memcpy(slot.text, at, slot.length);
        return end;
    }

    static constexpr std::size_t max_number_length = 32;

private:
    struct Entry {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;
        char text[max_number_length];
    };
    std::array<Entry, 4> m_entries{};
    std::size_t m_next = 0;
};

template <std::size_t N> char *put(char *at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// The longest one candle can take: the keys and punctuation plus six numbers.
constexpr std::size_t max_candle_length = 80 + 6 * NumberCache::max_number_length;

} // namespace

std::size_t max_candles_json_bytes(std::size_t count) { return 2 + count * max_candle_length; }

void append_candles_json(std::string &out, std::span<const Candle> candles) {
    const std::size_t start = out.size();
    const std::size_t most = start + max_candles_json_bytes(candles.size());
    // resize_and_overwrite leaves the new room unfilled: only the bytes written are touched.
    out.resize_and_overwrite(most, [start, candles](char *data, std::size_t) {
        char *at = data + start;
        *at++ = '[';
        NumberCache numbers;
        bool first = true;
        for (const Candle &c : candles) {
            if (!first)
                *at++ = ',';
            first = false;
            at = put(at, "{\"timestamp\":");
            at = std::to_chars(at, at + NumberCache::max_number_length, c.timestamp).ptr;
            at = put(at, ",\"open\":");
            at = numbers.write(at, c.open);
            at = put(at, ",\"high\":");
            at = numbers.write(at, c.high);
            at = put(at, ",\"low\":");
            at = numbers.write(at, c.low);
            at = put(at, ",\"close\":");
            at = numbers.write(at, c.close);
            at = put(at, ",\"volume\":");
            at = numbers.write(at, c.volume);
            *at++ = '}';
        }
        *at++ = ']';
        return static_cast<std::size_t>(at - data);
    });
}

} // namespace quillmark
