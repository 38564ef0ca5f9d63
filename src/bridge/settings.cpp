// Service addresses and keys: build settings, with run-time overrides of the addresses for tests.
#include "bridge/settings.hpp"

#include <cstdlib>

#include "build_settings.hpp"

namespace quillmark {
namespace {

std::string without_trailing_slash(std::string url) {
    while (url.ends_with('/'))
        url.pop_back();
    return url;
}

enum class UrlForm { Origin, FullAddress };

struct Override {
    const char *variable;
    std::string &(*target)(Settings &);
    UrlForm form;
};

std::expected<void, std::string> apply_override(const Override &item, Settings &settings) {
    const char *variable = item.variable;
    std::string &target = item.target(settings);
    const char *value = std::getenv(variable);
    if (!value || !*value)
        return {};
    if (!is_acceptable_service_url(value)) {
        return std::unexpected(std::string(variable) +
                               " must be an https address or an http address on loopback");
    }
    target = item.form == UrlForm::FullAddress ? std::string(value) : without_trailing_slash(value);
    return {};
}

} // namespace

bool is_acceptable_service_url(std::string_view url) {
    if (url.starts_with("https://"))
        return url.size() > 8;
    if (!url.starts_with("http://"))
        return false;
    std::string_view rest = url.substr(7);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host = rest;
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::optional<FeedService> parse_feed_kind(std::string_view text) {
    if (text == "json")
        return FeedService::Candles;
    if (text == "bi5")
        return FeedService::DayFiles;
    return std::nullopt;
}

std::expected<Settings, std::string> load_settings() {
    std::optional<FeedService> service = parse_feed_kind(build::feed_kind);
    if (const char *kind = std::getenv("QUILLMARK_FEED_KIND"); kind && *kind) {
        service = parse_feed_kind(kind);
        if (!service)
            return std::unexpected(std::string("QUILLMARK_FEED_KIND must be json or bi5"));
    }
    if (!service)
        return std::unexpected(std::string("The build's feed kind must be json or bi5"));
    Settings settings{
        .feed = {without_trailing_slash(std::string(build::feed_url)), *service},
        .account_url = without_trailing_slash(std::string(build::account_url)),
        .update_url = without_trailing_slash(std::string(build::update_url)),
        .charts_url = std::string(build::charts_url),
        .update_public_key = std::string(build::update_public_key),
    };
    static constexpr Override overrides[] = {
        {"QUILLMARK_FEED_URL", [](Settings &s) -> std::string & { return s.feed.root; },
         UrlForm::Origin},
        {"QUILLMARK_ACCOUNT_URL", [](Settings &s) -> std::string & { return s.account_url; },
         UrlForm::Origin},
        {"QUILLMARK_UPDATE_URL", [](Settings &s) -> std::string & { return s.update_url; },
         UrlForm::Origin},
        {"QUILLMARK_CHARTS_URL", [](Settings &s) -> std::string & { return s.charts_url; },
         UrlForm::FullAddress},
    };
    for (const Override &item : overrides) {
        if (auto ok = apply_override(item, settings); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // Only test builds take another update key (one made by the test); a shipped program
    // verifies packages with the key it was built with, whatever its environment says.
    if constexpr (build::test_hooks) {
        if (const char *key = std::getenv("QUILLMARK_UPDATE_PUBLIC_KEY"); key && *key)
            settings.update_public_key = key;
    }
    return settings;
}

} // namespace quillmark
