// UTC calendar days and timestamps as the market-data cache names and compares them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

using Day = std::chrono::sys_days;

inline constexpr std::int64_t seconds_per_day = 86'400;
// A day's last one-minute candle opens this many seconds after its midnight.
inline constexpr std::int64_t last_minute_offset = 86'340;

// Parses "YYYY-MM-DD" (four-digit year, two-digit month and day) into a valid calendar day.
[[nodiscard]] std::optional<Day> parse_day(std::string_view text);

// "YYYY-MM-DD".
[[nodiscard]] std::string format_day(Day day);

// 00:00 UTC of `day` in Unix seconds.
[[nodiscard]] std::int64_t day_start_seconds(Day day);

// The UTC day holding the Unix second `seconds`, or nothing outside the calendar's range.
[[nodiscard]] std::optional<Day> day_of_seconds(std::int64_t seconds);

// The UTC day holding the Unix millisecond `ms`, or nothing outside the calendar's range.
[[nodiscard]] std::optional<Day> day_of_milliseconds(std::int64_t ms);

[[nodiscard]] Day today_utc();

// RFC 3339 text of a moment in UTC, the offset written "+00:00", with as many fraction digits
// (none, 3, 6 or 9) as the moment needs. Every market-data record uses this one form, so their
// texts compare in time order.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point when);

[[nodiscard]] std::string now_rfc3339();

} // namespace quillmark
