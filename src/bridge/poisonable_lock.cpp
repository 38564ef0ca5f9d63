// The poisonable lock: an exception leaving a guard's scope breaks the lock for good.
#include "bridge/poisonable_lock.hpp"

#include <exception>

namespace quillmark {

// Takes over a mutex acquire() has already locked; the starting count keeps an exception already
// in flight, say 1, from poisoning the lock unless it grows to 2.
PoisonableLock::Guard::Guard(PoisonableLock &owner)
    : m_owner(&owner), m_exceptions_at_start(std::uncaught_exceptions()) {}

PoisonableLock::Guard::Guard(Guard &&other) noexcept
    : m_owner(other.m_owner), m_exceptions_at_start(other.m_exceptions_at_start) {
    // The emptied guard's destructor returns early, so the mutex is unlocked only once.
    other.m_owner = nullptr;
}

PoisonableLock::Guard::~Guard() {
    if (!m_owner)
        return;
    if (std::uncaught_exceptions() > m_exceptions_at_start)
        m_owner->m_poisoned = true;
    // Comes after the write above, because the mutex guards m_poisoned.
    m_owner->m_mutex.unlock();
}

std::expected<PoisonableLock::Guard, Error> PoisonableLock::acquire() {
    m_mutex.lock();
    if (m_poisoned) {
        // No Guard exists yet to unlock it on this path.
        m_mutex.unlock();
        return reject(ErrorCode::Failed, "poisoned lock: another task failed inside");
    }
    return Guard(*this);
}

} // namespace quillmark
