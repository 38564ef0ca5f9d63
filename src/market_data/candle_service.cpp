// The feed's JSON candle service: its addresses and the strict decoding of one day's answer.
//
// An answer carries a base (`timestamp` in epoch ms and the prices `open` … `close`) and one
// entry per candle in the arrays `times`, `opens`, `highs`, `lows`, `closes`, `volumes`. The
// base stands as the candle before the first: every candle, the first included, lies `times[i]`
// steps of `shift` ms after its predecessor and its prices lie `opens[i]` … `closes[i]` units of
// `multiplier` from its predecessor's. The service sends zeros for the first candle, which so
// sits at `timestamp` with the base prices. Volumes are plain amounts, not differences.
#include "market_data/candle_service.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "bridge/json.hpp"

namespace quillmark {
namespace {

// Builds the addresses for minute candles and turns an answer's bytes into candles, refusing the
// whole answer at the first fault rather than returning part of it. decode_candle_service_day
// hands the bytes to decode_answer, which checks the single values, then the arrays, then walks
// the candles with one running time and four running prices. Each candle depends on the one
// before, so none may be skipped until its differences are added. The running prices stay integers
// and become doubles only on output, so rounding errors do not build up over the day.
constexpr std::int64_t ms_per_second = 1'000;
constexpr std::int64_t ms_per_day = seconds_per_day * ms_per_second;
// Prices are kept as whole units of `multiplier`; below 2^53 every one converts exactly.
constexpr std::int64_t max_price_units = (std::int64_t{1} << 53) - 1;

// The reason alone, without day or side; decode_candle_service_day adds those when it turns this
// into an Error.
struct Refusal {
    std::string problem;
};

// Gives nothing both for a value of another JSON type and for a number that is not finite, so
// callers need one test for either.
std::optional<double> finite_number(const Json &value) {
    if (!value.is_number())
        return std::nullopt;
    const auto number = value.get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// Turns whole units of the answer's `multiplier` into prices. A multiplier that is one over a
// whole number (0.00001, 0.001, …) divides by that number, as the day files divide their integer
// prices by the instrument's scale, so both give the same bits for the same price.
class PriceUnit {
public:
    explicit PriceUnit(double multiplier) : m_multiplier(multiplier) {
        // Example: 0.00001 gives an inverse of about 100000, which rounds to 100000, so 112345
        // units become 112345 / 100000 = 1.12345. With 0.3 the inverse is 3.33, too far from 3, so
        // prices are multiplied instead. The relative tolerance absorbs the error of the inverse;
        // the test for at least 1 rules out a divisor of zero for large multipliers.
        const double inverse = 1.0 / multiplier;
        const double whole = std::round(inverse);
        m_divide = whole >= 1.0 && std::abs(inverse - whole) <= whole * 1e-9;
        m_divisor = whole;
    }
    [[nodiscard]] double price(std::int64_t units) const {
        return m_divide ? static_cast<double>(units) / m_divisor
                        : static_cast<double>(units) * m_multiplier;
    }
    // The base price as whole units, when it is one (up to rounding of its decimal text).
    [[nodiscard]] std::optional<std::int64_t> units_of(double price) const {
        // Reverses price() by the same route, so 1.12345 with divisor 100000 lands on or very near
        // 112345 and rounds to it.
        const double units = m_divide ? price * m_divisor : price / m_multiplier;
        const double whole = std::round(units);
        // The finite and range tests must pass before the cast below, because casting NaN or a
        // value too large for the integer type is undefined.
        if (!std::isfinite(units) || whole < 0 || whole > static_cast<double>(max_price_units) ||
            std::abs(units - whole) > 1e-6 * std::max(1.0, whole)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(whole);
    }

private:
    double m_multiplier;
    double m_divisor = 1;
    bool m_divide = false;
};

// The order open, high, low, close is shared by this list, delta_keys, the running prices and the
// Candle built at the end; change them together.
constexpr std::array<const char *, 4> price_keys = {"open", "high", "low", "close"};
constexpr std::array<const char *, 4> delta_keys = {"opens", "highs", "lows", "closes"};

// The pointer leads into `answer` and holds only while that document lives unchanged.
std::expected<const Json *, Refusal> member(const Json &answer, const char *key) {
    auto found = answer.find(key);
    if (found == answer.end())
        return std::unexpected(Refusal{std::string("\"") + key + "\" is missing"});
    return &*found;
}

std::expected<std::int64_t, Refusal> whole_member(const Json &answer, const char *key) {
    QUILLMARK_TRY(value, member(answer, key));
    auto number = whole_number(*value);
    if (!number)
        return std::unexpected(Refusal{std::string("\"") + key + "\" is not a whole number"});
    return *number;
}

std::expected<const Json::array_t *, Refusal> array_member(const Json &answer, const char *key) {
    QUILLMARK_TRY(value, member(answer, key));
    if (!value->is_array())
        return std::unexpected(Refusal{std::string("\"") + key + "\" is not an array"});
    return value->get_ptr<const Json::array_t *>();
}

std::expected<std::vector<Candle>, Refusal> decode_answer(std::span<const std::byte> body,
                                                          Day day) {
    // Comes before parsing, so an oversized body costs neither parse time nor memory.
    if (body.size() > max_candle_answer_bytes) {
        return std::unexpected(
            Refusal{"the answer is larger than 16 MB (" + std::to_string(body.size()) + " bytes)"});
    }
    auto parsed = parse_json_limited(
        std::string_view(reinterpret_cast<const char *>(body.data()), body.size()));
    if (!parsed)
        return std::unexpected(Refusal{"the answer is not JSON: " + parsed.error().message});
    const Json &answer = *parsed;
    if (!answer.is_object())
        return std::unexpected(Refusal{"the answer is not a JSON object"});

    auto time = whole_member(answer, "timestamp");
    if (!time)
        return std::unexpected(time.error());
    auto shift = whole_member(answer, "shift");
    if (!shift)
        return std::unexpected(shift.error());
    // With a positive shift and steps of zero or more, time can stand still but not run backwards.
    if (*shift <= 0)
        return std::unexpected(Refusal{"\"shift\" is not positive"});
    QUILLMARK_TRY(multiplier_value, member(answer, "multiplier"));
    // Zero must be refused here, since PriceUnit divides by the multiplier.
    const std::optional<double> multiplier = finite_number(*multiplier_value);
    if (!multiplier || *multiplier <= 0)
        return std::unexpected(Refusal{"\"multiplier\" is not a positive number"});
    const PriceUnit unit(*multiplier);

    // Running totals in whole units: they start at the base prices and every candle adds its
    // differences to them.
    std::array<std::int64_t, 4> prices{};
    for (std::size_t k = 0; k < price_keys.size(); ++k) {
        auto value = member(answer, price_keys[k]);
        if (!value)
            return std::unexpected(value.error());
        const std::optional<double> price = finite_number(**value);
        // A price that is no finite number and one that is no whole number of units end in the
        // same refusal.
        const std::optional<std::int64_t> units = price ? unit.units_of(*price) : std::nullopt;
        if (!units) {
            return std::unexpected(Refusal{std::string("\"") + price_keys[k] +
                                           "\" is not a whole number of price units"});
        }
        prices[k] = *units;
    }

    QUILLMARK_TRY(times, array_member(answer, "times"));
    std::array<const Json::array_t *, 4> deltas{};
    for (std::size_t k = 0; k < delta_keys.size(); ++k) {
        auto array = array_member(answer, delta_keys[k]);
        if (!array)
            return std::unexpected(array.error());
        deltas[k] = *array;
    }
    QUILLMARK_TRY(volumes, array_member(answer, "volumes"));
    const std::size_t count = times->size();
    // Equal lengths are what make the unchecked indexing by `i` in the loop below valid. Five
    // empty or longer arrays are compared with `times`; if all are empty, the result is an empty
    // list.
    for (const Json::array_t *array : deltas) {
        if (array->size() != count)
            return std::unexpected(Refusal{"its arrays differ in length"});
    }
    if (volumes->size() != count)
        return std::unexpected(Refusal{"its arrays differ in length"});

    const std::int64_t day_start = day_start_seconds(day) * ms_per_second;
    std::int64_t at = *time;
    std::vector<Candle> candles;
    candles.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto where = [i] { return " at candle " + std::to_string(i); };
        const std::optional<std::int64_t> steps = whole_number((*times)[i]);
        if (!steps || *steps < 0)
            return std::unexpected(
                Refusal{"a time step is not a whole number of zero or more" + where()});
        std::int64_t advance = 0;
        // The order matters: the product must fit before it is added, and the sum must fit before
        // it is compared with the day. With a shift of 60000, a step of 2 moves `at` by 120000 ms.
        // The day is half open, so a candle at the next midnight is refused.
        if (__builtin_mul_overflow(*steps, *shift, &advance) ||
            __builtin_add_overflow(at, advance, &at) || at < day_start ||
            at >= day_start + ms_per_day) {
            return std::unexpected(Refusal{"a candle lies outside the day" + where()});
        }
        // Candle times are kept in seconds, and the division below would silently drop leftover
        // milliseconds.
        if (at % ms_per_second != 0)
            return std::unexpected(Refusal{"a candle does not start on a whole second" + where()});
        for (std::size_t k = 0; k < deltas.size(); ++k) {
            const std::optional<std::int64_t> delta = whole_number((*deltas[k])[i]);
            if (!delta) {
                return std::unexpected(Refusal{std::string("\"") + delta_keys[k] +
                                               "\" holds a value that is not a whole number" +
                                               where()});
            }
            // Checked after every addition, so each total stays between 0 and max_price_units and
            // converts to double exactly. A total of 112345 with a difference of -5 becomes
            // 112340.
            if (__builtin_add_overflow(prices[k], *delta, &prices[k]) || prices[k] < 0 ||
                prices[k] > max_price_units) {
                return std::unexpected(Refusal{"a price runs out of range" + where()});
            }
        }
        // Checked before the zero-price test, so a bad volume refuses the answer even on a candle
        // that would be left out.
        const std::optional<double> volume = finite_number((*volumes)[i]);
        if (!volume || *volume < 0)
            return std::unexpected(Refusal{"a volume is not a number of zero or more" + where()});
        // No total is negative here, so the combined bits are zero only when all four prices are.
        // The skip comes after time and prices have advanced, because the next candle's
        // differences count from this one.
        if ((prices[0] | prices[1] | prices[2] | prices[3]) == 0)
            continue;
        // Volumes pass through single precision, as the day files store them.
        candles.push_back(Candle{at / ms_per_second, unit.price(prices[0]), unit.price(prices[1]),
                                 unit.price(prices[2]), unit.price(prices[3]),
                                 static_cast<double>(static_cast<float>(*volume))});
    }
    return candles;
}

// Adds its own leading slash, so `root` is expected without a trailing one. Both address functions
// append their ending to this result.
std::string service_path(std::string_view root, std::string_view code, std::string_view side) {
    std::string url(root);
    url += "/candles/minute/";
    url += candle_service_instrument(code);
    url += '/';
    url += side;
    return url;
}

} // namespace

std::string candle_service_instrument(std::string_view code) {
    // Too short to hold anything before a three-letter quote currency, so the code is returned as
    // it is.
    if (code.size() <= 3)
        return std::string(code);
    std::string_view base = code.substr(0, code.size() - 3);
    const std::string_view quote = code.substr(code.size() - 3);
    std::string name;
    for (std::string_view kind : {"IDX", "CMD"}) {
        // Something must stand before the kind: IDXUSD has the base IDX and becomes IDX-USD,
        // without a dot. Emptying `base` after a match keeps the second kind from matching and
        // makes the append after the loop add nothing.
        if (base.size() > kind.size() && base.ends_with(kind)) {
            name.append(base.substr(0, base.size() - kind.size())).append(".").append(kind);
            base = {};
        }
    }
    name.append(base).append("-").append(quote);
    return name;
}

std::string candle_service_day_url(std::string_view root, std::string_view code, Day day,
                                   std::string_view side) {
    const std::chrono::year_month_day date(day);
    // Three numbers of at most 11, 10 and 10 characters, three slashes and the terminator need 35
    // bytes, so the text cannot be cut short.
    char tail[48];
    std::snprintf(tail, sizeof tail, "/%d/%u/%u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return service_path(root, code, side) + tail;
}

// Differs from the finished day's address in that the day travels as a query value in
// milliseconds: one day after the epoch gives from=86400000.
std::string candle_service_current_url(std::string_view root, std::string_view code, Day day,
                                       std::string_view side) {
    return service_path(root, code, side) +
           "?from=" + std::to_string(day_start_seconds(day) * ms_per_second);
}

std::expected<std::vector<Candle>, Error>
decode_candle_service_day(std::span<const std::byte> body, Day day, std::string_view side) {
    auto candles = decode_answer(body, day);
    if (!candles) {
        return reject(ErrorCode::Damaged, "Dukascopy's candles for " + format_day(day) + " " +
                                              std::string(side) +
                                              " are unusable: " + candles.error().problem + ".");
    }
    // Moves the list into the result, which avoids copying a day of candles.
    return std::move(*candles);
}

} // namespace quillmark
