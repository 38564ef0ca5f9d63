// The AI respond requests' places: a list of the waiting requests under one lock, each with the
// stop of its call.
#include "ai/ai_places.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

namespace quillmark {
namespace {

// Takes every listed request `leaves` picks off the list (their places are free from here on)
// and answers them, so their calls are ended outside the lock.
template <typename Leaves>
std::vector<std::shared_ptr<AiWaiting>> take_off(AiState &state, Leaves leaves) {
    // These shared pointers keep each request alive after erase_if drops the list's own reference,
    // so the caller can still stop it once the lock is released.
    std::vector<std::shared_ptr<AiWaiting>> gone;
    std::lock_guard guard(state.lock);
    std::erase_if(state.waiting, [&](const std::shared_ptr<AiWaiting> &waiting) {
        if (!leaves(*waiting))
            return false;
        gone.push_back(waiting);
        return true;
    });
    return gone;
}

} // namespace

// Counting and listing happen under one hold of the lock, so two requests cannot both take the
// last place. With 7 waiting, 3 of them from this window, the request gets in; the window's next
// one finds 4 of its own and gets null.
std::unique_ptr<RespondingPlace> RespondingPlace::take(AiState &state, std::string window,
                                                       std::string request_id,
                                                       std::stop_token shutdown) {
    auto waiting = std::make_shared<AiWaiting>();
    waiting->window = std::move(window);
    waiting->request_id = std::move(request_id);
    {
        std::lock_guard guard(state.lock);
        const auto own = std::ranges::count_if(
            state.waiting, [&](const auto &held) { return held->window == waiting->window; });
        if (state.waiting.size() >= ai_max_responding ||
            static_cast<std::size_t>(own) >= ai_max_responding_per_window)
            return nullptr;
        state.waiting.push_back(waiting);
    }
    return std::make_unique<RespondingPlace>(state, std::move(waiting), std::move(shutdown));
}

// The callback holds a copy of the stop source, which shares its stop state, and not `this`. If
// shutdown was requested already, it runs during this construction.
RespondingPlace::RespondingPlace(AiState &state, std::shared_ptr<AiWaiting> waiting,
                                 std::stop_token shutdown)
    : m_state(state), m_waiting(std::move(waiting)),
      m_on_shutdown(std::move(shutdown), std::function<void()>([stop = m_waiting->stop]() mutable {
                        stop.request_stop();
                    })) {}

// Compares addresses, since window and request id need not be unique. Finding nothing is normal
// after a stop or a closed window.
RespondingPlace::~RespondingPlace() {
    (void)take_off(m_state,
                   [this](const AiWaiting &waiting) { return &waiting == m_waiting.get(); });
}

std::optional<Json> RespondingPlace::stopped_answer() const {
    std::lock_guard guard(m_state.lock);
    return m_waiting->stopped;
}

void stop_ai_request(AiState &state, std::string_view request_id, const Json &answer) {
    if (answer.is_object() && answer.value("status", "") == "completed")
        return;
    auto gone =
        take_off(state, [&](const AiWaiting &waiting) { return waiting.request_id == request_id; });
    for (const auto &waiting : gone) {
        {
            std::lock_guard guard(state.lock);
            // Stored before the stop is requested, so a call woken by the stop already finds it
            // through stopped_answer.
            waiting->stopped = answer;
        }
        // request_stop runs registered callbacks on this thread, hence outside the lock.
        waiting->stop.request_stop();
    }
}

// Leaves `stopped` empty, so stopped_answer gives nothing for these requests.
void forget_ai_window(AiState &state, std::string_view label) {
    for (const auto &waiting :
         take_off(state, [&](const AiWaiting &waiting) { return waiting.window == label; }))
        waiting->stop.request_stop();
}

} // namespace quillmark
