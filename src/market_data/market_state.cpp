// The market-data rules over the context's MarketState: the busy flag, the cancel request and the
// bookkeeping lock.
#include "market_data/market_state.hpp"

#include <algorithm>

namespace quillmark {

std::optional<BusyClaim> BusyClaim::take(MarketState &market, MarketOperation operation) {
    std::uint8_t expected = 0;
    if (!market.busy.compare_exchange_strong(expected, static_cast<std::uint8_t>(operation)))
        return std::nullopt;
    return BusyClaim(market.busy);
}

BusyClaim::~BusyClaim() {
    if (m_busy)
        m_busy->store(0);
}

void request_download_cancel(MarketState &market, std::optional<std::string_view> profile_id) {
    std::lock_guard lock(market.cancel_lock);
    if (profile_id && std::ranges::find(market.cancelled_profiles, *profile_id) ==
                          market.cancelled_profiles.end()) {
        market.cancelled_profiles.emplace_back(*profile_id);
    }
    market.cancel_requested.store(true);
}

bool begin_download_run(MarketState &market, std::optional<std::string_view> profile_id) {
    std::lock_guard lock(market.cancel_lock);
    if (profile_id && std::ranges::find(market.cancelled_profiles, *profile_id) !=
                          market.cancelled_profiles.end()) {
        return false;
    }
    market.cancel_requested.store(false);
    return true;
}

} // namespace quillmark
