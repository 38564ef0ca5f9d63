// A bridge message too large to post at once arrives in pieces, in order; this joins them, so
// that no single post holds the desktop shell's UI thread for the whole message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/json.hpp"

namespace quillmark::gtk {

// Where one piece belongs: the page's name for the whole message, and the piece's place in it.
struct MessagePiece {
    std::string upload;
    std::size_t index = 0; // 0, 1, 2, … in the order the page cut them
    bool last = false;
};

// Reads a post's query: none for a whole message, or `upload=<name>&piece=<n>[&last=1]`; any
// other query is refused with kind InvalidArgs.
[[nodiscard]] std::expected<std::optional<MessagePiece>, Error>
read_piece_query(std::string_view query);

// The pieces received so far, per window. Used only on the thread that reads messages.
class MessagePieces {
public:
    // `limit`: the most bytes held across all unfinished messages.
    explicit MessagePieces(std::size_t limit = max_json_bytes) : m_limit(limit) {}

    // Adds `text` as `piece` from `window`. Answers the whole message after its last piece and
    // nothing before it, or why the piece was refused (kind InvalidArgs); a refused upload is
    // dropped whole.
    [[nodiscard]] std::expected<std::optional<std::string>, Error>
    add(std::uint64_t window, const MessagePiece &piece, std::string_view text);

    // Drops every unfinished message of a window that went away.
    void forget_window(std::uint64_t window);

    [[nodiscard]] std::size_t held_bytes() const { return m_held; }

private:
    struct Upload {
        std::size_t next = 0;
        std::string text;
    };
    using Key = std::pair<std::uint64_t, std::string>;
    using Uploads = std::map<Key, Upload, std::less<>>;
    void drop(Uploads::iterator upload);

    std::size_t m_limit;
    Uploads m_uploads;
    std::size_t m_held = 0;
};

} // namespace quillmark::gtk
