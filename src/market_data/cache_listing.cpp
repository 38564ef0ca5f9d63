// The shared candle cache as the page sees it: the listing, cached days, and deleting a series.
#include "market_data/cache_listing.hpp"

#include "market_data/download_engine.hpp"

#include <algorithm>
#include <functional>

#include "market_data/coverage_index.hpp"
#include "market_data/download_engine.hpp"
#include "market_data/market_state.hpp"
#include "platform/beneath.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

using FileVisitor = std::function<std::expected<void, Error>(const fs::path &)>;

// Visits every regular file below `folder` beneath the data folder `data` in the order the file
// system lists them; links are neither visited nor followed.
std::expected<void, Error> walk_files(const fs::path &data, const fs::path &folder,
                                      const FileVisitor &visit) {
    auto files = list_files_below(data, folder);
    if (!files)
        return std::unexpected(system_error(files.error()));
    // The first error a visitor answers ends the walk, and the remaining files are not visited.
    for (const fs::path &path : *files) {
        if (auto ok = visit(path); !ok)
            return ok;
    }
    return {};
}

// Index files also have the extension ".json", so code looking for summary files needs this test
// to tell them apart. The suffix is 11 characters long, hence a bare ".index.json" counts as an
// index too.
bool is_index_file(const fs::path &path) {
    const std::string name = path.filename().string();
    return name.size() > 10 && name.ends_with(".index.json");
}

