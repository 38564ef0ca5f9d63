// Reply values as the shells send them: raw replies spliced unchanged, trees in compact form.
#include "bridge/json.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(ReplyValueText, ARawReplyIsSplicedByteForByte) {
    // Spacing and number spelling a tree would not keep show that the text was not re-serialised.
    const std::string text = R"([ {"open": 1.10, "t":1e3} , null ])";
    auto out = reply_value_text(raw_json_reply(text));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, text);
}

TEST(ReplyValueText, OtherValuesAreCompact) {
    struct Case {
        Json value;
        std::string text;
    };
    const Case cases[] = {
        {Json(nullptr), "null"},
        {Json{{"b", 1}, {"a", "x"}}, R"({"b":1,"a":"x"})"},
        {Json::array({1.5, "\"q\""}), R"([1.5,"\"q\""])"},
        // A binary value of another subtype is not a raw reply.
        {Json::binary({'[', ']'}, 7), R"({"bytes":[91,93],"subtype":7})"},
    };
    for (const Case &c : cases) {
        auto out = reply_value_text(c.value);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, c.text);
    }
}

TEST(ReplyValueText, AnInvalidStringIsAnErrorNotAThrow) {
    auto out = reply_value_text(Json("\xff"));
    ASSERT_FALSE(out);
    EXPECT_FALSE(out.error().empty());
}

} // namespace
} // namespace quillmark
