// Process-wide market-data state: the busy flag, the cancel request and the bookkeeping lock.
#include "market_data/market_state.hpp"

#include <algorithm>

namespace quillmark {
namespace {

struct CancellationState {
    std::mutex lock; // guards `profiles` and the clearing of the cancel request
    std::vector<std::string> profiles;
};

CancellationState &cancellation_state() {
    static CancellationState state;
    return state;
}

} // namespace

std::atomic<std::uint8_t> &market_operation_busy() {
    static std::atomic<std::uint8_t> busy{0};
    return busy;
}

std::optional<BusyClaim> BusyClaim::take(MarketOperation operation) {
    std::uint8_t expected = 0;
    if (!market_operation_busy().compare_exchange_strong(expected,
                                                         static_cast<std::uint8_t>(operation))) {
        return std::nullopt;
    }
    return BusyClaim();
}

BusyClaim::~BusyClaim() {
    if (m_held)
        market_operation_busy().store(0);
}

std::atomic<bool> &download_cancel_requested() {
    static std::atomic<bool> requested{false};
    return requested;
}

void request_download_cancel(std::optional<std::string_view> profile_id) {
    CancellationState &state = cancellation_state();
    std::lock_guard lock(state.lock);
    if (profile_id && std::ranges::find(state.profiles, *profile_id) == state.profiles.end()) {
        state.profiles.emplace_back(*profile_id);
    }
    download_cancel_requested().store(true);
}

bool begin_download_run(std::optional<std::string_view> profile_id) {
    CancellationState &state = cancellation_state();
    std::lock_guard lock(state.lock);
    if (profile_id && std::ranges::find(state.profiles, *profile_id) != state.profiles.end()) {
        return false;
    }
    download_cancel_requested().store(false);
    return true;
}

std::mutex &market_bookkeeping_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace quillmark