// Changes only A to Z, independent of the locale; other bytes stay as they are.
std::string lower_ascii(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// delete_by_id takes this form apart again, so the two must change together. Code EURUSD with a
// type named "mid" gives "daily_eurusd_mid".
std::string series_id(const Series &series) {
    return "daily_" + lower_ascii(series.code) + "_" +
           std::string(price_type_name(series.price_type));
}

// A summary entry built from one coverage index, or nothing when none of its days has a file.
std::expected<std::optional<CacheSummary>, Error> summary_from_index(const DataDir &dir,
                                                                     const CoverageIndex &index) {
    // The index's own names become paths: only known instruments and price types do.
    auto type = parse_exact_price_type(index.price_type);
    if (!is_supported_instrument(index.symbol) || !type)
        return std::nullopt;
    const Series series{index.symbol, *type};
    QUILLMARK_TRY(folder, market_series_dir(dir, std::nullopt, series));
    SeriesDayReader files(*dir, folder);
    std::vector<Day> days;
    for (const std::string &text : index.covered_days) {
        auto day = parse_day(text);
        // The index alone is not enough: a day counts only if its text parses and its file is
        // there.
        if (day && files.has_day(*day))
            days.push_back(*day);
    }
    // Sorting comes first because std::unique drops only neighbouring duplicates. A day listed
    // twice would otherwise count twice in the totals, and the first and last elements would not
    // be the date range.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.empty())
        return std::nullopt;
    CacheSummary summary;
    summary.id = series_id(series);
    summary.source = "Dukascopy";
    summary.symbol = index.symbol;
    summary.price_type = index.price_type;
    summary.timeframe = "1m";
    summary.from_date = format_day(days.front());
    summary.to_date = format_day(days.back());
    summary.created_at = index.updated_at;
    for (Day day : days) {
        const std::optional<std::size_t> size = files.stored_bytes(day);
        // A day without a size adds nothing to the totals but still counts for the date range.
        if (!size)
            continue;
        summary.stored_bytes += *size;
        // The count comes from the file size, so the days in between need not be read. The integer
        // division leaves out a partial record at the end.
        summary.candle_count += *size / day_file_record_size;
    }
    // Only the first and the last day are read, for the series' first and last candle. When there
    // is just one day, both come from the same file. An empty result leaves the field unset.
    std::vector<Candle> first_day;
    QUILLMARK_TRY_VOID(files.append_day(days.front(), first_day));
    if (!first_day.empty())
        summary.first = first_day.front();
    std::vector<Candle> last_day;
    QUILLMARK_TRY_VOID(files.append_day(days.back(), last_day));
    if (!last_day.empty())
        summary.last = last_day.back();
    return summary;
}

// Removes the file `path` beneath the data folder `data` when it exists.
std::expected<void, Error> remove_if_present(const fs::path &data, const fs::path &path) {
    return remove_file_beneath(data, path);
}

// Removes the folder `path` beneath the data folder `data` with everything in it.
std::expected<void, Error> remove_tree_if_present(const fs::path &data, const fs::path &path) {
    return remove_tree_beneath(data, path);
}

using SummaryMatch = std::function<bool(const CacheSummary &)>;

// Removes every summary file below `root` that `matches`, with its ".bin" companion. Answers
// how many were removed.
std::expected<std::size_t, Error> delete_summary_files(const fs::path &data, const fs::path &root,
                                                       const SummaryMatch &matches) {
    // Matches are collected first and removed afterwards, so an error while walking or reading
    // leaves every file in place. An error during removal keeps what was already removed.
    std::size_t removed = 0;
    std::vector<fs::path> doomed;
    auto walked = walk_files(data, root, [&](const fs::path &path) -> std::expected<void, Error> {
        if (path.extension() != ".json" || is_index_file(path))
            return {};
        QUILLMARK_TRY(text, read_file_text(data, path));
        // Text that does not parse as a summary is skipped, whereas a file that cannot be read
        // ends the whole call.
        auto summary = read_cache_summary(text);
        if (summary && matches(*summary))
            doomed.push_back(path);
        return {};
    });
    if (!walked)
        return std::unexpected(walked.error());
    for (const fs::path &path : doomed) {
        QUILLMARK_TRY_VOID(remove_if_present(data, path));
        fs::path companion = path;
        companion.replace_extension(".bin");
        QUILLMARK_TRY_VOID(remove_if_present(data, companion));
        // Counts summaries, not files: a ".json" and its ".bin" together add one.
        ++removed;
    }
    return removed;
}

// Clears one series from the shared cache and then from every backtest profile. The first error
// stops it and earlier removals stay; since files already gone are no error, a repeated call can
// carry on from there.
std::expected<void, Error> delete_series(const DataDir &dir, const fs::path &root,
                                         const Series &series) {
    QUILLMARK_TRY(folder, market_series_dir(dir, std::nullopt, series));
    if (auto ok = remove_tree_if_present(*dir, folder); !ok)
        return ok;
    // The index goes after the day files. If this step fails, the index names days without files,
    // which the listing and the cached-days answer both leave out by checking for the file.
    QUILLMARK_TRY(index, coverage_index_path(dir, std::nullopt, series));
    if (auto ok = remove_if_present(*dir, index); !ok)
        return ok;
    // These two paths depend on the code alone, not on the price type. They go with the mid
    // series, so deleting another price type leaves them.
    if (series.price_type == PriceType::Mid) {
        for (auto path :
             {freshness_path(dir, series.code), pending_update_path(dir, series.code)}) {
            if (!path)
                return std::unexpected(path.error());
            if (auto ok = remove_if_present(*dir, *path); !ok)
                return ok;
        }
    }
    const std::string type(price_type_name(series.price_type));
    // The timeframe is not compared, so summaries of every timeframe for this code and price type
    // are removed.
    const SummaryMatch of_series = [&](const CacheSummary &s) {
        return s.symbol == series.code && s.price_type == type;
    };
    QUILLMARK_TRY_VOID(delete_summary_files(*dir, root, of_series));
    QUILLMARK_TRY(data, resolve_data_dir(dir));
    const fs::path backtests = data / "backtests";
    auto profiles = list_folder_beneath(data, backtests);
    if (!profiles) {
        // Without a backtests folder no profile holds copies, and the deletion is complete.
        if (profiles.error() == std::errc::no_such_file_or_directory)
            return {};
        return std::unexpected(system_error(profiles.error()));
    }
    for (const FolderEntry &profile : *profiles) {
        if (profile.kind != FolderEntry::Kind::Folder)
            continue;
        // Each profile keeps the day files in a folder per price type and the coverage index
        // beside those folders, so both are removed by type and the other types of the same code
        // stay.
        const fs::path m1 = backtests / profile.name / "market_data" / series.code / "m1";
        if (auto ok = remove_tree_if_present(data, m1 / type / "daily"); !ok)
            return ok;
        if (auto ok = remove_if_present(data, m1 / ("coverage_" + type + ".index.json")); !ok)
            return ok;
        const fs::path market_data = backtests / profile.name / "market_data";
        // The search covers the profile's whole market_data folder, so only the match on code and
        // type spares the summaries of other series.
        QUILLMARK_TRY_VOID(delete_summary_files(data, market_data, of_series));
    }
    return {};
}

// Accepts two kinds of identifier: the "daily_" form made by series_id deletes a whole series, and
// anything else is looked up as the id stored inside summary files.
std::expected<void, Error> delete_by_id(const DataDir &dir, const std::string &id) {
    if (!is_plain_identifier(id))
        return reject(ErrorCode::InvalidArgs, "Invalid market-data cache identifier.");
    QUILLMARK_TRY(root, dukascopy_root_dir(dir));
    if (id.starts_with("daily_")) {
        const std::string rest = id.substr(6);
        // Splits at the last underscore: "daily_eurusd_mid" leaves "eurusd_mid", which gives
        // "eurusd" and "mid". With no second underscore the id falls through to the summary
        // lookup, but an unknown symbol or type is an error and does not fall through.
        if (const auto split = rest.rfind('_'); split != std::string::npos) {
            QUILLMARK_TRY(code, normalize_dukascopy_symbol(rest.substr(0, split)));
            auto type = parse_exact_price_type(rest.substr(split + 1));
            if (!type)
                return reject(ErrorCode::InvalidArgs, "Invalid candle price type.");
            return delete_series(dir, root, Series{code, *type});
        }
    }
    // A summary-file identifier names the summary files that carry it as their own id, never
    // other files that merely share the name (a day file's stem is a date).
    auto removed =
        delete_summary_files(*dir, root, [&](const CacheSummary &s) { return s.id == id; });
    if (!removed)
        return std::unexpected(removed.error());
    // An id that matches nothing counts as success and leaves the indexes alone.
    if (*removed == 0)
        return {};
    // Converted days may have come from the removed files: every index is rebuilt on next use.
    return walk_files(*dir, root, [&](const fs::path &path) -> std::expected<void, Error> {
        if (!is_index_file(path))
            return {};
        return remove_if_present(*dir, path);
    });
}

} // namespace

