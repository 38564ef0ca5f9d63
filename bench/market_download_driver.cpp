// Runs one download against a feed root with the pacing waits off, for the download figures.
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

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

} // namespace

int main(int argc, char **argv) {
    const auto service = argc == 8 ? parse_feed_kind(argv[1]) : std::nullopt;
    if (!service) {
        std::fputs("usage: market_download_driver <json|bi5> <feed root> <data dir> <symbol> "
                   "<from> <to> <type>\n",
                   stderr);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    EngineHooks hooks{
        .sleep = [](std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); },
        .progress = {},
        .stop = [] { return false; },
        .pacing = Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
    };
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
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!summary) {
        std::fprintf(stderr, "%s\n", summary.error().c_str());
        return 1;
    }
    std::printf("candles %llu bytes %llu wall_ms %lld peak_rss_kib %ld\n",
                static_cast<unsigned long long>(summary->candle_count),
                static_cast<unsigned long long>(summary->downloaded_bytes),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                peak_rss_kib());
    return 0;
}
