// The fingerprint of an edited text, hashed from the checkpoint before its first change.
#include "storage/kept_fingerprint.hpp"

#include <algorithm>
#include <cstring>

namespace quillmark {

std::size_t first_difference(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    // memcmp runs through equal stretches many times faster than a byte loop.
    constexpr std::size_t stretch = 4096;
    std::size_t at = 0;
    while (at + stretch <= common && std::memcmp(a.data() + at, b.data() + at, stretch) == 0)
        at += stretch;
    while (at < common && a[at] == b[at])
        ++at;
    return at;
}

std::string KeptFingerprint::of(std::string_view last, std::string_view text) {
    const std::size_t same = m_checkpoints.empty() ? 0 : first_difference(last, text);
    // A checkpoint stands for the bytes before it, so it holds while they are all the same.
    const std::size_t kept = std::min(same / checkpoint_bytes + 1, m_checkpoints.size());
    m_checkpoints.resize(std::max<std::size_t>(kept, 1));
    Sha256Stream stream = m_checkpoints.back();
    for (std::size_t at = (m_checkpoints.size() - 1) * checkpoint_bytes;
         at + checkpoint_bytes <= text.size(); at += checkpoint_bytes) {
        stream.add(text.substr(at, checkpoint_bytes));
        m_checkpoints.push_back(stream);
    }
    stream.add(text.substr(std::min(text.size(), (m_checkpoints.size() - 1) * checkpoint_bytes)));
    return stream.finish_hex();
}

} // namespace quillmark
