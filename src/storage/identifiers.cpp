// Identifier sanitising.
#include "storage/identifiers.hpp"

namespace quillmark {

// Different texts can share a result: "a/b", "a.b" and "ab" all come out as "ab".
std::string sanitize_identifier(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (keep_identifier_chars(c))
            kept.push_back(c);
    }
    return kept.empty() ? std::string("unnamed") : kept;
}

} // namespace quillmark
