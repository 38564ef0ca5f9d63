// Service addresses and keys: build settings, with run-time overrides of the addresses for tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmark {

struct Settings {
    std::string feed_url;    // origin of the historical data feed, no trailing "/"
    std::string account_url; // origin of the account service
    std::string update_url;  // origin of the update service
    std::string charts_url;  // the charting page shown in the `charts` window
    std::string update_public_key;
};

// The build's settings with QUILLMARK_FEED_URL, QUILLMARK_ACCOUNT_URL, QUILLMARK_UPDATE_URL and
// QUILLMARK_CHARTS_URL applied. An override must be https, or http on a loopback address.
[[nodiscard]] std::expected<Settings, std::string> load_settings();

// True for "https://..." and for "http://" on 127.0.0.1, [::1] or localhost (with any port).
[[nodiscard]] bool is_acceptable_service_url(std::string_view url);

} // namespace quillmark
