// Service addresses and keys: build settings, with run-time overrides of the addresses for tests.
#include "bridge/settings.hpp"

#include <cstdlib>
#include <optional>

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

std::expected<void, Error> apply_override(const Override &item, Settings &settings) {
    const char *variable = item.variable;
    std::string &target = item.target(settings);
    const char *value = std::getenv(variable);
    if (!value || !*value)
        return {};
    if (!is_acceptable_service_url(value)) {
        return reject(ErrorCode::InvalidArgs,
                      std::string(variable) +
                          " must be an https address or an http address on loopback");
    }
    target = item.form == UrlForm::FullAddress ? std::string(value) : without_trailing_slash(value);
    return {};
}

} // namespace

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_host_name_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

// A port after the host: empty, or ":" and 1 to 65535.
bool is_port(std::string_view text) {
    if (text.empty())
        return true;
    if (text.front() != ':' || text.size() < 2 || text.size() > 6)
        return false;
    unsigned value = 0;
    for (char c : text.substr(1)) {
        if (!is_digit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The host of an address's authority (a name, dotted address or "[v6]"), or nothing when the
// authority holds anything else: user-info ("name:password@"), escapes, a bad port.
std::optional<std::string_view> authority_host(std::string_view authority) {
    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
        for (char c : host.substr(1, host.size() - 2))
            if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
                c != '.')
                return std::nullopt;
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        for (char c : host)
            if (!is_host_name_char(c))
                return std::nullopt;
    }
    if (host.empty() || host == "[]" || !is_port(port))
        return std::nullopt;
    return host;
}

} // namespace

bool is_acceptable_service_url(std::string_view url) {
    // The address is read as the HTTP client reads it: the host is what stands between the
    // scheme and the path, after any user-info, so anything that could move it is refused.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\')
            return false;
    constexpr std::string_view https = "https://";
    constexpr std::string_view http = "http://";
    const bool secure = url.starts_with(https);
    if (!secure && !url.starts_with(http))
        return false;
    std::string_view rest = url.substr(secure ? https.size() : http.size());
    const auto host = authority_host(rest.substr(0, rest.find_first_of("/?#")));
    if (!host)
        return false;
    // Plain http only to this computer itself: a bearer token never crosses a network in clear.
    return secure || *host == "127.0.0.1" || *host == "localhost" || *host == "[::1]";
}

std::optional<FeedService> parse_feed_kind(std::string_view text) {
    if (text == "json")
        return FeedService::Candles;
    if (text == "bi5")
        return FeedService::DayFiles;
    return std::nullopt;
}

std::expected<Settings, Error> load_settings() {
    std::optional<FeedService> service = parse_feed_kind(build::feed_kind);
    if (const char *kind = std::getenv("QUILLMARK_FEED_KIND"); kind && *kind) {
        service = parse_feed_kind(kind);
        if (!service)
            return reject(ErrorCode::InvalidArgs, "QUILLMARK_FEED_KIND must be json or bi5");
    }
    if (!service)
        return reject(ErrorCode::InvalidArgs, "The build's feed kind must be json or bi5");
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
    for (const Override &item : overrides)
        QUILLMARK_TRY_VOID(apply_override(item, settings));
    // Only test builds take another update key (one made by the test); a shipped program
    // verifies packages with the key it was built with, whatever its environment says.
    if constexpr (build::test_hooks) {
        if (const char *key = std::getenv("QUILLMARK_UPDATE_PUBLIC_KEY"); key && *key)
            settings.update_public_key = key;
    }
    return settings;
}

} // namespace quillmark
