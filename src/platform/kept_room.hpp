// One large buffer's room kept from one use to the next.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

namespace quillmark {

// Keeps the room of the last large buffer handed back, so the next use writes into memory the
// process already holds: faulting in and clearing tens of megabytes of fresh memory costs more
// than most writers take to fill them. Only rooms of 1 to 256 MiB are kept; the pages of the one
// kept stay in memory. `Buffer` is a contiguous container (std::string, std::vector).
template <typename Buffer> class KeptRoom {
public:
    // The kept buffer, empty, when it has room for `count` elements; else an empty buffer.
    [[nodiscard]] Buffer take(std::size_t count) {
        if (count * sizeof(typename Buffer::value_type) < least_bytes)
            return {};
        std::lock_guard lock(m_lock);
        if (m_kept.capacity() < count)
            return {};
        return std::exchange(m_kept, Buffer());
    }

    // Keeps `buffer`'s room in place of the room kept before, which goes with `buffer`.
    void keep(Buffer buffer) {
        const std::size_t bytes = buffer.capacity() * sizeof(typename Buffer::value_type);
        if (bytes < least_bytes || bytes > most_bytes)
            return;
        buffer.clear();
        std::lock_guard lock(m_lock);
        std::swap(m_kept, buffer);
    }

private:
    static constexpr std::size_t least_bytes = std::size_t{1} << 20;
    static constexpr std::size_t most_bytes = std::size_t{256} << 20;

    std::mutex m_lock; // guards m_kept
    Buffer m_kept;
};

} // namespace quillmark
