// The dispatcher: lookup, argument kinds and their texts, sync and async replies.
#include "bridge/dispatcher.hpp"

#include <chrono>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "bridge/settings.hpp"
#include "main/command_table.hpp"
#include "shell/shell.hpp"

namespace quillmark {
namespace {

class NullShell final : public Shell {
public:
    std::expected<void, std::string> run(Dispatcher &, ShellHooks) override { return {}; }
    void post_to_main(std::function<void()> task) override { task(); }
    void emit(std::string_view, const Json &, std::optional<std::string_view>) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    void hide_window(std::string_view) override {}
    void unminimize_show_focus(std::string_view) override {}
    void quit_after_reply(int) override {}
};

CommandResult echo_args(const Args &args, CallContext &ctx) {
    Json out = Json::object();
    out["window"] = ctx.window;
    out["fromMs"] = args.integer("fromMs");
    out["name"] = args.optional_text("name") ? Json(*args.optional_text("name")) : Json(nullptr);
    out["flag"] = args.optional_bool("flag") ? Json(*args.optional_bool("flag")) : Json(nullptr);
    return out;
}

std::atomic<bool> release_slow{false};

CommandResult slow(const Args &, CallContext &) {
    release_slow.wait(false);
    return Json("slow done");
}

CommandResult quick(const Args &args, CallContext &) { return Json(args.text("key")); }

CommandResult throws(const Args &, CallContext &) { throw std::runtime_error("boom"); }

constexpr ArgSpec echo_spec[] = {
    {"fromMs", ArgKind::Integer}, {"name", ArgKind::OptionalText}, {"flag", ArgKind::OptionalBool}};
constexpr ArgSpec key_spec[] = {{"key", ArgKind::Text}};

constexpr CommandSpec test_table[] = {
    {"ai_dev_usage_enabled", RunMode::Sync, {}, nullptr},
    {"echo", RunMode::Sync, echo_spec, echo_args},
    {"echo_async", RunMode::Async, echo_spec, echo_args},
    {"main_only", RunMode::Sync, key_spec, quick, Caller::MainWindowOnly, "Only main may."},
    {"quick", RunMode::Sync, key_spec, quick},
    {"slow", RunMode::Async, {}, slow},
    {"throws", RunMode::Sync, {}, throws},
};
static_assert(is_valid_command_table(test_table));

class DispatcherTest : public ::testing::Test {
protected:
    CommandResult call(std::string_view name, std::string args, std::string window = "main") {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        dispatcher.dispatch(name, std::move(args), std::move(window),
                            [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        return future.get();
    }

    NullShell shell;
    Settings settings;
    AppContext app{shell, settings, std::filesystem::path("/nonexistent")};
    TaskRunner tasks;
    Dispatcher dispatcher{test_table, app, tasks};
};

TEST_F(DispatcherTest, UnknownNamesAreRejectedWithTheNameAsSent) {
    for (const char *name : {"READ_JSON", "Echo", "", "echo "}) {
        auto reply = call(name, "{}");
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "command " + std::string(name) + " not found");
        EXPECT_EQ(reply.error().code, ErrorCode::NotFound);
    }
}

TEST_F(DispatcherTest, MissingRequiredKeyText) {
    auto reply = call("quick", "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "invalid args `key` for command `quick`: command quick missing "
                             "required key key");
    EXPECT_EQ(reply.error().code, ErrorCode::InvalidArgs);
}

struct IntegerCase {
    const char *json;
    bool accepted;
};

class IntegerArgTest : public DispatcherTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerArgTest, FromMs) {
    auto reply = call("echo", std::string("{\"fromMs\":") + GetParam().json + "}");
    if (GetParam().accepted) {
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["fromMs"].dump(), GetParam().json);
    } else {
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().message.starts_with("invalid args `fromMs` for command `echo`: "))
            << reply.error();
        EXPECT_EQ(reply.error().code, ErrorCode::InvalidArgs);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IntegerArgTest,
                         ::testing::Values(IntegerCase{"1700000000000", true},
                                           IntegerCase{"-9223372036854775808", true},
                                           IntegerCase{"9223372036854775807", true},
                                           IntegerCase{"1.5", false}, IntegerCase{"1e12", false},
                                           IntegerCase{"\"1700000000000\"", false},
                                           IntegerCase{"9223372036854775808", false},
                                           IntegerCase{"null", false}, IntegerCase{"true", false}));

TEST_F(DispatcherTest, OptionalKindsTreatAbsentAsNullAndRefuseOtherTypes) {
    auto absent = call("echo", R"({"fromMs":1,"extra":[1,2]})");
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_TRUE((*absent)["name"].is_null());
    EXPECT_TRUE((*absent)["flag"].is_null());
    EXPECT_FALSE(call("echo", R"({"fromMs":1,"name":5})"));
    EXPECT_FALSE(call("echo", R"({"fromMs":1,"flag":"yes"})"));
    auto given = call("echo", R"({"fromMs":1,"name":"x","flag":false})");
    ASSERT_TRUE(given);
    EXPECT_EQ((*given)["name"], "x");
    EXPECT_EQ((*given)["flag"], false);
}

TEST_F(DispatcherTest, NonObjectArgumentsCountAsEmpty) {
    for (const char *args : {"[1]", "5", "null", ""}) {
        auto reply = call("quick", args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "invalid args `key` for command `quick`: command quick missing "
                                 "required key key");
    }
}

TEST_F(DispatcherTest, DeepOrBrokenArgumentsGetAClearError) {
    std::string deep(200000, '[');
    auto reply = call("quick", deep);
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().message.find("nested too deeply"), std::string::npos);
    EXPECT_EQ(reply.error().code, ErrorCode::InvalidArgs);
    auto lone = call("quick", R"({"key":"\ud800"})");
    ASSERT_FALSE(lone);
    EXPECT_TRUE(lone.error().message.starts_with("invalid args for command `quick`: "))
        << lone.error();
}

