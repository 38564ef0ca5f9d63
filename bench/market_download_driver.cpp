// Runs one download against a feed root with the pacing waits off, for the download figures.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/settings.hpp"
#include "market_data/download_engine.hpp"

using namespace quillmark;

namespace {

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

using Clock = std::chrono::steady_clock;

// When each fetched day was done, from the engine's progress events, in order.
class DayTimes {
public:
    void record(const DownloadProgress &progress) {
        if (progress.stage != "downloading" || progress.completed_days == 0)
            return;
        auto day = parse_day(progress.current_date);
        if (!day)
            return;
        std::lock_guard lock(m_lock);
        m_done.emplace_back(*day, Clock::now());
    }

    // Milliseconds per day over the days done within [from, to]; negative without two of them.
    [[nodiscard]] double ms_per_day(Day from, Day to) const {
        std::lock_guard lock(m_lock);
        std::optional<Clock::time_point> first;
        Clock::time_point last;
        std::size_t count = 0;
        for (const auto &[day, at] : m_done) {
            if (day < from || day > to)
                continue;
            if (!first)
                first = at;
            last = at;
            ++count;
        }
        if (count < 2)
            return -1;
        return std::chrono::duration<double, std::milli>(last - *first).count() /
               static_cast<double>(count - 1);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<Day, Clock::time_point>> m_done;
};

} // namespace

// The optional last argument is how often the bookkeeping is written, in ms (0: after every day).
int main(int argc, char **argv) {
    const auto service = argc == 8 || argc == 9 ? parse_feed_kind(argv[1]) : std::nullopt;
    const auto from = service ? parse_day(argv[5]) : std::nullopt;
    const auto to = service ? parse_day(argv[6]) : std::nullopt;
    if (!service || !from || !to) {
        std::fputs("usage: market_download_driver <json|bi5> <feed root> <data dir> <symbol> "
                   "<from> <to> <type> [bookkeeping interval ms]\n",
                   stderr);
        return 2;
    }
    DayTimes times;
    const auto started = Clock::now();
    EngineHooks hooks{
        .sleep = [](std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); },
        .progress = [&times](const DownloadProgress &progress) { times.record(progress); },
        .stop = [] { return false; },
        .pacing = Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
    };
    if (argc == 9)
        hooks.bookkeeping_interval = std::chrono::milliseconds(std::atoll(argv[8]));
    DownloadRequest request{.symbol = argv[4],
                            .from_date = argv[5],
                            .to_date = argv[6],
                            .price_type = argv[7],
                            .profile_id = std::nullopt,
                            .force_redownload = true,
                            .busy = BusyOwnership::TakeForRun,
                            .refresh_days = std::nullopt};
    MarketState market;
    auto summary = download_dukascopy_range(market, DataDir(argv[3]), FeedSource{argv[2], *service},
                                            request, hooks);
    const auto elapsed = Clock::now() - started;
    if (!summary) {
        std::fprintf(stderr, "%s\n", summary.error().message.c_str());
        return 1;
    }
    // The first and the last 365 days of the range: a run whose cost per day grows with the days
    // already done shows it here.
    const std::chrono::days year(364);
    std::printf("candles %llu bytes %llu wall_ms %lld peak_rss_kib %ld first_year_ms_per_day %.3f "
                "last_year_ms_per_day %.3f\n",
                static_cast<unsigned long long>(summary->candle_count),
                static_cast<unsigned long long>(summary->downloaded_bytes),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                peak_rss_kib(), times.ms_per_day(*from, *from + year),
                times.ms_per_day(*to - year, *to));
    return 0;
}
