// Candles written straight to JSON text: the replay reader's answer without a JSON tree.
#include "market_data/candle_json.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace quillmark {
namespace {

// Wide products of a mantissa and a power of five.
__extension__ typedef unsigned __int128 u128;

// The longest number text ("-2.2250738585072014e-308") and timestamp text (the smallest int64).
constexpr std::size_t max_number_length = 24;
constexpr std::size_t max_timestamp_length = 20;

// Digits are stored eight bytes at a time, so every writer below may store past the end of its
// text, though never more than this many bytes from the start of the number.
constexpr std::size_t max_number_room = 48;

// Digits are worked on as bytes of a word and stored with one memcpy, first digit first.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t ascii_zeros = 0x3030'3030'3030'3030;

// The eight decimal digits of `n` < 10^8 as one value per byte, the first digit in the lowest
// byte, so a little-endian store writes them in reading order. Splits 8 -> 2x4 -> 4x2 -> 8x1
// digits with multiply-shift divisions that stay inside each lane.
std::uint64_t digit_bytes(std::uint32_t n) {
    std::uint64_t lanes = (n / 10'000) | (std::uint64_t{n % 10'000} << 32);
    const std::uint64_t hundreds = ((lanes * 10'486) >> 20) & 0x0000'007F'0000'007F;
    lanes = hundreds | ((lanes - hundreds * 100) << 16);
    const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F'000F'000F'000F;
    return tens | ((lanes - tens * 10) << 8);
}

char *put_bytes(char *at, std::uint64_t bytes, std::size_t length) {
    std::memcpy(at, &bytes, sizeof bytes);
    return at + length;
}

constexpr auto two_digits = [] {
    std::array<char, 200> table{};
    for (std::size_t i = 0; i < 100; ++i) {
        table[i * 2] = static_cast<char>('0' + i / 10);
        table[i * 2 + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Up to eight characters held in the low bytes of a word, ready for one store.
struct SmallText {
    std::uint64_t text;
    std::uint32_t length;
};

// `n` < 10^8 without leading zeros. Below 100, whether it has one digit is no better guessed
// than a coin toss for volumes, so that takes no branch.
SmallText integer_text(std::uint32_t n) {
    if (n < 100) {
        std::uint16_t pair;
        std::memcpy(&pair, two_digits.data() + n * 2, 2);
        const std::uint32_t one_digit = n < 10;
        return {static_cast<std::uint64_t>(pair >> (one_digit * 8)), 2 - one_digit};
    }
    const std::uint64_t digits = digit_bytes(n);
    const auto leading_zeros = static_cast<std::uint32_t>(std::countr_zero(digits) / 8);
    return {(digits + ascii_zeros) >> (leading_zeros * 8), 8 - leading_zeros};
}

char *write_below_1e8(char *at, std::uint32_t n) {
    const SmallText text = integer_text(n);
    return put_bytes(at, text.text, text.length);
}

char *write_eight_digits(char *at, std::uint32_t n) {
    return put_bytes(at, digit_bytes(n) + ascii_zeros, 8);
}

char *write_unsigned(char *at, std::uint64_t n) {
    if (n < 100'000'000)
        return write_below_1e8(at, static_cast<std::uint32_t>(n));
    if (n < 10'000'000'000'000'000) {
        at = write_below_1e8(at, static_cast<std::uint32_t>(n / 100'000'000));
    } else {
        at = write_below_1e8(at, static_cast<std::uint32_t>(n / 10'000'000'000'000'000));
        at = write_eight_digits(at, static_cast<std::uint32_t>(n / 100'000'000 % 100'000'000));
    }
    return write_eight_digits(at, static_cast<std::uint32_t>(n % 100'000'000));
}

char *write_integer(char *at, std::int64_t value) {
    if (value < 0)
        *at++ = '-';
    // Unsigned negation keeps the smallest int64 exact.
    const auto magnitude = static_cast<std::uint64_t>(value);
    return write_unsigned(at, value < 0 ? 0 - magnitude : magnitude);
}

// Adds `n` < 100 to the eight digits held one per byte (as digit_bytes gives them), when the
// sum stays below 10^8. Turned around, the last digit is the lowest byte and carries run the
// way a binary addition carries: with 246 added to every byte, a digit that reaches 10
// carries out of its byte and leaves the right digit behind, and the bytes that did not carry
// get their 246 back.
std::uint64_t add_to_digit_bytes(std::uint64_t digits, std::uint32_t n) {
    constexpr std::uint64_t nines_to_carry = 0xF6F6'F6F6'F6F6'F6F6;
    const std::uint64_t addend = (std::uint64_t{n / 10} << 8) | (n % 10);
    std::uint64_t sum = std::byteswap(digits) + addend + nines_to_carry;
    const std::uint64_t not_carried = (sum >> 7) & 0x0101'0101'0101'0101;
    sum -= not_carried * 0xF6;
    return std::byteswap(sum);
}

// Consecutive candles are mostly a minute apart: such a timestamp's text is the previous one's
// with the step added to its last eight digits, which costs a fraction of writing them anew.
class TimestampTexts {
public:
    char *write(char *at, std::int64_t timestamp) {
        // Unsigned, so a step between any two int64 values is defined; going back is huge.
        const std::uint64_t step =
            static_cast<std::uint64_t>(timestamp) - static_cast<std::uint64_t>(m_timestamp);
        m_timestamp = timestamp;
        if (m_known && step < 100 && m_low + step < 100'000'000) {
            m_low += static_cast<std::uint32_t>(step);
            m_low_digits = add_to_digit_bytes(m_low_digits, static_cast<std::uint32_t>(step));
        } else if (timestamp >= 100'000'000 && timestamp < 10'000'000'000'000'000) {
            m_high = integer_text(static_cast<std::uint32_t>(timestamp / 100'000'000));
            m_low = static_cast<std::uint32_t>(timestamp % 100'000'000);
            m_low_digits = digit_bytes(m_low);
            m_known = true;
        } else {
            m_known = false;
            return write_integer(at, timestamp);
        }
        at = put_bytes(at, m_high.text, m_high.length);
        return put_bytes(at, m_low_digits + ascii_zeros, 8);
    }

private:
    std::int64_t m_timestamp = 0;
    bool m_known = false; // whether the parts below hold m_timestamp's text
    SmallText m_high{};   // the digits before the last eight
    std::uint32_t m_low = 0;
    std::uint64_t m_low_digits = 0;
};

// A number's text as two words stored at once: the sign, integer digits and point, then up to
// eight decimals. A length of 0 means the number has no such form.
struct ShortText {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::uint32_t head_length = 0;
    std::uint32_t length = 0;
};

// Fixed notation with at most eight decimals and six integer digits, when that text parses back
// to exactly `value`: every feed price (integer points over a power of ten) and their bid/ask
// averages.
[[gnu::always_inline]] inline ShortText short_decimal(double value) {
    constexpr double scale = 1e8;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const double magnitude = std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
    if (!(magnitude < 1e6))
        return {};
    const auto units = static_cast<std::int64_t>(magnitude * scale + 0.5);
    // Both sides round the same rational (units / 10^8) to the nearest double, so equality
    // means a correctly rounding parser reads the decimal text back as the value.
    if (static_cast<double>(units) / scale != magnitude)
        return {};
    const auto integer = static_cast<std::uint32_t>(units / 100'000'000);
    const auto fraction = static_cast<std::uint32_t>(units % 100'000'000);
    ShortText text;
    const SmallText integer_part = integer_text(integer);
    text.head = integer_part.text;
    text.head_length = integer_part.length;
    if (bits >> 63) {
        text.head = (text.head << 8) | '-';
        ++text.head_length;
    }
    if (fraction == 0) {
        text.length = text.head_length;
        return text;
    }
    text.head |= std::uint64_t{'.'} << (text.head_length * 8);
    ++text.head_length;
    // The last digits are the highest bytes: their zero bytes are the trailing zeros.
    const std::uint64_t digits = digit_bytes(fraction);
    text.tail = digits + ascii_zeros;
    text.length = text.head_length + 8 - static_cast<std::uint32_t>(std::countl_zero(digits) / 8);
    return text;
}

char *put(char *at, const ShortText &text) {
    std::memcpy(at, &text.head, sizeof text.head);
    std::memcpy(at + text.head_length, &text.tail, sizeof text.tail);
    return at + text.length;
}

template <std::uint64_t base, std::size_t count>
constexpr std::array<std::uint64_t, count> powers() {
    std::array<std::uint64_t, count> table{};
    table[0] = 1;
    for (std::size_t i = 1; i < count; ++i)
        table[i] = table[i - 1] * base;
    return table;
}

constexpr auto powers_of_5 = powers<5, 28>();
constexpr auto powers_of_10 = powers<10, 19>();

// `if_true` when `condition` holds, else `if_false`, without a branch.
std::uint64_t choose(bool condition, std::uint64_t if_true, std::uint64_t if_false) {
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(condition);
    return (if_true & mask) | (if_false & ~mask);
}

// A decimal written as 0.<digits> * 10^point, its digits without trailing zeros.
struct Decimal {
    std::uint64_t digits = 0;
    int count = 0; // of digits
    int point = 0;
};

// The shortest decimal that rounds back to `magnitude` (positive, normal, from about 1.5e-11 to
// 2^52), the one nearest the value among the shortest. Every quantity is an exact integer: the
// value, its rounding interval and their products with a power of ten fit in 128 bits in that
// range. Answers a count of 0 outside it.
Decimal shortest_decimal(double magnitude) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased_exponent = static_cast<int>(bits >> 52);
    const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
    const int binary_exponent = biased_exponent - 1023; // floor(log2(magnitude))
    // floor(binary_exponent * log10(2)), exact for this range.
    const int decimal_exponent = (binary_exponent * 78'913) >> 18;
    // Scaled by 10^scale the value has 17 or 18 integer digits, which puts at least one
    // integer inside its rounding interval.
    const int scale = 16 - decimal_exponent;
    const int shift = 2 - (binary_exponent - 52) - scale;
    if (biased_exponent == 0 || scale < 0 || scale >= static_cast<int>(powers_of_5.size()) ||
        shift < 1 || shift > 64)
        return {};

    // The value scaled by 10^scale in fixed point with 64 fraction bits (exact: the scaled
    // value is below 2^58 and has at most 64 fraction bits), and the distances to the midpoints
    // with its neighbours. The lower neighbour is nearer when the value is the first of its
    // binade.
    const std::uint64_t mantissa = fraction_bits | (std::uint64_t{1} << 52);
    const bool odd = (mantissa & 1) != 0;
    const std::uint64_t pow5 = powers_of_5[static_cast<std::size_t>(scale)];
    const int to_fixed = 64 - shift;
    const u128 value = (u128{mantissa * 4} * pow5) << to_fixed;
    const u128 to_upper = u128{pow5 * 2} << to_fixed;
    const u128 to_lower = fraction_bits == 0 && biased_exponent > 1 ? to_upper >> 1 : to_upper;
    const u128 upper = value + to_upper;
    const u128 lower = value - to_lower;
    const auto whole = static_cast<std::uint64_t>(value >> 64);
    const auto fraction = static_cast<std::uint64_t>(value);
    // A midpoint itself reads back as the value only when the value's mantissa is even.
    std::uint64_t high = static_cast<std::uint64_t>(upper >> 64);
    high -= static_cast<std::uint64_t>(static_cast<std::uint64_t>(upper) == 0 && odd);
    std::uint64_t low = static_cast<std::uint64_t>(lower >> 64);
    low += static_cast<std::uint64_t>(static_cast<std::uint64_t>(lower) != 0 || odd);

    // Digits go while a multiple of the next power of ten stays inside the interval. Mostly
    // one or two can go, as likely as not: those are decided with masks, as a branch would
    // often be guessed wrong.
    const std::uint64_t high_10 = high / 10;
    const std::uint64_t low_10 = (low + 9) / 10;
    const std::uint64_t high_100 = high / 100;
    const std::uint64_t low_100 = (low + 99) / 100;
    const bool drop_one = high_10 >= low_10;
    const bool drop_two = high_100 >= low_100;
    std::size_t dropped = std::size_t{drop_one} + std::size_t{drop_two};
    std::uint64_t digits = choose(drop_one, choose(drop_two, whole / 100, whole / 10), whole);
    high = choose(drop_one, choose(drop_two, high_100, high_10), high);
    low = choose(drop_one, choose(drop_two, low_100, low_10), low);
    if (drop_two) {
        while (high / 10 >= (low + 9) / 10) {
            high /= 10;
            low = (low + 9) / 10;
            ++dropped;
        }
        digits = whole / powers_of_10[dropped];
    }
    // Round to nearest, ties to even: twice the dropped rest (its integer digits and the
    // fraction's first bit, the fraction's other bits breaking a tie) against one unit. Then
    // step back inside the interval if that left it.
    const std::uint64_t unit = powers_of_10[dropped];
    const std::uint64_t twice_rest = (whole - digits * unit) * 2 + (fraction >> 63);
    const bool beyond_half = ((fraction << 1) | (digits & 1)) != 0;
    digits +=
        static_cast<std::uint64_t>((twice_rest > unit) | ((twice_rest == unit) & beyond_half));
    digits -= static_cast<std::uint64_t>(digits > high);
    digits += static_cast<std::uint64_t>(digits < low);

    const int whole_count = 17 + static_cast<int>(whole >= powers_of_10[17]);
    return {digits, whole_count - static_cast<int>(dropped), whole_count - scale};
}

// Fixed notation where it stays short, else the exponent form. `magnitude` is the value the
// decimal stands for: its integer part is the decimal's, so the digits are split without a
// division.
char *write_decimal(char *at, const Decimal &decimal, double magnitude) {
    const int fraction_count = decimal.count - decimal.point;
    if (decimal.point > 0 && fraction_count > 0) {
        // At most 17 digits, at least one before the point: at most 16 after it.
        const auto integer = static_cast<std::uint64_t>(magnitude);
        const std::uint64_t fraction =
            (decimal.digits - integer * powers_of_10[static_cast<std::size_t>(fraction_count)]) *
            powers_of_10[static_cast<std::size_t>(16 - fraction_count)];
        at = write_unsigned(at, integer);
        *at++ = '.';
        write_eight_digits(at, static_cast<std::uint32_t>(fraction / 100'000'000));
        write_eight_digits(at + 8, static_cast<std::uint32_t>(fraction % 100'000'000));
        return at + fraction_count;
    }
    if (decimal.point > 0)
        return write_unsigned(at, static_cast<std::uint64_t>(magnitude));
    if (decimal.point > -5) {
        std::memcpy(at, "0.000000", 8);
        return write_unsigned(at + 2 - decimal.point, decimal.digits);
    }
    // d.ddde-x: the digits are written one place on, then the first one moves before the point.
    char *end = write_unsigned(at + 1, decimal.digits);
    at[0] = at[1];
    at[1] = '.';
    at = decimal.count > 1 ? end : at + 1;
    *at++ = 'e';
    return write_integer(at, decimal.point - 1);
}

// Any number: null when not finite, else its shortest text that parses back to exactly it.
[[gnu::noinline]] char *write_number(char *at, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if ((bits & 0x7FF0'0000'0000'0000) == 0x7FF0'0000'0000'0000) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    *at = '-';
    at += bits >> 63;
    const double magnitude = std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
    if (magnitude == 0) {
        *at = '0';
        return at + 1;
    }
    const Decimal decimal = shortest_decimal(magnitude);
    if (decimal.count != 0)
        return write_decimal(at, decimal, magnitude);
    return std::to_chars(at, at + max_number_room - 1, magnitude).ptr;
}

// A price in its short form, which `text` holds unless it is empty.
char *write_price(char *at, const ShortText &text, double value) {
    return text.length != 0 ? put(at, text) : write_number(at, value);
}

// A year of one instrument's prices keeps coming back to a few thousand levels: their texts are
// kept in a table indexed by a hash of the value, so most prices are copied, not formatted.
// Prices that never repeat pay a hash and a table store each.
class PriceTexts {
public:
    PriceTexts() : m_entries(std::make_unique<Entry[]>(size)) {}

    const ShortText &text(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        Entry &entry = m_entries[(bits * 0x9E37'79B9'7F4A'7C15) >> (64 - size_bits)];
        if (entry.bits != bits) [[unlikely]] {
            entry.bits = bits;
            entry.text = short_decimal(value);
        }
        return entry.text;
    }

private:
    static constexpr int size_bits = 12;
    static constexpr std::size_t size = std::size_t{1} << size_bits;
    struct Entry {
        // A NaN's pattern, holding the empty text short_decimal answers for it.
        std::uint64_t bits = 0x7FF8'0000'0000'0000;
        ShortText text;
    };
    std::unique_ptr<Entry[]> m_entries;
};

template <std::size_t N> char *put(char *at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// The longest one candle can take: the keys and punctuation, a timestamp and five numbers.
constexpr std::size_t max_candle_length =
    std::string_view(R"({"timestamp":,"open":,"high":,"low":,"close":,"volume":},)").size() +
    max_timestamp_length + 5 * max_number_length;

} // namespace

// Text as long as it can get, and room for the last number's stores beyond it.
std::size_t max_candles_json_bytes(std::size_t count) {
    return 2 + count * max_candle_length + max_number_room;
}

void append_candles_json(std::string &out, std::span<const Candle> candles) {
    const std::size_t start = out.size();
    const std::size_t most = start + max_candles_json_bytes(candles.size());
    // resize_and_overwrite leaves the new room unfilled: only the bytes written are touched.
    out.resize_and_overwrite(most, [start, candles](char *data, std::size_t) {
        char *at = data + start;
        *at++ = '[';
        PriceTexts prices;
        TimestampTexts timestamps;
        for (const Candle &c : candles) {
            // Copies: a later lookup may take the same table entry.
            const ShortText open = prices.text(c.open);
            const ShortText high = prices.text(c.high);
            const ShortText low = prices.text(c.low);
            const ShortText close = prices.text(c.close);
            at = put(at, "{\"timestamp\":");
            at = timestamps.write(at, c.timestamp);
            at = put(at, ",\"open\":");
            at = write_price(at, open, c.open);
            at = put(at, ",\"high\":");
            at = write_price(at, high, c.high);
            at = put(at, ",\"low\":");
            at = write_price(at, low, c.low);
            at = put(at, ",\"close\":");
            at = write_price(at, close, c.close);
            at = put(at, ",\"volume\":");
            // Volumes are the feed's single-precision floats: they have no short decimal form.
            at = write_number(at, c.volume);
            at = put(at, "},");
        }
        // The last candle's comma becomes the closing bracket.
        if (!candles.empty())
            --at;
        *at++ = ']';
        return static_cast<std::size_t>(at - data);
    });
}

} // namespace quillmark
