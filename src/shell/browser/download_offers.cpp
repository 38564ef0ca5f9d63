// Files the browser backend hands out as one-use downloads.
#include "shell/browser/download_offers.hpp"

#include <algorithm>

#include "shell/random_token.hpp"

namespace quillmark {

std::expected<std::string, std::string> DownloadOffers::add(DownloadOffer offer,
                                                            Clock::time_point now) {
    auto token = random_token_hex();
    if (!token)
        return std::unexpected(token.error());
    std::scoped_lock lock(m_lock);
    m_entries.push_back(Entry{*token, now + lifetime, std::move(offer)});
    return *token;
}

std::optional<DownloadOffer> DownloadOffers::take(std::string_view token, Clock::time_point now) {
    std::scoped_lock lock(m_lock);
    // Every entry is compared, so how long the search takes tells nothing about the tokens.
    auto found = m_entries.end();
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
        if (tokens_equal(token, entry->token))
            found = entry;
    if (found == m_entries.end() || found->expires <= now)
        return std::nullopt;
    DownloadOffer offer = std::move(found->offer);
    m_entries.erase(found);
    return offer;
}

void DownloadOffers::sweep(Clock::time_point now) {
    std::scoped_lock lock(m_lock);
    std::erase_if(m_entries, [now](const Entry &entry) { return entry.expires <= now; });
}

void DownloadOffers::clear() {
    std::scoped_lock lock(m_lock);
    m_entries.clear();
}

std::string download_file_name(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 120)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out.push_back(kept ? c : '_');
    }
    if (out.empty() || out.front() == '.')
        out.insert(0, "download");
    return out;
}

} // namespace quillmark
