// A process-wide lock that stays broken once a holder failed while holding it.
#pragma once

#include <expected>
#include <mutex>
#include <string>

#include "platform/error.hpp"

namespace quillmark {

// Holders that leave by an exception (the dispatcher turns it into a failed call) may have left
// the guarded files half-done, so every later attempt is refused instead of building on them.
class PoisonableLock {
public:
    class Guard {
    public:
        Guard(Guard &&other) noexcept;
        Guard &operator=(Guard &&) = delete;
        Guard(const Guard &) = delete;
        ~Guard();

    private:
        friend class PoisonableLock;
        explicit Guard(PoisonableLock &owner);

        PoisonableLock *m_owner;
        int m_exceptions_at_start;
    };

    // Waits for the lock; fails with "poisoned lock: another task failed inside" when broken,
    // of kind Failed: nothing outside went wrong, and no retry will mend it before a restart.
    [[nodiscard]] std::expected<Guard, Error> acquire();

private:
    std::mutex m_mutex;
    bool m_poisoned = false; // guarded by m_mutex
};

} // namespace quillmark
