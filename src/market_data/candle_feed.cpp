// The replay's candle feed: one-minute candles of a time range read from the shared cache.
#include "market_data/candle_feed.hpp"

#include <algorithm>
#include <cassert>
#include <deque>
#include <functional>
#include <limits>
#include <new>
#include <span>

#include "bridge/reply.hpp"
#include "market_data/candle_json.hpp"
#include "market_data/coverage_index.hpp"
#include "market_data/download_engine.hpp"
#include "market_data/market_state.hpp"
#include "market_data/profile_data.hpp"
#include "platform/beneath.hpp"
#include "platform/huge_pages.hpp"
#include "platform/kept_room.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

std::int64_t saturating_ms(std::int64_t seconds) {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms)) {
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    }
    return ms;
}

std::expected<void, Error> keep_bookkeeping_current(MarketState &market, const DataDir &dir,
                                                    ProfileRef profile, const Series &series,
                                                    Day from, Day to) {
    // The coverage index is only read for the profile's manifest: a read for no profile has
    // nothing to bring up to date.
    if (!profile)
        return {};
    std::lock_guard lock(market.bookkeeping);
    // Checked under the lock: a download that starts now waits for the lock before it writes.
    if (market.busy.load() != 0)
        return {};
    if (auto ok = migrate_profile_candle_files(dir, profile, series); !ok)
        return ok;
    QUILLMARK_TRY(covered, load_coverage_index(dir, std::nullopt, series));
    return update_profile_manifest(dir, profile, series, from, to, covered);
}

bool timestamp_before(const Candle &a, const Candle &b) { return a.timestamp < b.timestamp; }

// The candle buffer of the last range the reader answered, for the next range read.
KeptRoom<std::vector<Candle>> &candle_room() {
    static KeptRoom<std::vector<Candle>> room;
    return room;
}

// The candles laid over a bytes reply's bytes, which the reply keeps aligned for them.
std::span<Candle> candles_in(std::span<std::byte> bytes) {
    assert(reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(Candle) == 0);
    return {std::launder(reinterpret_cast<Candle *>(bytes.data())), bytes.size() / sizeof(Candle)};
}

// One day of a range read: where its candles go in the room and what its file gave.
struct DayRead {
    Day day;
    std::size_t room = 0;  // the candles its file held when sized, so the room it is given
    std::size_t at = 0;    // where that room starts
    std::size_t held = 0;  // the candles the file held when read: more than `room` if it grew
    bool ascending = true; // whether they were stored in strictly ascending order
    std::optional<Error> error = {}; // why the file could not be read
};

// Reads `day` into `room` and sorts its candles when they were not stored in order.
void read_day_into(SeriesDayReader &reader, DayRead &day, std::span<Candle> room) {
    auto held = reader.read_day(day.day, room);
    day.held = held.value_or(0);
    day.ascending = true;
    day.error = held ? std::nullopt : std::optional(std::move(held.error()));
    if (!held)
        return;
    if (day.held > room.size())
        return;
    const auto candles = room.first(day.held);
    if (std::ranges::adjacent_find(candles, [](const Candle &a, const Candle &b) {
            return !timestamp_before(a, b);
        }) != candles.end()) {
        day.ascending = false;
        std::ranges::stable_sort(candles, timestamp_before);
    }
}

// A range's days are read a share at a time on the helpers and the calling thread at once: each
// day costs a few system calls, which on one thread take longer than copying its candles.
constexpr std::size_t least_days_per_share = 32;
constexpr std::size_t most_shares = 4;

// The range's days in consecutive shares, each with a reader of its own, which sizes its days and
// then reads them: a month folder it could not open (a link out of the data folder) stays unread.
class DayShares {
public:
    DayShares(std::span<DayRead> days, const fs::path &root, const fs::path &folder)
        : m_days(days) {
        const std::size_t shares =
            std::clamp<std::size_t>(days.size() / least_days_per_share, 1, most_shares);
        for (std::size_t k = 0; k < shares; ++k)
            m_readers.emplace_back(root, folder);
    }

