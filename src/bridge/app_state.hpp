// What the calls of one application share across calls: the store's write locks and the
// market-data layer's flags, lock and download client. The AppContext owns one of each, so every
// context, a test's included, starts with nothing held, nothing cancelled and no client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/poisonable_lock.hpp"

namespace quillmark {

class HttpClient;

// Lock order: `write` before `images` when both are needed, never after.
struct StoreLocks {
    PoisonableLock write;  // every store write, from its first read to its last flush
    PoisonableLock images; // save_image, from creating the trade folder to the end of the write
};

// The rules that use it are in market_data/market_state.hpp.
struct MarketState {
    std::atomic<std::uint8_t> busy{0}; // a MarketOperation: free, download or deletion
    std::atomic<bool> cancel_requested{false};
    std::mutex cancel_lock; // guards cancelled_profiles and the clearing of cancel_requested
    std::vector<std::string> cancelled_profiles;
    std::mutex bookkeeping;             // coverage indexes and profile manifests
    std::mutex client_lock;             // guards client
    std::shared_ptr<HttpClient> client; // the download client, created on first use
};

} // namespace quillmark
