// Which days a cached series holds (the coverage index), and the mid series' two small records.
#include "market_data/coverage_index.hpp"

#include <map>

#include "market_data/records.hpp"
#include "platform/beneath.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

// Tells which days a cached series holds, from a stored JSON index when that can be relied on and
// otherwise from the files on disk. load_coverage_index accepts the index if version, symbol and
// price type match and the listed days still have their files. If not, it first converts matching
// summary files and their candle files into day files, then adds the days named by the series
// folder's files, and writes a new index. The freshness and pending-update records are separate
// small JSON files whose readers treat a missing or malformed file as holding nothing.
constexpr std::uint64_t index_version = 2;

// An unresolved folder counts as missing files, which leads the caller to rebuild. An empty set
// has nothing to miss and passes.
bool has_missing_day_file(const DataDir &dir, ProfileRef profile, const Series &series,
                          const CoverageSet &covered) {
    auto folder = market_series_dir(dir, profile, series);
    if (!folder)
        return true;
    SeriesDayReader files(*dir, std::move(*folder));
    for (Day day : covered) {
        // A closed Saturday may be listed as covered without a file, so it must not condemn the
        // index.
        if (!is_closed_saturday(series.code, day) && !files.has_day(day))
            return true;
    }
    return false;
}

// Splits one summary's candle file into day files and adds the days it could confirm to `covered`.
// A summary of another series or timeframe, or one that does not parse, counts as success with
// nothing done, so the rebuild can offer it every summary it finds. Failed reads and writes are
// errors.
std::expected<void, Error> convert_summary(const fs::path &summary_file, const DataDir &dir,
                                           ProfileRef profile, const Series &series,
                                           CoverageSet &covered) {
    const fs::path &root = *dir;
    QUILLMARK_TRY(text, read_file_text(root, summary_file));
    auto summary = read_cache_summary(text);
    if (!summary || summary->symbol != series.code ||
        summary->price_type != price_type_name(series.price_type) || summary->timeframe != "1m") {
        return {};
    }
    fs::path companion = summary_file;
    companion.replace_extension(".bin");
    if (!is_file_beneath(root, companion))
        return {};
    auto candles = read_cached_candles(root, companion);
    if (!candles)
        return std::unexpected(candles.error());
    // Groups by day while keeping the file's order within each day. A candle whose timestamp
    // yields no day is left out.
    std::map<Day, std::vector<Candle>> by_day;
    for (const Candle &candle : *candles) {
        if (auto day = day_of_seconds(candle.timestamp))
            by_day[*day].push_back(candle);
    }
    for (const auto &[day, group] : by_day) {
        QUILLMARK_TRY(path, dukascopy_day_path(dir, profile, series, day));
        // A day file that already exists is never overwritten by the conversion.
        if (!is_file_beneath(root, path)) {
            if (auto ok = write_cached_candles(root, path, group); !ok)
                return ok;
        }
        // Reads back the file whether it was just written or already there, and compares candle
        // counts. If the summary has 1440 candles for a day and the existing file 1200, this step
        // does not add the day.
        QUILLMARK_TRY(stored, read_cached_candles(root, path));
        if (stored.size() == group.size())
            covered.insert(day);
    }
    return {};
}

} // namespace

// Passes the target's full name with .tmp added, so records with different names do not share that
// name.
std::expected<void, Error> replace_file(const fs::path &root, const fs::path &path,
                                        std::string_view bytes) {
    return write_file_beneath(root, path, bytes, path.filename().native() + ".tmp");
}

// One index per instrument and price type within a profile. rebuild_coverage_index recognises
// these files by the ending .index.json, so the two must change together.
std::expected<fs::path, Error> coverage_index_path(const DataDir &dir, ProfileRef profile,
                                                   const Series &series) {
    auto m1 = instrument_m1_dir(dir, profile, series.code);
    if (!m1)
        return m1;
    return *m1 / ("coverage_" + std::string(price_type_name(series.price_type)) + ".index.json");
}

std::expected<void, Error> write_coverage_index(const DataDir &dir, ProfileRef profile,
                                                const Series &series, const CoverageSet &covered) {
    QUILLMARK_TRY(path, coverage_index_path(dir, profile, series));
    // The version, symbol and price type written here are exactly what load_coverage_index
    // compares before it accepts the file.
    CoverageIndex index{index_version,
                        series.code,
                        std::string(price_type_name(series.price_type)),
                        {},
                        now_rfc3339()};
    index.covered_days.reserve(covered.size());
    for (Day day : covered)
        index.covered_days.push_back(format_day(day)); // a set is ascending
    QUILLMARK_TRY(text, dump_pretty(coverage_index_to_json(index)));
    return replace_file(*dir, path, text);
}

// Goes by file names alone and opens no file. It only adds to `covered`, so days found earlier
// stay, and a .bin file whose stem is not a day is passed over.
std::expected<void, Error> collect_day_file_dates(const fs::path &root, const fs::path &series_dir,
                                                  CoverageSet &covered) {
    auto files = list_files_below(root, series_dir);
    if (!files)
        return std::unexpected(system_error(files.error()));
    for (const fs::path &path : *files) {
        if (path.extension() != ".bin")
            continue;
        if (auto day = parse_day(path.stem().string()))
            covered.insert(*day);
    }
    return {};
}

