// The reply envelope every shell sends, and raw replies written straight into it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace quillmark {

// A body whose reply is large and written as JSON text by a dedicated writer answers it as a raw
// reply: no tree is built only to be serialised again, and the writer fills the very buffer the
// shell sends, so tens of megabytes are never copied on their way to the page.
class RawJsonReply {
public:
    // Room for a value of up to `most_bytes` bytes; room that is never written costs no memory.
    // A large reply writes into the room a sent reply handed back (return_reply_text) when it is
    // big enough.
    explicit RawJsonReply(std::size_t most_bytes);

    // The text the writer appends the value to. The writer vouches that it appends exactly one
    // valid JSON value.
    [[nodiscard]] std::string &text() { return m_text; }

    // The reply value for the body to answer.
    [[nodiscard]] Json finish() &&;

private:
    std::string m_text;
};

// A body whose reply is bytes rather than JSON (a range of candle records, an image) answers it
// as a bytes reply: the shells send the bytes as they are, marked as bytes
// (reply_content_type), and the page's transport hands them on as an ArrayBuffer, so nothing is
// formatted as text or base64 on either side. A bytes reply's text is `bytes_reply_head`
// followed by the bytes: eight bytes, so the bytes stay aligned for a page's 64-bit views, and
// never "{", which every JSON envelope starts with.
inline constexpr std::string_view bytes_reply_head = "QMBYTES\n";

class RawBytesReply {
public:
    // Room for `size` bytes, to be written through bytes() before finish(). Like a raw JSON
    // reply, a large one writes into the room a sent reply handed back.
    explicit RawBytesReply(std::size_t size);

    // Eight-byte aligned.
    [[nodiscard]] std::span<std::byte> bytes();

    // Keeps only the first `size` bytes, for a body that wrote fewer than it made room for.
    void keep_first(std::size_t size);

    // The reply value for the body to answer.
    [[nodiscard]] Json finish() &&;

private:
    std::string m_text;
};

// The content type a shell sends an envelope with: "application/octet-stream" for a bytes
// reply, "application/json; charset=utf-8" for every other.
[[nodiscard]] std::string_view reply_content_type(std::string_view envelope);

// The text sent for a result: {"ok":true,"value":...} or {"ok":false,"error":text,"code":kind}
// (kind: error_code_name). A raw reply's
// text is moved out as it was written; anything else is written in compact form, and a value
// that cannot be encoded becomes a rejection saying so.
[[nodiscard]] std::string reply_envelope(CommandResult result);

// Hands back the text of a reply that has gone out (the shells call it once the text is sent:
// the desktop shell when WebKit has read it, the browser backend when httplib has written it).
// The room of a large one is kept for the next large raw reply, which so writes into memory the
// process already holds: faulting in and clearing tens of megabytes of fresh memory costs more
// than the candle writer takes to fill them. The room of the last reply of 1 to 256 MiB handed back
// is kept, and the pages it was written in stay in memory.
void return_reply_text(std::string text);

} // namespace quillmark
