// A backtest profile's market-data bookkeeping: its manifest and the move of older candle copies.
#include "market_data/profile_data.hpp"

#include <vector>

#include "market_data/records.hpp"
#include "platform/beneath.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

bool is_whole_day_file_size(std::uintmax_t size) {
    return size != 0 && size % day_file_record_size == 0;
}

struct ProfileDayFile {
    fs::path path;
    Day day;
};

std::expected<std::vector<fs::path>, std::string> collect_bin_files(const fs::path &folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (walk->path().extension() == ".bin")
            files.push_back(walk->path());
    }
    if (error)
        return std::unexpected(system_text(error));
    return files;
}

// Copies one profile day file into the shared cache unless a whole shared copy exists.
std::expected<void, std::string> move_into_shared(const ProfileDayFile &file,
                                                  const fs::path &shared) {
    std::error_code error;
    const std::uintmax_t source_size = fs::file_size(file.path, error);
    if (error)
        return std::unexpected(system_text(error));
    if (!is_whole_day_file_size(source_size)) {
        return std::unexpected("Profile candle cache is truncated: " + file.path.string());
    }
    const std::uintmax_t shared_size = fs::file_size(shared, error);
    if (!error && is_whole_day_file_size(shared_size))
        return {};
    error.clear();
    fs::create_directories(shared.parent_path(), error);
    if (error)
        return std::unexpected(system_text(error));
    fs::path temp = shared;
    temp.replace_extension(".bin.migrating");
    fs::copy_file(file.path, temp, fs::copy_options::overwrite_existing, error);
    if (error)
        return std::unexpected(system_text(error));
    if (fs::file_size(temp, error) != source_size || error) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected("Could not verify a migrated profile candle file.");
    }
    // rename replaces an existing target atomically, so no separate removal is needed.
    fs::rename(temp, shared, error);
    if (error)
        return std::unexpected(system_text(error));
    return {};
}

} // namespace

std::expected<void, std::string> update_profile_manifest(const DataDir &dir, ProfileRef profile,
                                                         const Series &series, Day from, Day to,
                                                         const CoverageSet &covered) {
    if (!profile)
        return {};
    auto folder = profile_market_data_dir(dir, profile);
    if (!folder)
        return std::unexpected(folder.error());
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
        return std::unexpected(system_text(error));
    const fs::path path = *folder / "profile_manifest.json";
    ProfileDataManifest manifest;
    if (fs::exists(path, error)) {
        auto text = read_file_text(path);
        if (!text)
            return std::unexpected(text.error());
        if (auto json = parse_record_json(*text)) {
            if (auto read = profile_manifest_from_json(*json))
                manifest = std::move(*read);
        }
    }
    manifest.profile_id = std::string(*profile);
    manifest.updated_at = now_rfc3339();
    ProfileMarketManifest market{
        std::string(price_type_name(series.price_type)), format_day(from), format_day(to), {}};
    for (auto day = covered.lower_bound(from); day != covered.end() && *day <= to; ++day) {
        market.downloaded_days.push_back(format_day(*day));
    }
    manifest.markets.insert_or_assign(series.code, std::move(market));
    auto text = dump_pretty(profile_manifest_to_json(manifest));
    if (!text)
        return std::unexpected(text.error());
    return replace_file(path, *text);
}

std::expected<void, std::string>
migrate_profile_candle_files(const DataDir &dir, ProfileRef profile, const Series &series) {
    if (!profile)
        return {};
    auto profile_series = market_series_dir(dir, profile, series);
    if (!profile_series)
        return std::unexpected(profile_series.error());
    std::error_code error;
    if (!fs::exists(*profile_series, error))
        return {};
    auto files = collect_bin_files(*profile_series);
    if (!files)
        return std::unexpected(files.error());
    std::vector<Day> migrated;
    for (const fs::path &path : *files) {
        auto day = parse_day(path.stem().string());
        if (!day)
            return std::unexpected("Use dates in YYYY-MM-DD format.");
        auto shared = dukascopy_day_path(dir, std::nullopt, series, *day);
        if (!shared)
            return std::unexpected(shared.error());
        if (auto ok = move_into_shared({path, *day}, *shared); !ok)
            return ok;
        migrated.push_back(*day);
    }
    auto covered = load_coverage_index(dir, std::nullopt, series);
    if (!covered)
        return std::unexpected(covered.error());
    covered->insert(migrated.begin(), migrated.end());
    if (auto ok = write_coverage_index(dir, std::nullopt, series, *covered); !ok)
        return ok;
    if (auto removed = remove_tree_beneath(*dir, *profile_series); !removed)
        return removed;
    auto profile_index = coverage_index_path(dir, profile, series);
    if (!profile_index)
        return std::unexpected(profile_index.error());
    return remove_file_beneath(*dir, *profile_index);
}

CommandResult delete_backtest_profile_data(const Args &args, CallContext &ctx) {
    auto folder = profile_folder(ctx.app.data_dir, args.text("profileId"));
    if (!folder)
        return std::unexpected(folder.error());
    if (auto removed = remove_tree_beneath(*ctx.app.data_dir, *folder); !removed)
        return std::unexpected(removed.error());
    return Json(nullptr);
}

} // namespace quillmark
