// UTC calendar days and timestamps as the market-data cache names and compares them.
#include "market_data/dates.hpp"

#include <cstdio>

namespace quillmark {
namespace {

// std::chrono::year can only name years from -32767 to 32767. day_of_seconds refuses a day outside
// them, because a year_month_day could not express it.
constexpr int min_year = -32767;
constexpr int max_year = 32767;

// Reads exactly `count` digits and fails on anything else, a sign or a space included. The indexes
// are not checked here, so the caller must know that `from + count` lies within `text`.
bool read_digits(std::string_view text, std::size_t from, std::size_t count, int &value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::optional<Day> parse_day(std::string_view text) {
    // The length is tested first, so the separator lookups and the digit reads below all stay
    // inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!read_digits(text, 0, 4, year) || !read_digits(text, 5, 2, month) ||
        !read_digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Three well-formed numbers can still name no real day. Without this test 2023-02-29 would
    // convert to 2023-03-01 instead of being refused.
    if (!date.ok())
        return std::nullopt;
    return Day(date);
}

std::string format_day(Day day) {
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::int64_t day_start_seconds(Day day) {
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * seconds_per_day;
}

std::optional<Day> day_of_seconds(std::int64_t seconds) {
    // Division rounds toward zero, so a moment before 1970 with a remainder must step back one
    // day. Second -1 gives quotient 0 and remainder -1, hence day -1 (1969-12-31), while -86400
    // divides evenly and stays at day -1.
    std::int64_t days = seconds / seconds_per_day;
    if (seconds % seconds_per_day < 0)
        --days;
    const Day first{std::chrono::year_month_day{std::chrono::year(min_year), std::chrono::January,
                                                std::chrono::day(1)}};
    const Day last{std::chrono::year_month_day{std::chrono::year(max_year), std::chrono::December,
                                               std::chrono::day(31)}};
    // The bounds are compared as plain counts before a Day is built, so an extreme input yields
    // nothing instead of a day whose year cannot be represented.
    if (days < first.time_since_epoch().count() || days > last.time_since_epoch().count()) {
        return std::nullopt;
    }
    return Day(std::chrono::days(days));
}

std::optional<Day> day_of_milliseconds(std::int64_t ms) {
    // Rounds down as day_of_seconds does: -1 ms becomes second -1, so it falls on 1969-12-31 and
    // not on 1970-01-01.
    std::int64_t seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    return day_of_seconds(seconds);
}

Day today_utc() { return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()); }

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
    const auto ns = std::chrono::floor<std::chrono::nanoseconds>(when);
    // Flooring, unlike a duration cast, keeps the time of day and the fraction non-negative for
    // moments before 1970 too.
    const auto day = std::chrono::floor<std::chrono::days>(ns);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(ns - day));
    const long long fraction = (ns - std::chrono::floor<std::chrono::seconds>(ns)).count();
    char text[64];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d", format_day(day).c_str(),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string out = text;
    if (fraction != 0) {
        // Picks the shortest group of three digits that loses nothing: 120,000,000 ns prints
        // ".120", 120,500,000 ns prints ".120500" and 1 ns prints ".000000001".
        if (fraction % 1'000'000 == 0) {
            std::snprintf(text, sizeof text, ".%03lld", fraction / 1'000'000);
        } else if (fraction % 1'000 == 0) {
            std::snprintf(text, sizeof text, ".%06lld", fraction / 1'000);
        } else {
            std::snprintf(text, sizeof text, ".%09lld", fraction);
        }
        out += text;
    }
    // "+" sorts before both "." and the digits in ASCII, so a text with fewer fraction digits
    // still comes before a later moment in the same second that has more.
    out += "+00:00";
    return out;
}

std::string now_rfc3339() { return rfc3339_utc(std::chrono::system_clock::now()); }

} // namespace quillmark