// Summary files are read first and coverage indexes second, because an index entry replaces the
// one-minute summaries of the same symbol and price type.
std::expected<std::vector<CacheSummary>, Error> list_cached_series(const DataDir &dir) {
    QUILLMARK_TRY(root, dukascopy_root_dir(dir));
    std::vector<CacheSummary> entries;
    auto summaries =
        walk_files(*dir, root, [&](const fs::path &path) -> std::expected<void, Error> {
            if (path.extension() != ".json")
                return {};
            auto text = read_file_text(*dir, path);
            // One unreadable file fails the whole listing, while text that is not a summary is
            // passed over.
            if (!text)
                return std::unexpected(text.error());
            if (auto summary = read_cache_summary(*text))
                entries.push_back(std::move(*summary));
            return {};
        });
    if (!summaries)
        return std::unexpected(summaries.error());
    auto indexes = walk_files(*dir, root, [&](const fs::path &path) -> std::expected<void, Error> {
        if (!is_index_file(path))
            return {};
        QUILLMARK_TRY(text, read_file_text(*dir, path));
        auto index = read_coverage_index(text);
        // An index that does not parse or has another version is skipped, so a summary file of
        // that series stays in the list.
        if (!index || index->version != 2)
            return {};
        QUILLMARK_TRY(entry, summary_from_index(dir, *index));
        if (!entry)
            return {};
        // Runs only once the index has given an entry, so an index whose days have no files does
        // not hide an existing summary. Summaries of other timeframes stay.
        std::erase_if(entries, [&](const CacheSummary &s) {
            return s.symbol == index->symbol && s.price_type == index->price_type &&
                   s.timeframe == "1m";
        });
        entries.push_back(std::move(*entry));
        return {};
    });
    if (!indexes)
        return std::unexpected(indexes.error());
    // Newest first; entries with an equal created_at keep the order in which they were added.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const CacheSummary &a, const CacheSummary &b) { return a.created_at > b.created_at; });
    return entries;
}

