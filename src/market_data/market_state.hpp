// Process-wide market-data state: the busy flag, the cancel request and the bookkeeping lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark {

enum class MarketOperation : std::uint8_t { Free = 0, Download = 1, Deletion = 2 };

// 0 free, 1 while a download or market update runs, 2 while a cache deletion runs.
[[nodiscard]] std::atomic<std::uint8_t> &market_operation_busy();

// Holds the busy flag from a successful take until destruction (also when a task is dropped).
class BusyClaim {
public:
    [[nodiscard]] static std::optional<BusyClaim> take(MarketOperation operation);
    BusyClaim(BusyClaim &&other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    BusyClaim &operator=(BusyClaim &&) = delete;
    BusyClaim(const BusyClaim &) = delete;
    ~BusyClaim();

private:
    BusyClaim() : m_held(true) {}
    bool m_held;
};

// Set by cancel_dukascopy_download, cleared at the start of every run.
[[nodiscard]] std::atomic<bool> &download_cancel_requested();

// Records a cancellation: sets the cancel request and, for a profile, lists it for good.
void request_download_cancel(std::optional<std::string_view> profile_id);

// Starts a run's cancellation window: false when `profile_id` was cancelled earlier (the run
// must then refuse); otherwise clears the pending request and answers true.
[[nodiscard]] bool begin_download_run(std::optional<std::string_view> profile_id);

// Serialises the short writes of coverage indexes and profile manifests between a download and
// the replay reader's bookkeeping. Taken after the busy flag, never held across a request.
[[nodiscard]] std::mutex &market_bookkeeping_lock();

inline constexpr std::string_view download_cancelled_message =
    "Download cancelled. Every completed day remains saved and can be resumed later.";

} // namespace quillmark
