// The dispatcher: lookup, argument kinds and their texts, where commands run, sync and async
// replies.
#include "bridge/dispatcher.hpp"

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/settings.hpp"
#include "main/command_table.hpp"
#include "support/null_shell.hpp"

namespace quillmark {
namespace {

using testing_support::NullShell;

// A shell whose main thread is the test's: posted tasks wait until run_posted().
class QueueShell final : public NullShell {
public:
    // Only queues the task, so a command that needs the main thread stays unanswered until the
    // test calls run_posted(). The inner scope frees m_lock before the notify, so the woken waiter
    // can take it at once.
    void post_to_main(std::function<void()> task) override {
        {
            std::scoped_lock guard(m_lock);
            m_posted.push_back(std::move(task));
        }
        m_posted_changed.notify_all();
    }
    // Waits until a task is posted, then runs every posted task on the calling thread.
    void run_posted() {
        std::deque<std::function<void()>> tasks;
        {
            // The predicate covers a task posted before this wait began: a non-empty queue returns
            // at once, so no wake-up is lost. Spurious wake-ups go back to waiting.
            std::unique_lock guard(m_lock);
            m_posted_changed.wait(guard, [this] { return !m_posted.empty(); });
            // Swapping the queue out lets the tasks run with m_lock free. A task that posts
            // another one would otherwise lock the same mutex twice; as it is, the new task waits
            // for the next run_posted().
            tasks.swap(m_posted);
        }
        for (auto &task : tasks)
            task();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted_changed;
    std::deque<std::function<void()>> m_posted;
};

// Sends back what the body received, so a test can see how the arguments were read. An absent
// optional becomes null, which keeps it apart from a given false: {"fromMs":1,"flag":false} yields
// name null and flag false.
CommandResult echo_args(const Args &args, CallContext &ctx) {
    Json out = Json::object();
    out["window"] = ctx.window;
    out["fromMs"] = args.integer("fromMs");
    out["name"] = args.optional_text("name") ? Json(*args.optional_text("name")) : Json(nullptr);
    out["flag"] = args.optional_bool("flag") ? Json(*args.optional_bool("flag")) : Json(nullptr);
    return out;
}

// Holds slow() back until a test opens it. A waiter sleeps while the value is false, and storing
// true does not wake it by itself, so notify_all must follow the store.
std::atomic<bool> release_slow{false};

CommandResult slow(const Args &, CallContext &) {
    release_slow.wait(false);
    return Json("slow done");
}

CommandResult quick(const Args &args, CallContext &) { return Json(args.text("key")); }

CommandResult throws(const Args &, CallContext &) { throw std::runtime_error("boom"); }

// Its row in the table declares no arguments, so this read breaks the declaration even when the
// message carries the key.
CommandResult reads_undeclared(const Args &args, CallContext &) {
    return Json(args.text("missing"));
}

// Where and in which order commands ran: the thread and the `key` of each call.
std::mutex ran_lock;
// Shared by the tests that record runs, so each of them clears it first. They read it without
// ran_lock, which holds only because they have collected the reply of every recorded command by
// then.
std::vector<std::pair<std::thread::id, std::string>> ran;
// Starts open, so records_run blocks only in a test that closes it. Such a test has to open it
// again before it waits for a reply, or that wait would not end.
std::atomic<bool> release_held{true};

CommandResult records_run(const Args &args, CallContext &) {
    // Waits before taking ran_lock, so a held command does not keep the lock while it sleeps.
    release_held.wait(false);
    std::scoped_lock guard(ran_lock);
    ran.emplace_back(std::this_thread::get_id(), args.text("key"));
    return Json(args.text("key"));
}

// The address of the string the body received, to tell a moved argument from a copy.
CommandResult value_address(const Args &args, CallContext &) {
    // nlohmann keeps a string behind a pointer, so moving a Json hands over the same std::string
    // object while a copy makes another at a new address. The address travels back as a plain
    // number.
    const auto *text = &args.value("value").get_ref<const std::string &>();
    return Json(reinterpret_cast<std::uintptr_t>(text));
}

constexpr ArgSpec echo_spec[] = {
    {"fromMs", ArgKind::Integer}, {"name", ArgKind::OptionalText}, {"flag", ArgKind::OptionalBool}};
constexpr ArgSpec key_spec[] = {{"key", ArgKind::Text}};
constexpr ArgSpec value_spec[] = {{"value", ArgKind::Value}};

// Rows stand in ascending order of name; put a new one in its place. echo and echo_async share
// specification and body and differ only in mode, so a difference between their replies comes from
// the mode. The first row has no body, so its answer cannot come from a function above.
constexpr CommandSpec test_table[] = {
    {"ai_dev_usage_enabled", RunMode::Sync, {}, nullptr},
    {"echo", RunMode::Sync, echo_spec, echo_args},
    {"echo_async", RunMode::Async, echo_spec, echo_args},
    {"main_only", RunMode::Sync, key_spec, quick, Caller::MainWindowOnly, "Only main may."},
    {"on_main", RunMode::MainThread, key_spec, records_run},
    {"quick", RunMode::Sync, key_spec, quick},
    {"reads_undeclared", RunMode::Sync, {}, reads_undeclared},
    {"recorded", RunMode::Sync, key_spec, records_run},
    {"slow", RunMode::Async, {}, slow},
    {"throws", RunMode::Sync, {}, throws},
    {"value_address", RunMode::Sync, value_spec, value_address},
};
// Checked while compiling: a table the rule refuses stops the build instead of failing a test.
static_assert(is_valid_command_table(test_table));

class DispatcherTest : public ::testing::Test {
protected:
    // Dispatches and waits for the reply; `args` is JSON text, as a shell would have parsed it.
    CommandResult call(std::string_view name, std::string_view args, std::string window = "main") {
        return call_parsed(name, Json::parse(args), std::move(window));
    }
    CommandResult call_parsed(std::string_view name, Json args, std::string window = "main") {
        // The callback refers to this local promise, so get() must stay the last step. Do not send
        // a MainThread command through here: its body waits for run_posted(), which this thread
        // cannot reach while it blocks in get().
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        dispatcher.dispatch(name, std::move(args), std::move(window),
                            [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        return future.get();
    }
    // Dispatches and answers the reply's future.
    std::future<CommandResult> start(std::string_view name, std::string_view args) {
        // start() returns before the reply may have come, so the callback shares ownership of the
        // promise and keeps it alive after this frame is gone.
        auto promise = std::make_shared<std::promise<CommandResult>>();
        auto future = promise->get_future();
        dispatcher.dispatch(name, Json::parse(args), "main",
                            [promise](CommandResult r) { promise->set_value(std::move(r)); });
        return future;
    }

    // Members are built in this order and destroyed in reverse: app needs shell and settings, and
    // dispatcher needs app and tasks, so dispatcher comes last. The folder need not exist, as no
    // command body above touches the data folder.
    QueueShell shell;
    Settings settings;
    AppContext app{shell, settings, std::filesystem::path("/nonexistent")};
    TaskRunner tasks;
    Dispatcher dispatcher{test_table, app, tasks, app.shell};
};

TEST_F(DispatcherTest, UnknownNamesAreRejectedWithTheNameAsSent) {
    // Lookup is exact: "Echo" differs from a real name by case and "echo " by a trailing space,
    // and neither is folded or trimmed. The reply quotes the name unchanged, so the last one has
    // two spaces before "not found".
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
    // Raw JSON text, spliced unquoted into the message, so null, true and a quoted number arrive
    // as their own types.
    const char *json;
    bool accepted;
};

class IntegerArgTest : public DispatcherTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerArgTest, FromMs) {
    auto reply = call("echo", std::string("{\"fromMs\":") + GetParam().json + "}");
    if (GetParam().accepted) {
        ASSERT_TRUE(reply) << reply.error();
        // Comparing texts shows any detour through a double: 9223372036854775807 would come back
        // as 9223372036854775808.
        EXPECT_EQ((*reply)["fromMs"].dump(), GetParam().json);
    } else {
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().message.starts_with("invalid args `fromMs` for command `echo`: "))
            << reply.error();
        EXPECT_EQ(reply.error().code, ErrorCode::InvalidArgs);
    }
}

// The accepted extremes are the limits of a signed 64-bit integer. One past the upper limit parses
// as unsigned and must be refused, not wrapped to a negative. 1e12 is a whole number, but its
// notation parses as a float, so it is refused too.
INSTANTIATE_TEST_SUITE_P(Kinds, IntegerArgTest,
                         ::testing::Values(IntegerCase{"1700000000000", true},
                                           IntegerCase{"-9223372036854775808", true},
                                           IntegerCase{"9223372036854775807", true},
                                           IntegerCase{"1.5", false}, IntegerCase{"1e12", false},
                                           IntegerCase{"\"1700000000000\"", false},
                                           IntegerCase{"9223372036854775808", false},
                                           IntegerCase{"null", false}, IntegerCase{"true", false}));

TEST_F(DispatcherTest, OptionalKindsTreatAbsentAsNullAndRefuseOtherTypes) {
    // The undeclared "extra" is passed over without an error; only declared arguments are checked.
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
    for (Json args : {Json::array({1}), Json(5), Json(nullptr), Json("text")}) {
        auto reply = call_parsed("quick", args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "invalid args `key` for command `quick`: command quick missing "
                                 "required key key");
    }
}

TEST_F(DispatcherTest, ArgumentsAreMovedIntoTheBodyNeverCopied) {
    Json args = {{"value", std::string(1 << 20, 'x')}};
    // Taken before the move, while args still owns the string. The original stays alive inside the
    // moved value, so a copy could not sit at the same address.
    const auto sent = reinterpret_cast<std::uintptr_t>(&args["value"].get_ref<std::string &>());
    auto reply = call_parsed("value_address", std::move(args));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->get<std::uintptr_t>(), sent);
}

TEST_F(DispatcherTest, ReadingAnUndeclaredArgumentIsTheCommandsFailure) {
    auto reply = call("reads_undeclared", R"({"missing":"given anyway"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "command reads_undeclared failed: argument `missing` read as a value, "
                             "which the command does not declare");
    EXPECT_EQ(reply.error().code, ErrorCode::Failed);
}

TEST_F(DispatcherTest, SyncCommandsRunOneAfterAnotherInArrivalOrderOffTheCallingThread) {
    ran.clear();
    // Closed before the first dispatch, otherwise "a" could finish before the check that its reply
    // is still pending.
    release_held = false;
    std::vector<std::future<CommandResult>> replies;
    // dispatch returns while the first command is still held: the caller never waits for one.
    for (const char *key : {"a", "b", "c", "d"})
        replies.push_back(start("recorded", std::string(R"({"key":")") + key + "\"}"));
    // A zero wait only looks at the state: timeout means the first reply is not there although all
    // four dispatches have returned.
    EXPECT_EQ(replies.front().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release_held = true;
    release_held.notify_all();
    for (auto &reply : replies)
        ASSERT_TRUE(reply.get());
    ASSERT_EQ(ran.size(), 4u);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        // Position i must hold the i-th key sent: i = 2 expects "c".
        EXPECT_EQ(ran[i].second, std::string(1, static_cast<char>('a' + i)));
        EXPECT_EQ(ran[i].first, ran[0].first) << "one worker runs them all";
    }
    EXPECT_NE(ran[0].first, std::this_thread::get_id());
}

TEST_F(DispatcherTest, MainThreadCommandsRunOnTheMainThreadInTheirTurn) {
    ran.clear();
    release_held = false;
    auto before = start("recorded", R"({"key":"before"})");
    auto on_main = start("on_main", R"({"key":"main"})");
    auto after = start("recorded", R"({"key":"after"})");
    // Opened before the first get(): all three commands pass through records_run, so "before"
    // could not finish with the latch closed.
    release_held = true;
    release_held.notify_all();
    ASSERT_TRUE(before.get());
    // Posted only once the command before it has finished; the one after waits for it.
    shell.run_posted();
    ASSERT_TRUE(on_main.get());
    ASSERT_TRUE(after.get());
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].second, "before");
    // This thread plays the main thread by calling run_posted(), so its id must stand beside the
    // key.
    EXPECT_EQ(ran[1], std::make_pair(std::this_thread::get_id(), std::string("main")));
    EXPECT_EQ(ran[2].second, "after");
    EXPECT_EQ(ran[2].first, ran[0].first);
}