CommandResult list_dukascopy_cache(const Args &, CallContext &ctx) {
    auto entries = list_cached_series(ctx.app.data_dir);
    if (!entries)
        return std::unexpected(entries.error());
    Json out = Json::array();
    for (const CacheSummary &entry : *entries)
        out.push_back(cache_summary_to_json(entry));
    return out;
}

// Answers the days of the mid series that need no download, in ascending order with both ends
// included. A day qualifies through the index and its file together, or as a closed Saturday.
CommandResult cached_dukascopy_days(const Args &args, CallContext &ctx) {
    auto code = normalize_dukascopy_symbol(args.text("symbol"));
    if (!code)
        return std::unexpected(code.error());
    auto from = parse_day(args.text("fromDate"));
    auto to = parse_day(args.text("toDate"));
    if (!from || !to)
        return reject(ErrorCode::InvalidArgs, "Use dates in YYYY-MM-DD format.");
    // A single day, with both dates equal, is allowed. A reversed range has to be refused here,
    // since its negative length would pass the limit below.
    if (*to < *from)
        return reject(ErrorCode::InvalidArgs, "Invalid cache date range");
    // Every closed Saturday of the range is answered: the range's length bounds the answer.
    if ((*to - *from).count() >= max_range_days)
        return reject(ErrorCode::InvalidArgs, "Choose a range of up to 10 calendar years.");
    const Series series{*code, PriceType::Mid};
    QUILLMARK_TRY(index_path, coverage_index_path(ctx.app.data_dir, std::nullopt, series));
    auto text = read_file_beneath(*ctx.app.data_dir, index_path);
    // With no index the answer is empty, even for closed Saturdays in the range. An index of
    // another version is treated the same way below.
    if (!text && text.error() == std::errc::no_such_file_or_directory)
        return Json::array();
    if (!text)
        return std::unexpected(system_error(text.error()));
    // Unlike the listing, which skips a damaged index, this command reports it as an error.
    QUILLMARK_TRY(index, read_coverage_index(*text));
    if (index.version != 2)
        return Json::array();
    CoverageSet covered;
    for (const std::string &day : index.covered_days) {
        if (auto parsed = parse_day(day))
            covered.insert(*parsed);
    }
    QUILLMARK_TRY(folder, market_series_dir(ctx.app.data_dir, std::nullopt, series));
    SeriesDayReader files(*ctx.app.data_dir, folder);
    Json out = Json::array();
    for (Day day = *from; day <= *to; day += std::chrono::days(1)) {
        // A closed Saturday counts as held without any file. For other days the index is asked
        // first, so the file check runs only for days it covers.
        const bool held =
            is_closed_saturday(*code, day) || (covered.contains(day) && files.has_day(day));
        if (held)
            out.push_back(format_day(day));
    }
    return out;
}

CommandResult delete_dukascopy_cache(const Args &args, CallContext &ctx) {
    // Taken before anything is deleted and kept in scope until the return, so the claim spans the
    // whole deletion. If it cannot be had, nothing is touched.
    const auto claim = BusyClaim::take(ctx.app.market, MarketOperation::Deletion);
    if (!claim) {
        return reject(ErrorCode::Busy,
                      "Historical market data is currently being downloaded or changed. Cancel or "
                      "wait for it to finish before deleting data.");
    }
    QUILLMARK_TRY_VOID(delete_by_id(ctx.app.data_dir, args.text("id")));
    // The page gets null whether or not the id matched anything.
    return Json(nullptr);
}

} // namespace quillmark
