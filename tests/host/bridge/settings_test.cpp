// The feed setting: the build's candle service unless the environment names another service.
#include "bridge/settings.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

// Sets or clears the feed variables for one test and clears them afterwards.
class FeedSettingTest : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv("QUILLMARK_FEED_URL");
        ::unsetenv("QUILLMARK_FEED_KIND");
    }
};

TEST_F(FeedSettingTest, TheBuildPointsAtTheCandleService) {
    ::unsetenv("QUILLMARK_FEED_URL");
    ::unsetenv("QUILLMARK_FEED_KIND");
    auto settings = load_settings();
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->feed.service, FeedService::Candles);
    EXPECT_FALSE(settings->feed.root.ends_with('/'));
}

TEST_F(FeedSettingTest, TheEnvironmentChoosesTheServiceAndItsRoot) {
    struct Case {
        const char *kind;
        FeedService service;
    };
    for (const Case &c : {Case{"bi5", FeedService::DayFiles}, Case{"json", FeedService::Candles}}) {
        ::setenv("QUILLMARK_FEED_URL", "http://127.0.0.1:8123/v1/", 1);
        ::setenv("QUILLMARK_FEED_KIND", c.kind, 1);
        auto settings = load_settings();
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->feed.root, "http://127.0.0.1:8123/v1");
        EXPECT_EQ(settings->feed.service, c.service) << c.kind;
    }
}

TEST_F(FeedSettingTest, AnUnknownKindIsRefused) {
    for (const char *kind : {"JSON", "bi5 ", "xml"}) {
        ::setenv("QUILLMARK_FEED_KIND", kind, 1);
        auto settings = load_settings();
        ASSERT_FALSE(settings) << kind;
        EXPECT_EQ(settings.error(), "QUILLMARK_FEED_KIND must be json or bi5");
    }
}

} // namespace
} // namespace quillmark
