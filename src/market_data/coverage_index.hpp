// Which days a cached series holds (the coverage index), and the mid series' two small records.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "market_data/day_files.hpp"

#include "platform/error.hpp"

namespace quillmark {

using CoverageSet = std::set<Day>;

// <root>/<code>/m1/coverage_<price type>.index.json.
[[nodiscard]] std::expected<std::filesystem::path, Error>
coverage_index_path(const DataDir &dir, ProfileRef profile, const Series &series);

// Writes the index (version 2, days ascending, now as updatedAt) through replace_file, creating
// its folder first. A run rewrites it in batches, at most once a second; an index that a crash
// leaves behind is still checked against the day files and rebuilt from them on its next load.
[[nodiscard]] std::expected<void, Error> write_coverage_index(const DataDir &dir,
                                                              ProfileRef profile,
                                                              const Series &series,
                                                              const CoverageSet &covered);

// The index's days when it matches the series and every listed day (closed Saturdays aside)
// still has its day file; otherwise the set rebuilt from the day files (and older summary
// files), which is then written.
[[nodiscard]] std::expected<CoverageSet, Error>
load_coverage_index(const DataDir &dir, ProfileRef profile, const Series &series);

// Converts older summary files of the series below `folder` into day files, adding the days
// that are now whole to `covered`.
[[nodiscard]] std::expected<void, Error>
rebuild_coverage_index(const std::filesystem::path &folder, const DataDir &dir, ProfileRef profile,
                       const Series &series, CoverageSet &covered);

// Adds the date of every "<YYYY-MM-DD>.bin" below `series_dir` beneath the data folder `root`
// (when it exists).
[[nodiscard]] std::expected<void, Error>
collect_day_file_dates(const std::filesystem::path &root, const std::filesystem::path &series_dir,
                       CoverageSet &covered);

// <shared root>/<code>_mid.freshness.json and <code>_mid.pending-update.json.
[[nodiscard]] std::expected<std::filesystem::path, Error> freshness_path(const DataDir &dir,
                                                                         std::string_view code);
[[nodiscard]] std::expected<std::filesystem::path, Error>
pending_update_path(const DataDir &dir, std::string_view code);

// The mid series' records, beneath the data folder `root`. A missing, unreadable or malformed
// record reads as empty.
[[nodiscard]] std::set<std::string> read_freshness_record(const std::filesystem::path &root,
                                                          const std::filesystem::path &path);
[[nodiscard]] std::expected<void, Error> write_freshness_record(const std::filesystem::path &root,
                                                                const std::filesystem::path &path,
                                                                const std::set<std::string> &days);

// A missing, unreadable or malformed record (or an impossible date) reads as no day.
[[nodiscard]] std::optional<Day> read_pending_update(const std::filesystem::path &root,
                                                     const std::filesystem::path &path);
[[nodiscard]] std::expected<void, Error> write_pending_update(const std::filesystem::path &root,
                                                              const std::filesystem::path &path,
                                                              std::optional<Day> day);

// Writes `bytes` over `path` beneath the data folder `root` through write_file_atomically with
// "<name>.tmp" beside it, creating its folder; a link out of `root` is refused.
[[nodiscard]] std::expected<void, Error> replace_file(const std::filesystem::path &root,
                                                      const std::filesystem::path &path,
                                                      std::string_view bytes);

} // namespace quillmark
