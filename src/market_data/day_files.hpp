// Where the candle cache lies on disk, and its binary day files (48-byte little-endian records).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "market_data/candle.hpp"
#include "market_data/dates.hpp"
#include "market_data/instruments.hpp"
#include "platform/file_descriptor.hpp"

#include "platform/error.hpp"

namespace quillmark {

// The application-data folder as the host resolved it, or why it could not.
using DataDir = std::expected<std::filesystem::path, Error>;

inline constexpr std::string_view data_dir_message =
    "Could not resolve Quillmark's local data directory.";
inline constexpr std::string_view invalid_profile_message = "Invalid backtest profile identifier.";
inline constexpr std::string_view truncated_day_file_message =
    "Local Dukascopy cache is truncated: ";
inline constexpr std::size_t day_file_record_size = 48;

// One cached market series: an instrument cache form and a price type.
struct Series {
    std::string code;
    PriceType price_type = PriceType::Mid;
};

// Which tree a path is built in: the shared cache, or a backtest profile's own folder.
using ProfileRef = std::optional<std::string_view>;

// Non-empty, only ASCII letters, digits, "_" and "-": the rule for profile ids and cache ids.
[[nodiscard]] bool is_plain_identifier(std::string_view id);

[[nodiscard]] std::expected<std::filesystem::path, Error> resolve_data_dir(const DataDir &dir);

// market_data/dukascopy.
[[nodiscard]] std::expected<std::filesystem::path, Error> dukascopy_root_dir(const DataDir &dir);

// backtests/<id> (the id checked first).
[[nodiscard]] std::expected<std::filesystem::path, Error>
profile_folder(const DataDir &dir, std::string_view profile_id);

// backtests/<id>/market_data for a profile, the shared root without one.
[[nodiscard]] std::expected<std::filesystem::path, Error>
profile_market_data_dir(const DataDir &dir, ProfileRef profile);

// <root>/<code>/m1.
[[nodiscard]] std::expected<std::filesystem::path, Error>
instrument_m1_dir(const DataDir &dir, ProfileRef profile, std::string_view code);

// <root>/<code>/m1/<price type>/daily.
[[nodiscard]] std::expected<std::filesystem::path, Error>
market_series_dir(const DataDir &dir, ProfileRef profile, const Series &series);

// <series dir>/<YYYY>/<MM>/<YYYY-MM-DD>.bin.
[[nodiscard]] std::expected<std::filesystem::path, Error>
dukascopy_day_path(const DataDir &dir, ProfileRef profile, const Series &series, Day day);

// The day file's path relative to its series folder.
[[nodiscard]] std::filesystem::path day_file_relative_path(Day day);

// Replaces the day file `path` beneath the data folder `root` through its ".bin.tmp" sibling
// (flushed, renamed, folder flushed), creating its folders; a day file or folder that is a link
// out of `root` is refused. Failures carry the system's text.
[[nodiscard]] std::expected<void, Error> write_cached_candles(const std::filesystem::path &root,
                                                              const std::filesystem::path &path,
                                                              std::span<const Candle> candles);

// The candles of the day file `path` beneath `root` in file order; a size that is not a multiple
// of 48 fails with "Local Dukascopy cache is truncated: " and the path.
[[nodiscard]] std::expected<std::vector<Candle>, Error>
read_cached_candles(const std::filesystem::path &root, const std::filesystem::path &path);

// The same for a day file already open; `path` names it in messages.
[[nodiscard]] std::expected<std::vector<Candle>, Error>
read_cached_candles(const FileDescriptor &file, const std::filesystem::path &path);

// Reads the day files of one series folder, opening each month folder once, so a year's range
// costs one short lookup per day instead of a walk down the whole path.
class SeriesDayReader {
public:
    // `series_folder` lies beneath the data folder `root`; nothing is read through a link out.
    SeriesDayReader(std::filesystem::path root, std::filesystem::path series_folder);

    // Appends the day's candles to `out` in file order; false when the day is not cached. A day
    // file that cannot be read fails as read_cached_candles does.
    [[nodiscard]] std::expected<bool, Error> append_day(Day day, std::vector<Candle> &out);

    // Reads the day's candles in file order into the start of `room`; answers how many the day
    // file holds (0 when the day is not cached). When that is more than `room` holds, the answer
    // is some count above room.size() and what `room` holds is undefined. A day file that cannot
    // be read fails as read_cached_candles does.
    [[nodiscard]] std::expected<std::size_t, Error> read_day(Day day, std::span<Candle> room);

    // Whether the day has a file (whole or not); a folder that cannot be read counts as none.
    [[nodiscard]] bool has_day(Day day) { return stored_bytes(day).has_value(); }

    // The size of the day's file, or nothing when it has none (as has_day).
    [[nodiscard]] std::optional<std::size_t> stored_bytes(Day day);

private:
    // Opens the day's month folder when it is not the one open; answers the day file's name.
    [[nodiscard]] std::expected<std::string, Error> enter_month(Day day);

    // The day's file opened for reading (its path in m_day_path), or none when it has none.
    [[nodiscard]] std::expected<std::optional<FileDescriptor>, Error> open_day(Day day);

    std::filesystem::path m_root;
    std::filesystem::path m_folder;
    std::string m_month;                          // "YYYY/MM" of the month folder below
    std::optional<FileDescriptor> m_month_folder; // none when that month has no folder
    std::filesystem::path m_day_path;             // the day file open_day opened last
};

} // namespace quillmark