TEST_F(DispatcherTest, TheTableDecidesWhichWindowsMayCall) {
    // Refused before its arguments are read, so a wrong caller learns nothing about them.
    for (const char *args : {R"({"key":"k"})", "{}"}) {
        auto refused = call("main_only", args, "trading-rules");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Only main may.");
        EXPECT_EQ(refused.error().code, ErrorCode::Refused);
    }
    auto allowed = call("main_only", R"({"key":"k"})", "main");
    ASSERT_TRUE(allowed) << allowed.error();
    EXPECT_EQ(*allowed, "k");
}

TEST_F(DispatcherTest, AiDevUsageAnswersFalseWithAnyArguments) {
    for (const char *args : {"{}", R"({"x":1})", "[]"}) {
        auto reply = call("ai_dev_usage_enabled", args);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, false);
    }
}

TEST_F(DispatcherTest, AsyncBadArgumentsAreAnsweredFromTheTask) {
    auto reply = call("echo_async", "{}", "trading-rules");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "invalid args `fromMs` for command `echo_async`: command echo_async "
                             "missing required key fromMs");
    auto ok = call("echo_async", R"({"fromMs":3})", "trading-rules");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["window"], "trading-rules");
}

TEST_F(DispatcherTest, SyncCommandsAnswerWhileAnAsyncOneWaits) {
    release_slow = false;
    std::promise<CommandResult> slow_reply;
    dispatcher.dispatch("slow", "{}", "main",
                        [&](CommandResult r) { slow_reply.set_value(std::move(r)); });
    auto quick_reply = call("quick", R"({"key":"k"})");
    ASSERT_TRUE(quick_reply);
    auto slow_future = slow_reply.get_future();
    EXPECT_EQ(slow_future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release_slow = true;
    release_slow.notify_all();
    EXPECT_EQ(*slow_future.get(), "slow done");
}

TEST_F(DispatcherTest, AnEscapingExceptionBecomesAText) {
    auto reply = call("throws", "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "command throws failed: boom");
    EXPECT_EQ(reply.error().code, ErrorCode::Failed);
}

} // namespace
} // namespace quillmark