    // Runs `work` over every share, one on the calling thread and the others on helpers (or on
    // the calling thread when none is free), and returns once every share is done.
    void run(TaskRunner &helpers,
             const std::function<void(SeriesDayReader &, std::span<DayRead>)> &work) {
        std::deque<SideTask> others;
        for (std::size_t k = 1; k < m_readers.size(); ++k)
            others.emplace_back(helpers, [&, k] { work(m_readers[k], share(k)); });
        work(m_readers[0], share(0));
        for (SideTask &other : others)
            other.wait();
    }

private:
    [[nodiscard]] std::span<DayRead> share(std::size_t k) const {
        const std::size_t first = m_days.size() * k / m_readers.size();
        return m_days.subspan(first, m_days.size() * (k + 1) / m_readers.size() - first);
    }

    std::span<DayRead> m_days;
    std::deque<SeriesDayReader> m_readers;
};

} // namespace

std::expected<std::size_t, Error> read_m1_candles_into(MarketState &market, const DataDir &dir,
                                                       const CandleRangeRequest &request,
                                                       TaskRunner &helpers,
                                                       const CandleRoomFor &room_for) {
    if (request.to_ms < request.from_ms) {
        return reject(ErrorCode::InvalidArgs, "Replay end time must be after its start time.");
    }
    QUILLMARK_TRY(code, normalize_dukascopy_symbol(request.symbol));
    QUILLMARK_TRY(type, parse_price_type(request.price_type));
    auto from = day_of_milliseconds(request.from_ms);
    if (!from)
        return reject(ErrorCode::InvalidArgs, "Invalid replay start time.");
    auto to = day_of_milliseconds(request.to_ms);
    if (!to)
        return reject(ErrorCode::InvalidArgs, "Invalid replay end time.");
    if ((*to - *from).count() >= max_range_days)
        return reject(ErrorCode::InvalidArgs, "Choose a replay range of up to 10 calendar years.");
    const Series series{code, type};
    const ProfileRef profile =
        request.profile_id ? ProfileRef(*request.profile_id) : ProfileRef(std::nullopt);
    QUILLMARK_TRY_VOID(keep_bookkeeping_current(market, dir, profile, series, *from, *to));
    auto folder = market_series_dir(dir, std::nullopt, series);
    if (!folder)
        return std::unexpected(folder.error());
    // The readers skip a month folder they cannot open; a series folder that leads out of the data
    // folder refuses the read.
    if (auto inside = refuse_links_out(*dir, *folder); !inside)
        return std::unexpected(system_error(inside.error()));

    // Room for what the day files hold, sized from the disk, never from the requested range. A
    // file that grows between the sizing and the reading (a download replacing it) no longer
    // fits: the room is then sized again.
    std::vector<DayRead> days;
    for (Day day = *from; day <= *to; day += std::chrono::days(1))
        days.push_back({day});
    std::span<Candle> room;
    std::size_t filled = 0;
    // Day files are usually stored in order with one candle a minute; only when they are not do
    // the candles need sorting and repeated timestamps dropping.
    bool strictly_ascending = true;
    for (int sizing = 0;; ++sizing) {
        if (sizing == 3)
            return reject(ErrorCode::Busy,
                          "The cached candles kept changing while they were read.");
        DayShares shares(days, *dir, *folder);
        shares.run(helpers, [](SeriesDayReader &reader, std::span<DayRead> share) {
            for (DayRead &day : share)
                day.room = reader.stored_bytes(day.day).value_or(0) / sizeof(Candle);
        });
        std::size_t stored = 0;
        for (DayRead &day : days) {
            day.at = stored;
            stored += day.room;
        }
        room = room_for(stored);
        shares.run(helpers, [&](SeriesDayReader &reader, std::span<DayRead> share) {
            for (DayRead &day : share)
                read_day_into(reader, day, room.subspan(day.at, day.room));
        });
        // The first day in order that failed or grew decides, as if the days were read one by
        // one.
        const auto spoilt = std::ranges::find_if(
            days, [](const DayRead &day) { return day.error || day.held > day.room; });
        if (spoilt != days.end() && spoilt->error)
            return std::unexpected(std::move(*spoilt->error));
        if (spoilt != days.end())
            continue;
        // A file that shrank since it was sized leaves a gap, which the later days close.
        filled = 0;
        strictly_ascending = true;
        for (const DayRead &day : days) {
            if (day.held == 0)
                continue;
            if (day.at != filled)
                std::ranges::copy(room.subspan(day.at, day.held), room.begin() + filled);
            if (!day.ascending || (filled > 0 && !timestamp_before(room[filled - 1], room[filled])))
                strictly_ascending = false;
            filled += day.held;
        }
        break;
    }
    auto candles = room.first(filled);
    // A stable sort keeps file order among equal timestamps, so the last of each run is the
    // candle stored last: that one wins.
    if (!strictly_ascending && !std::ranges::is_sorted(candles, timestamp_before))
        std::ranges::stable_sort(candles, timestamp_before);
    // Sorted, so the range's ends are found by search; milliseconds grow with the timestamp.
    const auto first = std::ranges::partition_point(
        candles, [&](const Candle &c) { return saturating_ms(c.timestamp) < request.from_ms; });
    const auto past = std::partition_point(first, candles.end(), [&](const Candle &c) {
        return saturating_ms(c.timestamp) <= request.to_ms;
    });
    // The range's candles move to the room's start (only when the first day begins earlier).
    auto kept = past;
    if (first != candles.begin())
        kept = std::ranges::copy(first, past, candles.begin()).out;
    if (!strictly_ascending) {
        // Walked from the back, the first of each run of one timestamp is the one stored last.
        const auto unique = std::unique(
            std::reverse_iterator(kept), std::reverse_iterator(candles.begin()),
            [](const Candle &a, const Candle &b) { return a.timestamp == b.timestamp; });
        if (unique.base() != candles.begin())
            kept = std::ranges::copy(unique.base(), kept, candles.begin()).out;
    }
    return static_cast<std::size_t>(kept - candles.begin());
}

