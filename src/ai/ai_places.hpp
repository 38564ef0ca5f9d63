// The places among the AI respond requests that may wait for their answers at once: each window
// has its share, so no window takes every place, and a place comes free the moment its request
// is stopped or its window goes, not when the service answers minutes later.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "bridge/app_state.hpp"
#include "bridge/json.hpp"

namespace quillmark {

// The most respond requests that wait at once (of the 32 asynchronous workers), and the most one
// window's requests may take of them.
inline constexpr std::size_t ai_max_responding = 8;
inline constexpr std::size_t ai_max_responding_per_window = 4;

// One waiting request, as the state lists it while it holds its place.
struct AiWaiting {
    std::string window;
    std::string request_id;
    std::stop_source stop;       // ends its call
    std::optional<Json> stopped; // what the service answered the request's stop
};

class RespondingPlace {
public:
    // A place for `request_id` of `window`, or none while that window, or all windows together,
    // hold their share. `shutdown` (the process ending) ends the call too.
    [[nodiscard]] static std::unique_ptr<RespondingPlace>
    take(AiState &state, std::string window, std::string request_id, std::stop_token shutdown);

    RespondingPlace(AiState &state, std::shared_ptr<AiWaiting> waiting, std::stop_token shutdown);
    ~RespondingPlace(); // gives the place back, unless it went already
    RespondingPlace(const RespondingPlace &) = delete;
    RespondingPlace &operator=(const RespondingPlace &) = delete;

    // Requested when the request is stopped, its window goes or the process ends: the call's stop.
    [[nodiscard]] std::stop_token stop() const { return m_waiting->stop.get_token(); }

    // What the service answered the request's stop, once a stop ended the call: the request's
    // answer, as the service's latest word about it.
    [[nodiscard]] std::optional<Json> stopped_answer() const;

private:
    AiState &m_state;
    std::shared_ptr<AiWaiting> m_waiting;
    std::stop_callback<std::function<void()>> m_on_shutdown;
};

// The service answered `answer` to the stop of `request_id`: unless it says the request has
// completed (its answer is on its way), the request's call ends with that answer and its place is
// free at once.
void stop_ai_request(AiState &state, std::string_view request_id, const Json &answer);

// The window `label` has gone: its waiting requests' calls end (their replies could reach no one)
// and their places are free at once.
void forget_ai_window(AiState &state, std::string_view label);

} // namespace quillmark
