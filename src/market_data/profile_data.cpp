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

// Copies one profile day file into the shared cache unless a whole shared copy exists; both lie
// beneath the data folder `root`.
std::expected<void, Error> move_into_shared(const fs::path &root, const fs::path &file,
                                            const fs::path &shared) {
    auto bytes = read_file_beneath(root, file);
    if (!bytes)
        return std::unexpected(system_error(bytes.error()));
    if (!is_whole_day_file_size(bytes->size()))
        return reject(ErrorCode::Damaged, "Profile candle cache is truncated: " + file.string());
    if (auto stored = stat_beneath(root, shared);
        stored && S_ISREG(stored->st_mode) &&
        is_whole_day_file_size(static_cast<std::uintmax_t>(stored->st_size)))
        return {};
    return write_file_beneath(root, shared, *bytes, shared.filename().native() + ".tmp");
}

} // namespace

std::expected<void, Error> update_profile_manifest(const DataDir &dir, ProfileRef profile,
                                                   const Series &series, Day from, Day to,
                                                   const CoverageSet &covered) {
    if (!profile)
        return {};
    QUILLMARK_TRY(folder, profile_market_data_dir(dir, profile));
    const fs::path path = folder / "profile_manifest.json";
    ProfileDataManifest manifest;
    if (is_file_beneath(*dir, path)) {
        auto text = read_file_text(*dir, path);
        if (!text)
            return std::unexpected(text.error());
        if (auto json = parse_record_json(*text)) {
            if (auto read = profile_manifest_from_json(*json))
                manifest = std::move(*read);
        }
    }
    ProfileMarketManifest market{
        std::string(price_type_name(series.price_type)), format_day(from), format_day(to), {}};
    for (auto day = covered.lower_bound(from); day != covered.end() && *day <= to; ++day) {
        market.downloaded_days.push_back(format_day(*day));
    }
    // Every chart load of a backtest reads again what the last one read: a manifest that would say
    // the same is left as it is, without a write and a flush to disk per load.
    if (const auto stored = manifest.markets.find(series.code); manifest.profile_id == *profile &&
                                                                stored != manifest.markets.end() &&
                                                                stored->second == market)
        return {};
    manifest.profile_id = std::string(*profile);
    manifest.updated_at = now_rfc3339();
    manifest.markets.insert_or_assign(series.code, std::move(market));
    QUILLMARK_TRY(text, dump_pretty(profile_manifest_to_json(manifest)));
    return replace_file(*dir, path, text);
}

std::expected<void, Error> migrate_profile_candle_files(const DataDir &dir, ProfileRef profile,
                                                        const Series &series) {
    if (!profile)
        return {};
    QUILLMARK_TRY(profile_series, market_series_dir(dir, profile, series));
    auto files = list_files_below(*dir, profile_series);
    if (!files)
        return std::unexpected(system_error(files.error()));
    std::vector<Day> migrated;
    for (const fs::path &path : *files) {
        if (path.extension() != ".bin")
            continue;
        auto day = parse_day(path.stem().string());
        if (!day)
            return reject(ErrorCode::InvalidArgs, "Use dates in YYYY-MM-DD format.");
        QUILLMARK_TRY(shared, dukascopy_day_path(dir, std::nullopt, series, *day));
        if (auto ok = move_into_shared(*dir, path, shared); !ok)
            return ok;
        migrated.push_back(*day);
    }
    QUILLMARK_TRY(covered, load_coverage_index(dir, std::nullopt, series));
    covered.insert(migrated.begin(), migrated.end());
    if (auto ok = write_coverage_index(dir, std::nullopt, series, covered); !ok)
        return ok;
    if (auto removed = remove_tree_beneath(*dir, profile_series); !removed)
        return removed;
    QUILLMARK_TRY(profile_index, coverage_index_path(dir, profile, series));
    return remove_file_beneath(*dir, profile_index);
}

CommandResult delete_backtest_profile_data(const Args &args, CallContext &ctx) {
    auto folder = profile_folder(ctx.app.data_dir, args.text("profileId"));
    if (!folder)
        return std::unexpected(folder.error());
    QUILLMARK_TRY_VOID(remove_tree_beneath(*ctx.app.data_dir, *folder));
    return Json(nullptr);
}

} // namespace quillmark
