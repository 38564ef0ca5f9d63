// The envelopes the shells send: raw replies passed on as written, trees in compact form.
#include "bridge/reply.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(ReplyEnvelope, ARawReplyIsPassedOnAsWrittenWithoutACopy) {
    // Spacing and number spelling a tree would not keep show that the text was not re-serialised.
    const std::string value = R"([ {"open": 1.10, "t":1e3} , null ])";
    RawJsonReply reply(value.size());
    reply.text().append(value);
    const char *written = reply.text().data();
    const std::string envelope = reply_envelope(std::move(reply).finish());
    EXPECT_EQ(envelope, R"({"ok":true,"value":)" + value + "}");
    EXPECT_EQ(envelope.data(), written) << "the text was copied on its way";
}

// A large reply handed back after sending lends its room to the next large raw reply, which starts
// from an empty text; small ones are neither kept nor given a kept room.
TEST(ReplyEnvelope, TheNextLargeRawReplyWritesIntoTheRoomOfTheLastOneSent) {
    auto sent_reply = [](std::size_t bytes, char fill) {
        RawJsonReply reply(bytes + 2);
        reply.text().append("\"").append(bytes, fill).append("\"");
        return reply_envelope(std::move(reply).finish());
    };
    std::string first = sent_reply(3 << 20, 'a');
    const char *first_room = first.data();
    return_reply_text(std::move(first));

    std::string small = sent_reply(10, 'b');
    EXPECT_NE(small.data(), first_room);
    EXPECT_EQ(small, R"({"ok":true,"value":"bbbbbbbbbb"})");
    return_reply_text(std::move(small)); // too small to be kept: the large room stays

    RawJsonReply next((2 << 20) + 2);
    EXPECT_EQ(next.text().data(), first_room);
    EXPECT_EQ(next.text(), R"({"ok":true,"value":)") << "nothing of the last reply is left";
    next.text().append("\"").append(2 << 20, 'c').append("\"");
    const std::string envelope = reply_envelope(std::move(next).finish());
    EXPECT_EQ(envelope.size(), (2u << 20) + 22);
    EXPECT_EQ(envelope.substr(envelope.size() - 4), "cc\"}");

    RawJsonReply after((2 << 20) + 2);
    EXPECT_NE(after.text().data(), first_room) << "the room was given once";
}

TEST(ReplyEnvelope, OtherResultsAreCompactAndNothingElsePassesForARawReply) {
    struct Case {
        CommandResult result;
        std::string envelope;
    };
    const Case cases[] = {
        {Json(nullptr), R"({"ok":true,"value":null})"},
        {Json{{"b", 1}, {"a", "x"}}, R"({"ok":true,"value":{"b":1,"a":"x"}})"},
        // Data from outside that is shaped like a raw reply stays data.
        {Json::array({"}", "{\"ok\":false}"}), R"({"ok":true,"value":["}","{\"ok\":false}"]})"},
        {Json::array({Json::binary({}, 7), "[]"}),
         R"({"ok":true,"value":[{"bytes":[],"subtype":7},"[]"]})"},
        // A bare text is a failure without a kind of its own; every kind has its stable name.
        {std::unexpected(std::string("No such profile.")),
         R"({"ok":false,"error":"No such profile.","code":"failed"})"},
        {reject(ErrorCode::Conflict, "Another window saved this profile."),
         R"({"ok":false,"error":"Another window saved this profile.","code":"conflict"})"},
        {reject(ErrorCode::Busy, "b"), R"({"ok":false,"error":"b","code":"busy"})"},
        {reject(ErrorCode::Cancelled, "c"), R"({"ok":false,"error":"c","code":"cancelled"})"},
        {reject(ErrorCode::NotFound, "n"), R"({"ok":false,"error":"n","code":"not-found"})"},
        {reject(ErrorCode::InvalidArgs, "a"), R"({"ok":false,"error":"a","code":"invalid-args"})"},
        {reject(ErrorCode::Io, "i"), R"({"ok":false,"error":"i","code":"io"})"},
        {reject(ErrorCode::Refused, "r"), R"({"ok":false,"error":"r","code":"refused"})"},
        {reject(ErrorCode::Stale, "s"), R"({"ok":false,"error":"s","code":"stale"})"},
        {reject(ErrorCode::Unreachable, "u"), R"({"ok":false,"error":"u","code":"unreachable"})"},
        {reject(ErrorCode::Damaged, "d"), R"({"ok":false,"error":"d","code":"damaged"})"},
        // A layer that adds its own words keeps the kind it was given.
        {std::unexpected(in_context("Could not check for updates: ",
                                    reject(ErrorCode::Unreachable, "timed out").error())),
         R"({"ok":false,"error":"Could not check for updates: timed out","code":"unreachable"})"},
        // A text that cannot be encoded keeps no kind it could be mistaken for.
        {reject(ErrorCode::Conflict, "\xff"),
         R"({"ok":false,"error":"the reply could not be encoded","code":"failed"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reply_envelope(c.result), c.envelope);
}

TEST(ReplyEnvelope, AValueThatCannotBeEncodedBecomesARejection) {
    auto envelope = Json::parse(reply_envelope(Json("\xff")));
    EXPECT_EQ(envelope["ok"], false);
    EXPECT_EQ(envelope["code"], "damaged") << "a text in the value does not read";
    EXPECT_TRUE(
        envelope["error"].get<std::string>().starts_with("the reply could not be encoded: "))
        << envelope["error"];
}

} // namespace
} // namespace quillmark
