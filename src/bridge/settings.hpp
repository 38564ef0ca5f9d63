// Service addresses and keys: build settings, with run-time overrides of the addresses for tests.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace quillmark {

// Which of the historical feed's services the feed address names: the JSON candle service, or
// the tree of compressed day files that mirrors still serve.
enum class FeedService { Candles, DayFiles };

struct FeedSource {
    std::string root; // the service's root address, no trailing "/"
    FeedService service = FeedService::Candles;
};

struct Settings {
    FeedSource feed;         // the historical data feed
    std::string account_url; // origin of the account service
    std::string update_url;  // origin of the update service
    std::string charts_url;  // the charting page shown in the `charts` window
    std::string update_public_key;
};

// The build's settings with QUILLMARK_FEED_URL, QUILLMARK_FEED_KIND, QUILLMARK_ACCOUNT_URL,
// QUILLMARK_UPDATE_URL and QUILLMARK_CHARTS_URL applied. An address override must be https, or
// http on a loopback address; a feed kind is "json" or "bi5". Test builds also take
// QUILLMARK_UPDATE_PUBLIC_KEY (base64 of a minisign public-key file); release builds never do.
// A value that does not fit fails with kind InvalidArgs, naming the variable.
[[nodiscard]] std::expected<Settings, Error> load_settings();

// "json" is the candle service, "bi5" the day files; anything else is nothing.
[[nodiscard]] std::optional<FeedService> parse_feed_kind(std::string_view text);

// True for "https://<host>..." and for "http://" whose host is 127.0.0.1, [::1] or localhost
// (with any port); never with user-info ("name@", "name:password@") before the host, escapes,
// spaces or backslashes, or a port outside 1-65535.
[[nodiscard]] bool is_acceptable_service_url(std::string_view url);

} // namespace quillmark