std::expected<std::vector<Candle>, Error> read_m1_candles(MarketState &market, const DataDir &dir,
                                                          const CandleRangeRequest &request,
                                                          TaskRunner &helpers) {
    std::vector<Candle> candles;
    auto count = read_m1_candles_into(market, dir, request, helpers, [&](std::size_t stored) {
        candles = candle_room().take(stored);
        if (candles.capacity() < stored) {
            candles.reserve(stored);
            advise_huge_pages(candles.data(), candles.capacity() * sizeof(Candle));
        }
        candles.resize(stored);
        return std::span(candles);
    });
    if (!count)
        return std::unexpected(count.error());
    candles.resize(*count);
    return candles;
}

CandleRangeRequest candle_range_request(const Args &args) {
    return {args.text("symbol"), args.text("priceType"), args.integer("fromMs"),
            args.integer("toMs"), args.optional_text("profileId")};
}

CommandResult read_dukascopy_m1(const Args &args, CallContext &ctx) {
    auto candles = read_m1_candles(ctx.app.market, ctx.app.data_dir, candle_range_request(args),
                                   ctx.app.helpers);
    if (!candles)
        return std::unexpected(candles.error());
    // A year of candles is hundreds of thousands of objects: written straight to the reply text.
    RawJsonReply reply(max_candles_json_bytes(candles->size()));
    append_candles_json(reply.text(), *candles);
    candle_room().keep(std::move(*candles));
    return std::move(reply).finish();
}

CommandResult read_dukascopy_m1_bytes(const Args &args, CallContext &ctx) {
    // The day files' own records, read straight into the reply, as they lie in memory.
    std::optional<RawBytesReply> reply;
    auto count = read_m1_candles_into(ctx.app.market, ctx.app.data_dir, candle_range_request(args),
                                      ctx.app.helpers, [&](std::size_t stored) {
                                          reply.emplace(stored * sizeof(Candle));
                                          return candles_in(reply->bytes());
                                      });
    if (!count)
        return std::unexpected(count.error());
    reply->keep_first(*count * sizeof(Candle));
    return std::move(*reply).finish();
}

} // namespace quillmark
