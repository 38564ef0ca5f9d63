// Reading the desktop pages' bridge messages: the run key gate and each shell operation's checks.
#include "shell/gtk/bridge_message.hpp"

#include <gtest/gtest.h>

namespace quillmark::gtk {
namespace {

class BridgeMessageTest : public ::testing::Test {
protected:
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
    const Json invoke{{"kind", "invoke"}, {"cmd", "read_json"}, {"args", {{"key", "a"}}}};
    std::string wrong_last = key->text();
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

    auto no_args = read(keyed({{"kind", "invoke"}, {"cmd", "x"}, {"args", "text"}}));
    ASSERT_TRUE(no_args);
    EXPECT_EQ(std::get<InvokeRequest>(*no_args).args, Json::object());
}

struct MalformedCase {
    const char *name;
    Json message;
    const char *reason;
};

class MalformedMessageTest : public BridgeMessageTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedMessageTest, IsAnsweredWithTheReason) {
    auto read_back = read(keyed(GetParam().message));
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().refusal, Refusal::Malformed);
    EXPECT_EQ(read_back.error().reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMessageTest,
    ::testing::Values(
        MalformedCase{"UnknownKind", {{"kind", "eval"}}, "unknown bridge message kind"},
        MalformedCase{
            "InvokeWithoutCommand", {{"kind", "invoke"}}, "an invoke message needs the text `cmd`"},
        MalformedCase{"UnknownOperation",
                      {{"kind", "shell"}, {"op", "exec"}},
                      "unknown shell operation `exec`"},
        MalformedCase{"LabelWithPath",
                      {{"kind", "shell"}, {"op", "create"}, {"label", "../main"}},
                      "invalid window label"},
        MalformedCase{"LabelTooLong",
                      {{"kind", "shell"}, {"op", "show"}, {"label", std::string(65, 'a')}},
                      "invalid window label"},
        MalformedCase{"QueryLeavingThePage",
                      {{"kind", "shell"}, {"op", "create"}, {"label", "w"}, {"query", "a#b"}},
                      "invalid window query"},
        MalformedCase{"QueryWithSpace",
                      {{"kind", "shell"}, {"op", "create"}, {"label", "w"}, {"query", "a b"}},
                      "invalid window query"},
        MalformedCase{"EventName",
                      {{"kind", "shell"}, {"op", "emit"}, {"event", "a b"}},
                      "invalid event name"},
        MalformedCase{"EmitTarget",
                      {{"kind", "shell"}, {"op", "emit"}, {"event", "e"}, {"target", 3}},
                      "invalid window label"},
        MalformedCase{"CloseWithoutLabel",
                      {{"kind", "shell"}, {"op", "close"}},
                      "shell operation `close` needs the text `label`"},
        MalformedCase{"InterceptWithoutFlag",
                      {{"kind", "shell"}, {"op", "intercept_close"}, {"enabled", "yes"}},
                      "shell operation `intercept_close` needs the yes/no `enabled`"},
        MalformedCase{"FilterPattern",
                      {{"kind", "shell"},
                       {"op", "save_dialog"},
                       {"filters", {{{"name", "x"}, {"extensions", {"j*"}}}}}},
                      "filter extensions are letters and digits only"},
        MalformedCase{"WriteWithoutText",
                      {{"kind", "shell"}, {"op", "write_chosen_file"}, {"handle", "h"}},
                      "shell operation `write_chosen_file` needs the text `text`"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BridgeMessageTest, SaveDialogKeepsOnlyTheFileNameOfTheSuggestedPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/etc/passwd", "passwd"},  {"../../x.json", "x.json"},
        {"C:\\a\\b.csv", "b.csv"},  {"..", ""},
        {"plain.txt", "plain.txt"},
    };
    for (const auto &[path, name] : cases) {
        auto read_back = read(keyed({{"kind", "shell"},
                                     {"op", "save_dialog"},
                                     {"defaultPath", path},
                                     {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}));
        ASSERT_TRUE(read_back) << path;
        const auto &dialog = std::get<SaveDialogRequest>(*read_back);
        EXPECT_EQ(dialog.suggested_name, name) << path;
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"json"});
    }
}

TEST_F(BridgeMessageTest, CreateTakesDefaultsAndBoundsTheSize) {
    auto plain = read(keyed({{"kind", "shell"}, {"op", "create"}, {"label", "trading-rules"}}));
    ASSERT_TRUE(plain);
    const auto &created = std::get<CreateRequest>(*plain);
    EXPECT_EQ(created.query, "");
    EXPECT_EQ(created.width, 1000);
    EXPECT_EQ(created.height, 800);

    auto sized = read(keyed({{"kind", "shell"},
                             {"op", "create"},
                             {"label", "w"},
                             {"query", "?window=backtest-charts"},
                             {"width", 5},
                             {"height", 1e9},
                             {"title", nullptr}}));
    ASSERT_TRUE(sized);
    const auto &bounded = std::get<CreateRequest>(*sized);
    EXPECT_EQ(bounded.query, "window=backtest-charts");
    EXPECT_EQ(bounded.width, 100);
    EXPECT_EQ(bounded.height, 16384);
}

TEST_F(BridgeMessageTest, EmitToAllOrToOneWindow) {
    auto to_all = read(keyed({{"kind", "shell"},
                              {"op", "emit"},
                              {"event", "quillmark-quit-ready"},
                              {"payload", {{"label", "x"}}},
                              {"target", nullptr}}));
    ASSERT_TRUE(to_all);
    EXPECT_FALSE(std::get<EmitRequest>(*to_all).target);
    EXPECT_EQ(std::get<EmitRequest>(*to_all).payload, (Json{{"label", "x"}}));

    auto to_one =
        read(keyed({{"kind", "shell"}, {"op", "emit"}, {"event", "e"}, {"target", "main"}}));
    ASSERT_TRUE(to_one);
    EXPECT_EQ(std::get<EmitRequest>(*to_one).target, "main");
    EXPECT_TRUE(std::get<EmitRequest>(*to_one).payload.is_null());
}

TEST(RunKeyTest, EachRunHasItsOwnKeyAndOnlyTheWholeKeyMatches) {
    auto first = RunKey::generate();
    auto second = RunKey::generate();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text().size(), 64u);
    EXPECT_NE(first->text(), second->text());
    EXPECT_TRUE(first->matches(first->text()));
    EXPECT_FALSE(first->matches(second->text()));
    EXPECT_FALSE(first->matches(first->text().substr(0, 32)));
}

} // namespace
} // namespace quillmark::gtk
