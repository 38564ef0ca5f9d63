// What the calls of one application share across calls: the store's write locks, the
// market-data layer's flags, lock and download client, and the update commands' state. The
// AppContext owns one of each, so every context, a test's included, starts with nothing held,
// nothing cancelled and no client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/poisonable_lock.hpp"

namespace quillmark {

class HttpClient;
class SessionStore;

// Lock order: `write` before `images` when both are needed, never after.
struct StoreLocks {
    PoisonableLock write; // every store write, from its first read to its last flush
    PoisonableLock
        images; // save_image_bytes, from creating the trade folder to the end of the write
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

// The account's shared state; the rules that use it are in desktop_auth/account_state.hpp.
// Lock order: `state` before `slot_lock`, never after.
struct AccountState {
    struct Attempt {
        std::string attempt_id;
        std::optional<std::string> device_code; // known once the start request answered
        bool poll_in_flight = false;
    };
    PoisonableLock state;     // every read or change of the saved session
    PoisonableLock slot_lock; // guards slot
    std::optional<Attempt> slot;
    std::atomic<std::uint64_t> session_generation{0};
    std::atomic<std::uint64_t> status_generation{0};
    std::atomic<std::uint64_t> signin_generation{0};
    // One status lookup at a time, in order of arrival (a ticket lock).
    std::mutex lookup_lock;
    std::condition_variable lookup_turn;
    std::uint64_t lookup_next = 0;
    std::uint64_t lookup_serving = 0;
    std::mutex store_lock;                  // guards sessions
    std::shared_ptr<SessionStore> sessions; // the system credential store, opened on first use
};

// A release the update service offered (read by app_updates/update_manifest).
struct UpdateRelease {
    std::string version;
    std::string notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature; // the minisign signature file's text
};

// The rules that use it are in app_updates/update_commands.cpp.
struct UpdateState {
    std::atomic<bool> in_progress{false}; // one check or install at a time
    PoisonableLock pending_lock;          // held only to read or replace `pending`
    std::optional<UpdateRelease> pending; // the newer release the last check found
};

// AI respond requests waiting for their answers: each holds an asynchronous worker for minutes,
// so only a few at a time may, and the rest of the pool keeps serving other commands. The rules
// that use it are in ai/ai_places.hpp.
struct AiWaiting;
struct AiState {
    std::mutex lock;                                 // guards waiting
    std::vector<std::shared_ptr<AiWaiting>> waiting; // one a place held
};

} // namespace quillmark