TEST_F(DispatcherTest, TheTableDecidesWhichWindowsMayCall) {
    // Refused before its arguments are read, so a wrong caller learns nothing about them.
    for (const char *args : {R"({"key":"k"})", "{}"}) {
        // The second round sends no key, yet the answer is still the refusal and not the
        // missing-key text, which shows that the caller check comes first.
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
    // An earlier run may have left the latch open, and slow() would then return at once and prove
    // nothing.
    release_slow = false;
    auto slow_future = start("slow", "{}");
    auto quick_reply = call("quick", R"({"key":"k"})");
    ASSERT_TRUE(quick_reply);
    // Checked after the quick reply arrived, so the sync command finished while the async one was
    // still held.
    EXPECT_EQ(slow_future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release_slow = true;
    release_slow.notify_all();
    EXPECT_EQ(*slow_future.get(), "slow done");
}

TEST_F(DispatcherTest, AnEscapingExceptionBecomesAText) {
    auto reply = call("throws", "{}");
    ASSERT_FALSE(reply);
    // The text is the command's name joined with the exception's what(), here "boom".
    EXPECT_EQ(reply.error(), "command throws failed: boom");
    EXPECT_EQ(reply.error().code, ErrorCode::Failed);
}

} // namespace
} // namespace quillmark
