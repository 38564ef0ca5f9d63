// Files the browser backend hands out as one-use downloads: each behind an address with a random
// token of its own, taken at most once and dropped unasked after a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace quillmark {

// Where download addresses start; the token follows.
inline constexpr std::string_view download_path_prefix = "/_qm/download/";

class DownloadOffers {
public:
    using Clock = std::chrono::steady_clock;
    // How long an offer waits for its browser: the page opens it the moment it is answered.
    static constexpr auto lifetime = std::chrono::minutes(2);

    // Keeps `offer` until it is taken or `now` + lifetime; answers its token (or why none could
    // be made).
    [[nodiscard]] std::expected<std::string, std::string> add(DownloadOffer offer,
                                                              Clock::time_point now);
    // The offer under `token`, given out once: a spent, expired or unknown token answers none.
    // Every token is compared in constant time.
    [[nodiscard]] std::optional<DownloadOffer> take(std::string_view token, Clock::time_point now);
    // Drops the offers whose time has passed (their files close).
    void sweep(Clock::time_point now);
    // Drops every offer (the host stops).
    void clear();

private:
    struct Entry {
        std::string token;
        Clock::time_point expires;
        DownloadOffer offer;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// `name` as a download's file name in a Content-Disposition header: ASCII letters, digits, ".",
// "_" and "-" kept, everything else "_"; never empty, never hidden, at most 120 characters.
[[nodiscard]] std::string download_file_name(std::string_view name);

} // namespace quillmark
