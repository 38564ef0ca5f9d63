// Which days a cached series holds (the coverage index), and the mid series' two small records.
#include "market_data/coverage_index.hpp"

#include <fstream>
#include <map>

#include "market_data/records.hpp"
#include "platform/atomic_file.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t index_version = 2;

bool has_missing_day_file(const DataDir &dir, ProfileRef profile, const Series &series,
                          const CoverageSet &covered) {
    auto folder = market_series_dir(dir, profile, series);
    if (!folder)
        return true;
    SeriesDayReader files(*dir, std::move(*folder));
    for (Day day : covered) {
        if (!is_closed_saturday(series.code, day) && !files.has_day(day))
            return true;
    }
    return false;
}

std::expected<void, std::string> ensure_folder(const fs::path &folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(system_text(error));
    return {};
}

std::expected<void, std::string> convert_summary(const fs::path &summary_file, const DataDir &dir,
                                                 ProfileRef profile, const Series &series,
                                                 CoverageSet &covered) {
    auto text = read_file_text(summary_file);
    if (!text)
        return std::unexpected(text.error());
    auto summary = read_cache_summary(*text);
    if (!summary || summary->symbol != series.code ||
        summary->price_type != price_type_name(series.price_type) || summary->timeframe != "1m") {
        return {};
    }
    fs::path companion = summary_file;
    companion.replace_extension(".bin");
    std::error_code error;
    if (!fs::exists(companion, error))
        return {};
    auto candles = read_cached_candles(companion);
    if (!candles)
        return std::unexpected(candles.error());
    std::map<Day, std::vector<Candle>> by_day;
    for (const Candle &candle : *candles) {
        if (auto day = day_of_seconds(candle.timestamp))
            by_day[*day].push_back(candle);
    }
    for (const auto &[day, group] : by_day) {
        auto path = dukascopy_day_path(dir, profile, series, day);
        if (!path)
            return std::unexpected(path.error());
        if (auto ok = ensure_folder(path->parent_path()); !ok)
            return ok;
        // A day file that already exists is never overwritten by the conversion.
        if (!fs::exists(*path, error)) {
            if (auto ok = write_cached_candles(*path, group); !ok)
                return ok;
        }
        auto stored = read_cached_candles(*path);
        if (!stored)
            return std::unexpected(stored.error());
        if (stored->size() == group.size())
            covered.insert(day);
    }
    return {};
}

} // namespace

std::expected<void, std::string> replace_rebuildable_file(const fs::path &path,
                                                          std::string_view bytes) {
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file)
            return std::unexpected(std::error_code(errno, std::generic_category()).message());
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file)
            return std::unexpected("could not write " + temp.string());
    }
    std::error_code error;
    fs::rename(temp, path, error);
    if (error)
        return std::unexpected(error.message());
    return {};
}

std::expected<void, std::string> replace_file(const fs::path &path, std::string_view bytes) {
    fs::path temp = path;
    temp += ".tmp";
    return write_file_atomically(path, bytes, temp);
}

std::expected<fs::path, std::string> coverage_index_path(const DataDir &dir, ProfileRef profile,
                                                         const Series &series) {
    auto m1 = instrument_m1_dir(dir, profile, series.code);
    if (!m1)
        return m1;
    return *m1 / ("coverage_" + std::string(price_type_name(series.price_type)) + ".index.json");
}

std::expected<void, std::string> write_coverage_index(const DataDir &dir, ProfileRef profile,
                                                      const Series &series,
                                                      const CoverageSet &covered) {
    auto path = coverage_index_path(dir, profile, series);
    if (!path)
        return std::unexpected(path.error());
    if (auto ok = ensure_folder(path->parent_path()); !ok)
        return ok;
    CoverageIndex index{index_version,
                        series.code,
                        std::string(price_type_name(series.price_type)),
                        {},
                        now_rfc3339()};
    index.covered_days.reserve(covered.size());
    for (Day day : covered)
        index.covered_days.push_back(format_day(day)); // a set is ascending
    auto text = dump_pretty(coverage_index_to_json(index));
    if (!text)
        return std::unexpected(text.error());
    return replace_rebuildable_file(*path, *text);
}

