// The market-data records on disk and in replies: cache summaries, coverage indexes, manifests.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.hpp"
#include "market_data/candle.hpp"

#include "platform/error.hpp"

namespace quillmark {

struct CacheSummary {
    std::string id;
    std::string source;
    std::string symbol;
    std::string price_type;
    std::string timeframe;
    std::string from_date;
    std::string to_date;
    std::uint64_t candle_count = 0;
    std::vector<std::string> missing_days;
    std::uint64_t duplicate_count = 0;
    std::uint64_t invalid_count = 0;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t stored_bytes = 0;
    std::uint64_t duration_ms = 0;
    std::string created_at;
    std::optional<Candle> first;
    std::optional<Candle> last;
};

struct CoverageIndex {
    std::uint64_t version = 0;
    std::string symbol;
    std::string price_type;
    std::vector<std::string> covered_days;
    std::string updated_at;
};

struct ProfileMarketManifest {
    std::string price_type;
    std::string requested_from;
    std::string requested_to;
    std::vector<std::string> downloaded_days;

    bool operator==(const ProfileMarketManifest &) const = default;
};

struct ProfileDataManifest {
    std::string profile_id;
    std::string updated_at;
    std::map<std::string, ProfileMarketManifest> markets;
};

// Parses a whole file's text as one JSON value (only white space may follow) and refuses any
// object that holds a key twice. The error is the reader's reason.
[[nodiscard]] std::expected<Json, Error> parse_record_json(std::string_view text);

[[nodiscard]] Json cache_summary_to_json(const CacheSummary &summary);
[[nodiscard]] std::expected<CacheSummary, Error> cache_summary_from_json(const Json &value);

[[nodiscard]] Json coverage_index_to_json(const CoverageIndex &index);
[[nodiscard]] std::expected<CoverageIndex, Error> coverage_index_from_json(const Json &value);

[[nodiscard]] Json profile_manifest_to_json(const ProfileDataManifest &manifest);
[[nodiscard]] std::expected<ProfileDataManifest, Error>
profile_manifest_from_json(const Json &value);

// Text of the record in one step, or why it does not read.
[[nodiscard]] std::expected<CacheSummary, Error> read_cache_summary(std::string_view text);
[[nodiscard]] std::expected<CoverageIndex, Error> read_coverage_index(std::string_view text);

// The whole file `path` beneath the data folder `root` as text; failures carry the system's text
// (or the refusal of a link out of `root`).
[[nodiscard]] std::expected<std::string, Error> read_file_text(const std::filesystem::path &root,
                                                               const std::filesystem::path &path);

} // namespace quillmark
