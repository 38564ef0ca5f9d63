// The market-data rules over the context's MarketState: the busy flag, the cancel request and the
// bookkeeping lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/app_state.hpp"

namespace quillmark {

// MarketState::busy holds 0 while free, 1 while a download or market update runs, 2 while a
// cache deletion runs.
enum class MarketOperation : std::uint8_t { Free = 0, Download = 1, Deletion = 2 };

// Holds the busy flag from a successful take until destruction (also when a task is dropped).
class BusyClaim {
public:
    [[nodiscard]] static std::optional<BusyClaim> take(MarketState &market,
                                                       MarketOperation operation);
    BusyClaim(BusyClaim &&other) noexcept : m_busy(std::exchange(other.m_busy, nullptr)) {}
    BusyClaim &operator=(BusyClaim &&) = delete;
    BusyClaim(const BusyClaim &) = delete;
    ~BusyClaim();

private:
    explicit BusyClaim(std::atomic<std::uint8_t> &busy) : m_busy(&busy) {}
    std::atomic<std::uint8_t> *m_busy; // null once moved from
};

// Records a cancellation: sets MarketState::cancel_requested (cleared at the start of every run)
// and, for a profile, lists it for good.
void request_download_cancel(MarketState &market, std::optional<std::string_view> profile_id);

// Starts a run's cancellation window: false when `profile_id` was cancelled earlier (the run
// must then refuse); otherwise clears the pending request and answers true.
[[nodiscard]] bool begin_download_run(MarketState &market,
                                      std::optional<std::string_view> profile_id);

// MarketState::bookkeeping serialises the short writes of coverage indexes and profile manifests
// between a download and the replay reader's bookkeeping. Taken after the busy flag, never held
// across a request.

inline constexpr std::string_view download_cancelled_message =
    "Download cancelled. Every completed day remains saved and can be resumed later.";

} // namespace quillmark
