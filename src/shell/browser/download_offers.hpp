// Files the browser backend hands out as one-use downloads, and the one-use addresses it takes
// uploads at: each behind an address with a random token of its own, taken at most once and
// dropped unasked after a while.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/random_token.hpp"
#include "shell/shell.hpp"

namespace quillmark {

// Where download addresses start; the token follows.
inline constexpr std::string_view download_path_prefix = "/_qm/download/";

// Where upload addresses start; the token follows.
inline constexpr std::string_view upload_path_prefix = "/_qm/upload/";

// Offers each kept behind a random token of its own until taken once or their time passes.
template <typename Offer> class OneUseOffers {
public:
    using Clock = std::chrono::steady_clock;
    // How long an offer waits for its browser: the page opens it the moment it is answered.
    static constexpr auto lifetime = std::chrono::minutes(2);

    // Keeps `offer` until it is taken or `now` + lifetime; answers its token (or why none could
    // be made).
    [[nodiscard]] std::expected<std::string, Error> add(Offer offer, Clock::time_point now) {
        QUILLMARK_TRY(token, random_token_hex());
        std::scoped_lock lock(m_lock);
        m_entries.push_back(Entry{token, now + lifetime, std::move(offer)});
        return token;
    }

    // The offer under `token`, given out once: a spent, expired or unknown token answers none.
    // Every token is compared in constant time.
    [[nodiscard]] std::optional<Offer> take(std::string_view token, Clock::time_point now) {
        std::scoped_lock lock(m_lock);
        // Every entry is compared, so how long the search takes tells nothing about the tokens.
        auto found = m_entries.end();
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
            if (tokens_equal(token, entry->token))
                found = entry;
        if (found == m_entries.end() || found->expires <= now)
            return std::nullopt;
        Offer offer = std::move(found->offer);
        m_entries.erase(found);
        return offer;
    }

    // Drops the offers whose time has passed (a download's file closes, an upload's receiver
    // clears what it prepared).
    void sweep(Clock::time_point now) {
        std::vector<Entry> expired;
        {
            std::scoped_lock lock(m_lock);
            auto kept = std::ranges::partition(
                m_entries, [now](const Entry &entry) { return entry.expires > now; });
            std::ranges::move(kept, std::back_inserter(expired));
            m_entries.erase(kept.begin(), kept.end());
        }
    }

    // Drops every offer (the host stops).
    void clear() {
        std::vector<Entry> dropped;
        std::scoped_lock lock(m_lock);
        dropped.swap(m_entries);
    }

private:
    struct Entry {
        std::string token;
        Clock::time_point expires;
        Offer offer;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

using DownloadOffers = OneUseOffers<DownloadOffer>;
using UploadOffers = OneUseOffers<UploadOffer>;

// `name` as a download's file name in a Content-Disposition header: ASCII letters, digits, ".",
// "_" and "-" kept, everything else "_"; never empty, never hidden, at most 120 characters.
[[nodiscard]] std::string download_file_name(std::string_view name);

} // namespace quillmark
