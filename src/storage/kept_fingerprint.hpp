// The fingerprint of a text that is edited in place again and again, hashed anew only from the
// first place it changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sha256.hpp"

namespace quillmark {

// The SHA-256 (hex) of the last text given, with the digest's state kept at every
// `checkpoint_bytes` of it: the next text is compared with the last one and hashed again only
// from the checkpoint before the first byte that differs. A trade save changes a profile near one
// of its entries, so at 10,000 trades it hashes a part of the document, not all of it.
class KeptFingerprint {
public:
    static constexpr std::size_t checkpoint_bytes = 256 * 1024;

    // The fingerprint of `text`, which follows `last` (the text given before, or empty to hash
    // `text` whole); `last` must still hold the text given before.
    [[nodiscard]] std::string of(std::string_view last, std::string_view text);
    // Forgets the checkpoints: the next text is hashed whole.
    void clear() { m_checkpoints.clear(); }

private:
    // m_checkpoints[k]: the digest after the first k × checkpoint_bytes bytes of the last text.
    std::vector<Sha256Stream> m_checkpoints;
};

// Where `a` and `b` first differ: the length of the shorter when one begins with the other.
[[nodiscard]] std::size_t first_difference(std::string_view a, std::string_view b);

} // namespace quillmark
