// A process-wide lock that stays broken once a holder failed while holding it.
#pragma once

#include <expected>
#include <mutex>
#include <string>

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

    // Waits for the lock; fails with "poisoned lock: another task failed inside" when broken.
    [[nodiscard]] std::expected<Guard, std::string> acquire();

private:
    std::mutex m_mutex;
    bool m_poisoned = false; // guarded by m_mutex
};

} // namespace quillmark
