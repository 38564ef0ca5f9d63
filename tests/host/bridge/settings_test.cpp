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
        EXPECT_EQ(settings.error(),
                  Error(ErrorCode::InvalidArgs, "QUILLMARK_FEED_KIND must be json or bi5"));
    }
}

// The address the HTTP client would reach decides: http only when that host is this computer
// itself, and nothing (user-info, escapes) that moves the host away from where it seems to be.
TEST(ServiceAddress, HttpOnlyWhenTheHostItselfIsLoopback) {
    struct Case {
        const char *url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://account.quillmark.app", true},
        {"https://account.quillmark.app:8443/v1?x=1", true},
        {"http://127.0.0.1:8123/v1", true},
        {"http://localhost", true},
        {"http://[::1]:9000/", true},
        {"http://localhost:1@127.0.0.2:9000", false},
        {"http://127.0.0.1@evil.example", false},
        {"http://localhost:@127.0.0.2", false},
        {"https://user:secret@account.quillmark.app", false},
        {"http://127.0.0.2:9000", false},
        {"http://localhost.evil.example", false},
        {"http://127.0.0.1.nip.io", false},
        {"http://127.0.0.1\\@evil.example", false},
        {"http://127.0.0.1%40evil.example", false},
        {"http://127.0.0.1 @evil.example", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:65536", false},
        {"http://127.0.0.1:80x", false},
        {"http://[::1", false},
        {"http://", false},
        {"https://", false},
        {"ftp://127.0.0.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_acceptable_service_url(c.url), c.accepted) << c.url;

    ::setenv("QUILLMARK_ACCOUNT_URL", "http://localhost:1@127.0.0.2:9000", 1);
    auto settings = load_settings();
    ::unsetenv("QUILLMARK_ACCOUNT_URL");
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), Error(ErrorCode::InvalidArgs, "QUILLMARK_ACCOUNT_URL must be an "
                                                              "https address or an http address "
                                                              "on loopback"));
}

} // namespace
} // namespace quillmark