std::expected<void, std::string> collect_day_file_dates(const fs::path &series_dir,
                                                        CoverageSet &covered) {
    std::error_code error;
    if (!fs::exists(series_dir, error))
        return {};
    fs::recursive_directory_iterator walk(series_dir, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path &path = walk->path();
        if (path.extension() != ".bin")
            continue;
        if (auto day = parse_day(path.stem().string()))
            covered.insert(*day);
    }
    if (error)
        return std::unexpected(system_text(error));
    return {};
}

std::expected<void, std::string> rebuild_coverage_index(const fs::path &folder, const DataDir &dir,
                                                        ProfileRef profile, const Series &series,
                                                        CoverageSet &covered) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path &path = entries->path();
        std::error_code kind_error;
        if (entries->is_directory(kind_error)) {
            if (path.filename() == "daily")
                continue; // series folders hold day files only
            if (auto ok = rebuild_coverage_index(path, dir, profile, series, covered); !ok) {
                return ok;
            }
            continue;
        }
        if (path.extension() != ".json" || path.filename().string().ends_with(".index.json")) {
            continue;
        }
        if (auto ok = convert_summary(path, dir, profile, series, covered); !ok)
            return ok;
    }
    if (error)
        return std::unexpected(system_text(error));
    return {};
}

std::expected<CoverageSet, std::string> load_coverage_index(const DataDir &dir, ProfileRef profile,
                                                            const Series &series) {
    auto path = coverage_index_path(dir, profile, series);
    if (!path)
        return std::unexpected(path.error());
    std::error_code error;
    if (fs::exists(*path, error)) {
        auto text = read_file_text(*path);
        if (!text)
            return std::unexpected(text.error());
        auto index = read_coverage_index(*text);
        if (index && index->version == index_version && index->symbol == series.code &&
            index->price_type == price_type_name(series.price_type)) {
            CoverageSet covered;
            for (const std::string &day_text : index->covered_days) {
                if (auto day = parse_day(day_text))
                    covered.insert(*day);
            }
            if (!has_missing_day_file(dir, profile, series, covered))
                return covered;
        }
    }
    auto root = profile_market_data_dir(dir, profile);
    if (!root)
        return std::unexpected(root.error());
    CoverageSet covered;
    if (fs::exists(*root, error)) {
        if (auto ok = rebuild_coverage_index(*root, dir, profile, series, covered); !ok) {
            return std::unexpected(ok.error());
        }
    }
    auto series_dir = market_series_dir(dir, profile, series);
    if (!series_dir)
        return std::unexpected(series_dir.error());
    if (auto ok = collect_day_file_dates(*series_dir, covered); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = write_coverage_index(dir, profile, series, covered); !ok) {
        return std::unexpected(ok.error());
    }
    return covered;
}

std::expected<fs::path, std::string> freshness_path(const DataDir &dir, std::string_view code) {
    auto root = dukascopy_root_dir(dir);
    if (!root)
        return root;
    return *root / (std::string(code) + "_mid.freshness.json");
}

std::expected<fs::path, std::string> pending_update_path(const DataDir &dir,
                                                         std::string_view code) {
    auto root = dukascopy_root_dir(dir);
    if (!root)
        return root;
    return *root / (std::string(code) + "_mid.pending-update.json");
}

std::set<std::string> read_freshness_record(const fs::path &path) {
    std::set<std::string> days;
    auto text = read_file_text(path);
    if (!text)
        return days;
    auto json = parse_record_json(*text);
    if (!json || !json->is_array())
        return days;
    for (const Json &item : *json) {
        if (!item.is_string())
            return {};
        days.insert(item.get<std::string>());
    }
    return days;
}

std::expected<void, std::string> write_freshness_record(const fs::path &path,
                                                        const std::set<std::string> &days) {
    Json array = Json::array();
    for (const std::string &day : days)
        array.push_back(day);
    auto text = dump_compact(array);
    if (!text)
        return std::unexpected(text.error());
    return replace_file(path, *text);
}

std::optional<Day> read_pending_update(const fs::path &path) {
    auto text = read_file_text(path);
    if (!text)
        return std::nullopt;
    auto json = parse_record_json(*text);
    if (!json || !json->is_string())
        return std::nullopt;
    return parse_day(json->get<std::string>());
}

std::expected<void, std::string> write_pending_update(const fs::path &path,
                                                      std::optional<Day> day) {
    // A JSON text or null; built by appending (GCC 12 misreads "\"" + text + "\"").
    std::string text = "null";
    if (day) {
        text = "\"";
        text += format_day(*day);
        text += '"';
    }
    return replace_file(path, text);
}

} // namespace quillmark
