// The browser backend over real loopback HTTP, with a command table of test commands: where
// commands run, async replies, dropped replies, and the start-up failures.
#include "shell/browser/browser_shell.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "bridge/dispatcher.hpp"
#include "bridge/reply.hpp"
#include "main/command_table.hpp"
#include "main/settings.hpp"

namespace quillmark {
namespace {

// What the test commands saw; reset by each test.
struct Observed {
    std::mutex lock;
    std::vector<std::thread::id> sync_threads;
    std::thread::id async_thread;
    std::promise<void> slow_started;
    std::promise<void> release_slow;
    std::shared_future<void> released = release_slow.get_future().share();
};
Observed *observed = nullptr;

CommandResult quick(const Args &args, CallContext &) {
    std::lock_guard lock(observed->lock);
    observed->sync_threads.push_back(std::this_thread::get_id());
    return Json(args.text("key"));
}

CommandResult slow(const Args &, CallContext &) {
    observed->async_thread = std::this_thread::get_id();
    observed->slow_started.set_value();
    observed->released.wait();
    return Json("slow done");
}

CommandResult raw(const Args &, CallContext &) {
    RawJsonReply reply(16);
    reply.text().append(R"([1.50, {"a" :2}])");
    return std::move(reply).finish();
}

constexpr ArgSpec key_args[] = {{"key", ArgKind::Text}};
constexpr CommandSpec test_table[] = {
    {"quick", RunMode::Sync, key_args, quick},
    {"raw", RunMode::Sync, {}, raw},
    {"slow", RunMode::Async, {}, slow},
};
static_assert(is_valid_command_table(test_table));

struct Started {
    int port = 0;
    std::string token;
};

class BrowserShellTest : public ::testing::Test {
protected:
    void SetUp() override { observed = &m_observed; }

    void TearDown() override {
        release_slow();
        m_tasks.reset(); // joins the workers before the shell goes away
        m_stop.request_stop();
        if (m_runner.joinable())
            m_runner.join();
        observed = nullptr;
    }

    // Starts the shell on its own thread (the test's "main thread") and waits for its address.
    Started start(std::function<std::expected<void, std::string>()> setup = {}) {
        auto announced = std::make_shared<std::promise<std::string>>();
        auto address = announced->get_future();
        BrowserShellOptions options{
            .port = 0,
            .announce =
                [announced](std::string_view line) { announced->set_value(std::string(line)); },
            .stop = m_stop.get_token()};
        m_shell = make_browser_shell(std::move(options));
        m_app.emplace(AppContext{*m_shell, m_settings, std::filesystem::path("/nonexistent")});
        m_tasks.emplace();
        m_dispatcher.emplace(test_table, *m_app, *m_tasks);
        m_runner = std::jthread([this, setup = std::move(setup), announced] {
            m_main_thread = std::this_thread::get_id();
            m_run_result = m_shell->run(
                *m_dispatcher,
                ShellHooks{.setup = setup, .close_requested = {}, .second_instance = {}});
            if (!m_run_result)
                announced->set_value("");
        });
        std::string line = address.get();
        if (line.empty())
            return {};
        const std::string prefix = "Quillmark listening on http://127.0.0.1:";
        EXPECT_TRUE(line.starts_with(prefix)) << line;
        Started started;
        started.port = std::stoi(line.substr(prefix.size()));
        started.token = line.substr(line.find("token=") + 6);
        return started;
    }

    std::string agent(const Started &host, const std::string &label) {
        httplib::Client client("127.0.0.1", host.port);
        auto reply =
            client.Post("/_qm/session", {{"X-Quillmark-Token", host.token}},
                        Json{{"agent", true}, {"label", label}}.dump(), "application/json");
        EXPECT_TRUE(reply && reply->status == 200);
        return Json::parse(reply->body)["page"].get<std::string>();
    }

