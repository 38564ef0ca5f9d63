// Shared set-up of the market-data suites: a temporary data folder, the feed fake, test hooks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/command.hpp"
#include "bridge/settings.hpp"
#include "feed-fake/feed_fake.hpp"
#include "market_data/download_engine.hpp"
#include "market_data/market_state.hpp"
#include "support/recording_shell.hpp"

namespace quillmark::testing {

// Records every progress event and every slept slice; never sleeps.
class RecordingHooks {
public:
    EngineHooks hooks() {
        return EngineHooks{
            .sleep = [this](std::chrono::milliseconds slice) { m_slept += slice.count(); },
            .progress =
                [this](const DownloadProgress &p) {
                    std::lock_guard lock(m_lock);
                    m_events.push_back(p);
                },
            .stop = [] { return false; },
            .pacing = Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
        };
    }
    std::vector<DownloadProgress> events() {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    void clear() {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }
    long long slept_ms() const { return m_slept.load(); }

private:
    std::mutex m_lock;
    std::vector<DownloadProgress> m_events;
    std::atomic<long long> m_slept{0};
};

// One event as a shell was asked to send it; no target means every window.
using testing_support::RecordingShell;
using testing_support::SentEvent;

class MarketTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillmark-market-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        dir = root;
        use_service(FeedService::DayFiles);
        app.data_dir = root;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::expected<CacheSummary, CommandError> download(std::string symbol, std::string from,
                                                       std::string to, std::string type,
                                                       std::optional<std::string> profile = {},
                                                       bool force = false) {
        DownloadRequest request{.symbol = std::move(symbol),
                                .from_date = std::move(from),
                                .to_date = std::move(to),
                                .price_type = std::move(type),
                                .profile_id = std::move(profile),
                                .force_redownload = force,
                                .busy = BusyOwnership::TakeForRun,
                                .refresh_days = std::nullopt};
        return download_dukascopy_range(app.market, dir, feed_source, request, recorder.hooks());
    }

    // Points the engine and the commands at `service` of the fake.
    void use_service(FeedService service) {
        feed_source = FeedSource{feed.root(service), service};
        settings.feed = feed_source;
    }
    // Where the fake serves one side of a day in the service in use.
    std::string day_path(const std::string &code, Day d, const std::string &side) const {
        return fakes::service_path(feed_source.service, code, d, side);
    }

    // Runs a command body as the dispatcher would for `window`, with `args` already read.
    CommandResult call(CommandBody body, const Json &args, std::string window = "main") {
        Args read;
        for (const auto &[key, value] : args.items())
            read.set(key, value);
        CallContext ctx{app, std::move(window), {}};
        return body(read, ctx);
    }

    std::filesystem::path shared_root() const { return root / "market_data" / "dukascopy"; }

    std::filesystem::path root;
    DataDir dir;
    fakes::FeedFake feed;
    FeedSource feed_source;
    RecordingHooks recorder;
    RecordingShell shell;
    Settings settings;
    AppContext app{shell, settings, std::filesystem::path()};
};

// The same cases against the candle service and against the day files.
class FeedMarketTest : public MarketTest, public ::testing::WithParamInterface<FeedService> {
protected:
    void SetUp() override {
        MarketTest::SetUp();
        use_service(GetParam());
    }
};

inline std::string service_name(const ::testing::TestParamInfo<FeedService> &info) {
    return info.param == FeedService::Candles ? "CandleService" : "DayFiles";
}

inline const auto both_feed_services =
    ::testing::Values(FeedService::Candles, FeedService::DayFiles);

inline Day day(const char *text) { return *parse_day(text); }

} // namespace quillmark::testing
