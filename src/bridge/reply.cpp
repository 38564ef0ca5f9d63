// The reply envelope every shell sends, and raw replies written straight into it.
#include "bridge/reply.hpp"

#include <algorithm>

#include "platform/huge_pages.hpp"
#include "platform/kept_room.hpp"

namespace quillmark {
namespace {

constexpr std::string_view success_head = R"({"ok":true,"value":)";
constexpr char envelope_tail = '}';

// A raw reply travels as [marker, envelope text]. The marker is a binary value, which no JSON
// text parses into, so a reply built from outside data can never pass for one. Raw JSON replies
// and bytes replies only differ in their envelope's head.
constexpr std::uint8_t raw_reply_subtype = 0x51;

// The room of the last large reply text handed back (return_reply_text).
KeptRoom<std::string> &reply_room() {
    static KeptRoom<std::string> room;
    return room;
}

bool is_raw_reply(const Json &value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_binary() || !value[1].is_string())
        return false;
    const Json::binary_t &marker = value[0].get_binary();
    return marker.has_subtype() && marker.subtype() == raw_reply_subtype;
}

std::string rejection_envelope(const CommandError &error) {
    auto text = dump_compact(
        Json{{"ok", false}, {"error", error.message}, {"code", error_code_name(error.code)}});
    if (text)
        return std::move(*text);
    // Only a message that is not valid UTF-8 gets here; this one always encodes.
    return *dump_compact(Json{{"ok", false},
                              {"error", "the reply could not be encoded"},
                              {"code", error_code_name(ErrorCode::Failed)}});
}

// Room for `room` bytes of envelope, the room of a sent reply when it is big enough.
std::string reply_text_room(std::size_t room) {
    std::string text = reply_room().take(room);
    if (text.capacity() < room) {
        text.reserve(room);
        advise_huge_pages(text.data(), text.capacity());
    }
    return text;
}

Json raw_reply(std::string envelope) {
    return Json::array({Json::binary({}, raw_reply_subtype), Json(std::move(envelope))});
}

} // namespace

RawJsonReply::RawJsonReply(std::size_t most_bytes)
    : m_text(reply_text_room(success_head.size() + most_bytes + 1)) {
    m_text.append(success_head);
}

Json RawJsonReply::finish() && {
    m_text.push_back(envelope_tail);
    return raw_reply(std::move(m_text));
}

RawBytesReply::RawBytesReply(std::size_t size)
    : m_text(reply_text_room(bytes_reply_head.size() + size)) {
    m_text.append(bytes_reply_head);
    // The bytes are written by the body, so the room is only claimed, never cleared.
    m_text.resize_and_overwrite(bytes_reply_head.size() + size,
                                [](char *, std::size_t length) { return length; });
}

std::span<std::byte> RawBytesReply::bytes() {
    return std::as_writable_bytes(std::span(m_text).subspan(bytes_reply_head.size()));
}

void RawBytesReply::keep_first(std::size_t size) {
    m_text.resize(std::min(m_text.size(), bytes_reply_head.size() + size));
}

Json RawBytesReply::finish() && { return raw_reply(std::move(m_text)); }

std::string_view reply_content_type(std::string_view envelope) {
    return envelope.starts_with(bytes_reply_head) ? "application/octet-stream"
                                                  : "application/json; charset=utf-8";
}

std::string reply_envelope(CommandResult result) {
    if (!result)
        return rejection_envelope(result.error());
    if (is_raw_reply(*result))
        return std::move((*result)[1].get_ref<std::string &>());
    auto value = dump_compact(*result);
    if (!value)
        return rejection_envelope(in_context("the reply could not be encoded: ", value.error()));
    std::string envelope(success_head);
    envelope.append(*value).push_back(envelope_tail);
    return envelope;
}

void return_reply_text(std::string text) { reply_room().keep(std::move(text)); }

} // namespace quillmark