    // Sends `message` as the client holding `page`; answers status and body.
    static std::pair<int, std::string> send(const Started &host, const std::string &page,
                                            const Json &message) {
        httplib::Client client("127.0.0.1", host.port);
        client.set_read_timeout(std::chrono::seconds(60));
        auto reply = client.Post("/_qm/request",
                                 {{"X-Quillmark-Token", host.token}, {"X-Quillmark-Page", page}},
                                 message.dump(), "application/json");
        if (!reply)
            return {0, httplib::to_string(reply.error())};
        return {reply->status, reply->body};
    }

    static Json invoke(std::string cmd, Json args = Json::object()) {
        return Json{{"kind", "invoke"}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
    }

    void release_slow() {
        if (!m_released)
            m_observed.release_slow.set_value();
        m_released = true;
    }

    Observed m_observed;
    bool m_released = false;
    std::stop_source m_stop;
    Settings m_settings;
    std::unique_ptr<Shell> m_shell;
    std::optional<AppContext> m_app;
    std::optional<TaskRunner> m_tasks;
    std::optional<Dispatcher> m_dispatcher;
    std::jthread m_runner;
    std::thread::id m_main_thread;
    std::expected<void, std::string> m_run_result;
};

TEST_F(BrowserShellTest, SyncCommandsAnswerWhileAnAsyncCommandWaits) {
    Started host = start();
    std::string page = agent(host, "main");
    auto pending = std::async(std::launch::async, [&] { return send(host, page, invoke("slow")); });
    m_observed.slow_started.get_future().wait();

    for (int i = 0; i < 3; ++i) {
        auto [status, body] = send(host, page, invoke("quick", {{"key", "k" + std::to_string(i)}}));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(Json::parse(body), (Json{{"ok", true}, {"value", "k" + std::to_string(i)}}));
    }
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the async command is still waiting";

    release_slow();
    auto [status, body] = pending.get();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Json::parse(body), (Json{{"ok", true}, {"value", "slow done"}}));

    // Sync bodies ran on the thread that runs the shell, the async one on a worker.
    for (auto id : m_observed.sync_threads)
        EXPECT_EQ(id, m_main_thread);
    EXPECT_NE(m_observed.async_thread, m_main_thread);
}

TEST_F(BrowserShellTest, ARawReplyTravelsAsWrittenInsideTheEnvelope) {
    Started host = start();
    std::string page = agent(host, "main");
    auto [status, body] = send(host, page, invoke("raw"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, R"({"ok":true,"value":[1.50, {"a" :2}]})");
}

TEST_F(BrowserShellTest, RejectionsCarryTheHostsTextAndTheCallersLabelComesFromItsToken) {
    Started host = start();
    std::string page = agent(host, "trading-rules");
    auto [status, body] = send(host, page, invoke("READ_JSON"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Json::parse(body), (Json{{"ok", false}, {"error", "command READ_JSON not found"}}));

    auto label = send(host, page, Json{{"kind", "shell"}, {"op", "label"}, {"label", "main"}});
    EXPECT_EQ(Json::parse(label.second)["value"], "trading-rules");
}

TEST_F(BrowserShellTest, TheReplyOfAGoneClientIsDropped) {
    Started host = start();
    std::string page = agent(host, "main");
    auto pending = std::async(std::launch::async, [&] { return send(host, page, invoke("slow")); });
    m_observed.slow_started.get_future().wait();
    auto released = send(host, page, Json{{"kind", "shell"}, {"op", "release"}});
    EXPECT_EQ(released.first, 200);

    release_slow();
    EXPECT_EQ(pending.get().first, 410);
    EXPECT_EQ(send(host, page, invoke("quick", {{"key", "x"}})).first, 403)
        << "a released token is no longer accepted";
}

TEST_F(BrowserShellTest, AFailingSetupHookIsTheRunsFailureAndNothingIsServed) {
    Started host = start([]() -> std::expected<void, std::string> {
        return std::unexpected(std::string("data folder refused"));
    });
    m_runner.join();
    EXPECT_EQ(host.port, 0) << "no address was announced";
    ASSERT_FALSE(m_run_result);
    EXPECT_EQ(m_run_result.error(), "data folder refused");
}

} // namespace
} // namespace quillmark