// Searches the whole profile folder rather than one series folder and leaves it to convert_summary
// to pick what belongs to `series`. The first error ends the search.
std::expected<void, Error> rebuild_coverage_index(const fs::path &folder, const DataDir &dir,
                                                  ProfileRef profile, const Series &series,
                                                  CoverageSet &covered) {
    // Series folders hold day files only.
    auto files =
        list_files_below(*dir, folder, [](std::string_view name) { return name != "daily"; });
    if (!files)
        return std::unexpected(system_error(files.error()));
    for (const fs::path &path : *files) {
        // Index files end in .json as well and must not be taken for summaries.
        if (path.extension() != ".json" || path.filename().string().ends_with(".index.json"))
            continue;
        if (auto ok = convert_summary(path, dir, profile, series, covered); !ok)
            return ok;
    }
    return {};
}

std::expected<CoverageSet, Error> load_coverage_index(const DataDir &dir, ProfileRef profile,
                                                      const Series &series) {
    QUILLMARK_TRY(path, coverage_index_path(dir, profile, series));
    if (is_file_beneath(*dir, path)) {
        // An index that exists but cannot be read is an error, while one that reads but does not
        // parse or match leads to a rebuild.
        QUILLMARK_TRY(text, read_file_text(*dir, path));
        auto index = read_coverage_index(text);
        if (index && index->version == index_version && index->symbol == series.code &&
            index->price_type == price_type_name(series.price_type)) {
            CoverageSet covered;
            for (const std::string &day_text : index->covered_days) {
                // A day text that does not parse is dropped without rejecting the rest of the
                // index.
                if (auto day = parse_day(day_text))
                    covered.insert(*day);
            }
            // A single missing day file discards the whole index, not just that day.
            if (!has_missing_day_file(dir, profile, series, covered))
                return covered;
        }
    }
    QUILLMARK_TRY(root, profile_market_data_dir(dir, profile));
    // Starts empty, so nothing from a rejected index is carried over.
    CoverageSet covered;
    QUILLMARK_TRY_VOID(rebuild_coverage_index(root, dir, profile, series, covered));
    QUILLMARK_TRY(series_dir, market_series_dir(dir, profile, series));
    // Runs after the conversion so that it also sees the day files just created; days found by
    // both steps merge in the set.
    QUILLMARK_TRY_VOID(collect_day_file_dates(*dir, series_dir, covered));
    // A failed write fails the load, even though the days are already known.
    QUILLMARK_TRY_VOID(write_coverage_index(dir, profile, series, covered));
    return covered;
}

// Keyed by code without a profile, so all profiles under one data folder share this record; the
// same holds for pending_update_path.
std::expected<fs::path, Error> freshness_path(const DataDir &dir, std::string_view code) {
    auto root = dukascopy_root_dir(dir);
    if (!root)
        return root;
    return *root / (std::string(code) + "_mid.freshness.json");
}

std::expected<fs::path, Error> pending_update_path(const DataDir &dir, std::string_view code) {
    auto root = dukascopy_root_dir(dir);
    if (!root)
        return root;
    return *root / (std::string(code) + "_mid.pending-update.json");
}

std::set<std::string> read_freshness_record(const fs::path &root, const fs::path &path) {
    std::set<std::string> days;
    auto text = read_file_text(root, path);
    if (!text)
        return days;
    auto json = parse_record_json(*text);
    if (!json || !json->is_array())
        return days;
    for (const Json &item : *json) {
        // One item that is not text voids the whole record: ["a", 5] gives an empty set, not "a".
        if (!item.is_string())
            return {};
        days.insert(item.get<std::string>());
    }
    return days;
}

// The set makes the stored array sorted and free of duplicates; an empty set is written as an
// empty array.
std::expected<void, Error> write_freshness_record(const fs::path &root, const fs::path &path,
                                                  const std::set<std::string> &days) {
    Json array = Json::array();
    for (const std::string &day : days)
        array.push_back(day);
    QUILLMARK_TRY(text, dump_compact(array));
    return replace_file(root, path, text);
}

// A missing file, a stored null and a text that is not a day all give nothing, so callers cannot
// tell them apart.
std::optional<Day> read_pending_update(const fs::path &root, const fs::path &path) {
    auto text = read_file_text(root, path);
    if (!text)
        return std::nullopt;
    auto json = parse_record_json(*text);
    if (!json || !json->is_string())
        return std::nullopt;
    return parse_day(json->get<std::string>());
}

// Clearing the record stores null instead of removing the file, and read_pending_update reads that
// back as no day.
std::expected<void, Error> write_pending_update(const fs::path &root, const fs::path &path,
                                                std::optional<Day> day) {
    // A JSON text or null; built by appending (GCC 12 misreads "\"" + text + "\"").
    std::string text = "null";
    // The quotes are put on by hand without escaping, which relies on format_day returning plain
    // characters.
    if (day) {
        text = "\"";
        text += format_day(*day);
        text += '"';
    }
    return replace_file(root, path, text);
}

} // namespace quillmark
