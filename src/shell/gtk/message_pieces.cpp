// Joining a large bridge message from the pieces a page posted, with every piece checked.
#include "shell/gtk/message_pieces.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace quillmark::gtk {
namespace {

// Parses the query that marks a post as one piece of a larger message, and joins such pieces into
// the whole text. read_piece_query yields the upload name, index and last flag that
// MessagePieces::add then checks against the upload kept for that window and name. Pieces must
// come in order from 0, and unfinished uploads of all windows share one size limit.
constexpr std::size_t max_upload_name = 64;

bool is_upload_name(std::string_view name) {
    return !name.empty() && name.size() <= max_upload_name && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

std::optional<std::size_t> read_index(std::string_view text) {
    std::size_t value = 0;
    // Stopping early counts as failure, so "12x" is refused, as is a number too large for size_t.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::expected<std::optional<MessagePiece>, Error> read_piece_query(std::string_view query) {
    if (query.empty())
        return std::nullopt;
    std::optional<std::string_view> upload;
    std::optional<std::size_t> index;
    bool last = false;
    for (auto part : std::views::split(query, '&')) {
        std::string_view pair(part.begin(), part.end());
        std::size_t equals = pair.find('=');
        std::string_view name = pair.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (name == "upload" && !upload && is_upload_name(value)) {
            upload = value;
        } else if (name == "piece" && !index && read_index(value)) {
            index = read_index(value);
        } else if (name == "last" && !last && value == "1") {
            last = true;
        } else {
            // Also reached by a repeated name or an empty part, so "upload=a&piece=0&" is refused
            // for its trailing "&".
            return reject(ErrorCode::InvalidArgs, "a message piece's address is not understood");
        }
    }
    if (!upload || !index)
        return reject(ErrorCode::InvalidArgs, "a message piece needs its upload and piece number");
    return MessagePiece{std::string(*upload), *index, last};
}

std::expected<std::optional<std::string>, Error>
MessagePieces::add(std::uint64_t window, const MessagePiece &piece, std::string_view text) {
    Key key{window, piece.upload};
    auto found = m_uploads.find(key);
    if (piece.index == 0) {
        // A page that reloads names its messages afresh; an unfinished one of the same name is
        // from before and is dropped.
        if (found != m_uploads.end())
            drop(found);
        found = m_uploads.emplace(std::move(key), Upload{}).first;
    }
    if (found == m_uploads.end() || found->second.next != piece.index) {
        if (found != m_uploads.end())
            drop(found);
        return reject(ErrorCode::InvalidArgs, "a message piece arrived out of order");
    }
    // Subtracting avoids an overflowing sum and relies on m_held never exceeding m_limit. With a
    // limit of 100 and 70 held, 30 more bytes fit and 31 do not. Refusal drops the whole upload,
    // so its later pieces fail as out of order.
    if (text.size() > m_limit - m_held) {
        drop(found);
        return reject(ErrorCode::InvalidArgs, "the message is larger than the host accepts");
    }
    Upload &upload = found->second;
    upload.text.append(text);
    upload.next += 1;
    m_held += text.size();
    if (!piece.last)
        return std::nullopt;
    // Taken off before the move, because the size of a moved-from string is unspecified.
    m_held -= upload.text.size();
    std::string whole = std::move(upload.text);
    m_uploads.erase(found);
    return whole;
}

void MessagePieces::forget_window(std::uint64_t window) {
    for (auto upload = m_uploads.begin(); upload != m_uploads.end();) {
        // Fetched first, since drop erases the entry and invalidates its iterator.
        auto next = std::next(upload);
        if (upload->first.first == window)
            drop(upload);
        upload = next;
    }
}

// Gives the held bytes back before erasing; otherwise abandoned uploads would use up the shared
// limit for good.
void MessagePieces::drop(Uploads::iterator upload) {
    m_held -= upload->second.text.size();
    m_uploads.erase(upload);
}

} // namespace quillmark::gtk
