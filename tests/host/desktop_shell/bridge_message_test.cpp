// Reading the desktop pages' bridge messages: the run key gate, command calls, window operations.
#include "shell/gtk/bridge_message.hpp"

#include <gtest/gtest.h>

#include "bridge/bytes_request.hpp"

namespace quillmark::gtk {
namespace {

// Each test gets its own run key and feeds message texts to the reader through two helpers:
// keyed() builds the envelope that should be accepted, and read() hands a text to the parser
// together with that key. The tests then look at which request type came back, or which refusal
// and reason. A text whose key does not match is Unkeyed; one with the right key but unusable
// content is Malformed.
class BridgeMessageTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can dereference `key`
    // without checking it.
    void SetUp() override {
        auto generated = RunKey::generate();
        ASSERT_TRUE(generated);
        key.emplace(*generated);
    }

    // `message` wrapped with the right run key.
    [[nodiscard]] std::string keyed(const Json &message) const {
        return Json{{"key", key->text()}, {"message", message}}.dump();
    }

    [[nodiscard]] std::expected<BridgeRequest, RefusedMessage> read(const std::string &text) const {
        return read_bridge_message(text, *key);
    }

    std::optional<RunKey> key;
};

TEST_F(BridgeMessageTest, MessagesWithoutTheRightKeyAreIgnoredUnread) {
    // The arguments hold a "key" of their own. The text below without an outer key shows that this
    // inner one does not count as the run key.
    const Json invoke{{"kind", "invoke"}, {"cmd", "read_json"}, {"args", {{"key", "a"}}}};
    std::string wrong_last = key->text();
    // The last character changes whatever it was: 'a' becomes 'b', anything else becomes 'a'. The
    // length stays right, so only a comparison that reaches the final character can refuse it.
    wrong_last.back() = wrong_last.back() == 'a' ? 'b' : 'a';
    const std::vector<std::string> texts = {
        "not json",
        "[1,2]",
        Json{{"message", invoke}}.dump(),
        Json{{"key", nullptr}, {"message", invoke}}.dump(),
        Json{{"key", 12}, {"message", invoke}}.dump(),
        Json{{"key", ""}, {"message", invoke}}.dump(),
        Json{{"key", key->text().substr(0, 63)}, {"message", invoke}}.dump(),
        Json{{"key", key->text() + "0"}, {"message", invoke}}.dump(),
        Json{{"key", wrong_last}, {"message", invoke}}.dump(),
    };
    for (const std::string &text : texts) {
        auto read_back = read(text);
        ASSERT_FALSE(read_back) << text;
        EXPECT_EQ(read_back.error().refusal, Refusal::Unkeyed) << text;
    }
}

TEST_F(BridgeMessageTest, KeyedInvokeCarriesTheCommandAndItsArgumentsObject) {
    auto read_back = read(keyed(
        {{"kind", "invoke"}, {"cmd", "write_json"}, {"args", {{"key", "k"}, {"value", {1, 2}}}}}));
    ASSERT_TRUE(read_back);
    const auto &invoke = std::get<InvokeRequest>(*read_back);
    EXPECT_EQ(invoke.command, "write_json");
    EXPECT_EQ(invoke.args, Json::parse(R"({"key":"k","value":[1,2]})"));

    // Arguments that are not an object do not refuse the call: the text is dropped and the command
    // gets an empty object.
    auto no_args = read(keyed({{"kind", "invoke"}, {"cmd", "x"}, {"args", "text"}}));
    ASSERT_TRUE(no_args);
    EXPECT_EQ(std::get<InvokeRequest>(*no_args).args, Json::object());
}

TEST_F(BridgeMessageTest, ABytesRequestGivesItsCommandTheBytesAsTheyWere) {
    // The length is given because the data holds a NUL, where a plain C string would end. The
    // thirteenth byte is the literal's own terminator. The newlines inside matter too: only the
    // first newline after the JSON may separate it from the bytes.
    const std::string bytes("\x89PNG\r\n\x1a\n\0{\n}", 13);
    const Json invoke{
        {"kind", "invoke"}, {"cmd", "save_image_bytes"}, {"args", {{"bytes", "forged"}}}};
    auto read_back =
        read_posted_text(std::string(bytes_request_head) + keyed(invoke) + "\n" + bytes, *key);
    ASSERT_TRUE(read_back);
    const auto &call = std::get<InvokeRequest>(*read_back);
    EXPECT_EQ(call.command, "save_image_bytes");
    // get_binary() throws for any other JSON type, so this also shows that the posted bytes
    // replaced the text "forged" from the message.
    const auto &held = call.args.at("bytes").get_binary();
    EXPECT_EQ(std::string(held.begin(), held.end()), bytes);

    // The same text without the head is a plain message; a shell operation carries no bytes, and
    // a bytes request needs the run key like any other.
    EXPECT_EQ(std::get<InvokeRequest>(*read_posted_text(keyed(invoke), *key)).args.at("bytes"),
              "forged");
    // The last case has the right key but no newline after the JSON, so there is no keyed part to
    // split off and it counts as Unkeyed, not Malformed.
    const std::vector<std::pair<std::string, Refusal>> refused = {
        {std::string(bytes_request_head) + keyed({{"kind", "shell"}, {"op", "list"}}) + "\nxy",
         Refusal::Malformed},
        {std::string(bytes_request_head) + Json{{"message", invoke}}.dump() + "\nxy",
         Refusal::Unkeyed},
        {std::string(bytes_request_head) + keyed(invoke), Refusal::Unkeyed},
    };
    for (const auto &[text, refusal] : refused) {
        auto refused_read = read_posted_text(text, *key);
        ASSERT_FALSE(refused_read) << text;
        EXPECT_EQ(refused_read.error().refusal, refusal) << text;
    }
}

TEST_F(BridgeMessageTest, KeyedShellMessageIsHandedOnWhole) {
    const Json message{{"kind", "shell"}, {"op", "create"}, {"label", "w"}, {"query", "a=1"}};
    auto read_back = read(keyed(message));
    ASSERT_TRUE(read_back);
    EXPECT_EQ(std::get<ShellRequest>(*read_back).message, message);
}

TEST_F(BridgeMessageTest, KeyedMessagesOfNoKnownKindAreAnsweredWithTheReason) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"kind", "eval"}}, "unknown bridge message kind"},
        {{{"kind", "invoke"}}, "an invoke message needs the text `cmd`"},
    };
    for (const auto &[message, reason] : cases) {
        auto read_back = read(keyed(message));
        ASSERT_FALSE(read_back) << message;
        EXPECT_EQ(read_back.error().refusal, Refusal::Malformed);
        EXPECT_EQ(read_back.error().reason, reason);
    }
    // The key is right but `message` is a number, so the refusal comes from the envelope's shape,
    // before any kind is looked at.
    auto without_message = read(Json{{"key", key->text()}, {"message", 3}}.dump());
    ASSERT_FALSE(without_message);
    EXPECT_EQ(without_message.error().reason, "the bridge message has no `message` object");
}

TEST(RunKeyTest, EachRunHasItsOwnKeyAndOnlyTheWholeKeyMatches) {
    auto first = RunKey::generate();
    auto second = RunKey::generate();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text().size(), 64u);
    EXPECT_NE(first->text(), second->text());
    EXPECT_TRUE(first->matches(first->text()));
    EXPECT_FALSE(first->matches(second->text()));
    // Half of the right key must fail, which a comparison over only the given length would let
    // through.
    EXPECT_FALSE(first->matches(first->text().substr(0, 32)));
}

} // namespace
} // namespace quillmark::gtk
