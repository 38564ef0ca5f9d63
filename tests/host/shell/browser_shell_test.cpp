// The browser backend over real loopback HTTP, with a command table of test commands: where
// commands run, async replies, dropped replies, and the start-up failures.
#include "shell/browser/browser_shell.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mman.h>

#include "bridge/bytes_request.hpp"
#include "bridge/reply.hpp"
#include "main/command_table.hpp"
#include "market_data/candle_feed.hpp"
#include "market_data/dates.hpp"
#include "market_data/day_files.hpp"
#include "platform/file_descriptor.hpp"
#include "shell/running_browser_shell.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

// What the test commands saw; reset by each test.
struct Observed {
    // Guards sync_threads. async_thread needs no lock: it is written before slow_started is set,
    // and a test that has waited for that sees it.
    std::mutex lock;
    std::vector<std::thread::id> sync_threads;
    std::thread::id async_thread;
    // Promises can be set once, so slow can run only once in a test.
    std::promise<void> slow_started;
    std::promise<void> release_slow;
    // Made from release_slow's future, so it has to be declared after release_slow; members are
    // initialised in the order they are declared. get_future may be called only once, hence the
    // shared copy kept here.
    std::shared_future<void> released = release_slow.get_future().share();
};
// The commands are plain functions in a constexpr table and cannot capture anything, so they reach
// the running test's state through this pointer. It must be set whenever a command can run.
Observed *observed = nullptr;

CommandResult quick(const Args &args, CallContext &) {
    std::lock_guard lock(observed->lock);
    observed->sync_threads.push_back(std::this_thread::get_id());
    return Json(args.text("key"));
}

CommandResult slow(const Args &, CallContext &) {
    // The thread is noted before the start is announced, and the wait comes last. Whoever saw
    // slow_started knows both the thread and that the command now occupies its worker.
    observed->async_thread = std::this_thread::get_id();
    observed->slow_started.set_value();
    observed->released.wait();
    return Json("slow done");
}

CommandResult raw(const Args &, CallContext &) {
    RawJsonReply reply(16);
    // The odd spacing and the trailing zero are there to be lost: reading the text as JSON and
    // writing it again would turn 1.50 into 1.5 and drop the blanks.
    reply.text().append(R"([1.50, {"a" :2}])");
    return std::move(reply).finish();
}

// The bytes it was given, with the key in front.
CommandResult echo_bytes(const Args &args, CallContext &) {
    // The bytes are copied by length, so a zero byte inside does not cut them short.
    return Json(args.text("key") + ":" + std::string(args.bytes(request_bytes_arg)));
}

// The text `key` offered as a download named "offered file.json", from a file with no name.
CommandResult offer(const Args &args, CallContext &ctx) {
    // A memory file has no path, so the descriptor moved into the offer is all the shell gets to
    // read from.
    FileDescriptor file(::memfd_create("offer", MFD_CLOEXEC));
    const std::string text = args.text("key");
    if (!file.valid() || write_all(file.get(), text) != 0)
        return reject(ErrorCode::Io, "no file to offer");
    return ctx.app.shell.offer_download(
        DownloadOffer{std::move(file), text.size(), "offered file.json"});
}

// Takes an upload's body and answers it after the key; a body that holds "refuse" is refused.
class KeyedUpload final : public UploadReceiver {
public:
    // The key goes in front, so the answer shows which offer's receiver took the body.
    explicit KeyedUpload(std::string key) : m_text(std::move(key) + ":") {}
    std::expected<void, CommandError> take(std::string_view piece) override {
        m_text += piece;
        // The whole text so far is searched, not just the new piece, because the socket may split
        // the word, as in "ref" and "use".
        if (m_text.find("refuse") != std::string::npos)
            return reject(ErrorCode::InvalidArgs, "refused");
        return {};
    }
    CommandResult finish() override { return Json(m_text); }

private:
    std::string m_text;
};

CommandResult offer_upload(const Args &args, CallContext &ctx) {
    // The offer owns its receiver, so each address has a separate one with text of its own.
    return ctx.app.shell.offer_upload(UploadOffer{std::make_unique<KeyedUpload>(args.text("key"))});
}

constexpr ArgSpec key_args[] = {{"key", ArgKind::Text}};
constexpr ArgSpec key_and_bytes_args[] = {{"key", ArgKind::Text},
                                          {request_bytes_arg, ArgKind::Bytes}};
// slow is the only Async entry; the others are Sync and share one worker, which is what the thread
// checks below rely on.
constexpr CommandSpec test_table[] = {
    {"echo_bytes", RunMode::Sync, key_and_bytes_args, echo_bytes},
    {"offer", RunMode::Sync, key_args, offer},
    {"offer_upload", RunMode::Sync, key_args, offer_upload},
    {"quick", RunMode::Sync, key_args, quick},
    {"raw", RunMode::Sync, {}, raw},
    {"slow", RunMode::Async, {}, slow},
};
// Evaluated while compiling, so a table that breaks the rules stops the build before a test runs.
static_assert(is_valid_command_table(test_table));

using testing_support::RunningBrowserShell;

class BrowserShellTest : public ::testing::Test {
protected:
    void SetUp() override { observed = &m_observed; }

    // The order matters. A command still waiting in slow is let go first, or stopping the host
    // could wait for it without end. observed is cleared last, since commands use it until the
    // host has stopped.
    void TearDown() override {
        release_slow();
        m_host.stop();
        observed = nullptr;
    }

    static Json invoke(std::string cmd, Json args = Json::object()) {
        return RunningBrowserShell::invoke(std::move(cmd), std::move(args));
    }

    // The address `offer_command` of the test table answers `page` for `key`.
    std::string offered_url(const std::string &page, const std::string &offer_command,
                            const std::string &key) {
        // The address comes out of the command's reply envelope, the same way a page would learn
        // it.
        auto [status, body] = m_host.send(page, invoke(offer_command, {{"key", key}}));
        EXPECT_EQ(status, 200);
        return Json::parse(body)["value"]["url"].get<std::string>();
    }

    // Tests call this themselves and TearDown calls it again. The flag makes the second call
    // harmless, where setting the promise twice would throw.
    void release_slow() {
        if (!m_released)
            m_observed.release_slow.set_value();
        m_released = true;
    }

    // Declared before m_host and so destroyed after it: the host is gone before the state its
    // commands use.
    Observed m_observed;
    bool m_released = false;
    RunningBrowserShell m_host;
};

TEST_F(BrowserShellTest, SyncCommandsAnswerWhileAnAsyncCommandWaits) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("main");
    // send returns only with the reply, so the waiting request needs a thread of its own.
    auto pending =
        std::async(std::launch::async, [&] { return m_host.send(page, invoke("slow")); });
    // Without this wait the quick commands could be answered before slow had even started, and the
    // test would prove nothing.
    m_observed.slow_started.get_future().wait();

    for (int i = 0; i < 3; ++i) {
        auto [status, body] =
            m_host.send(page, invoke("quick", {{"key", "k" + std::to_string(i)}}));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(Json::parse(body), (Json{{"ok", true}, {"value", "k" + std::to_string(i)}}));
    }
    // A wait of zero only looks whether the reply is there.
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the async command is still waiting";

    release_slow();
    auto [status, body] = pending.get();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Json::parse(body), (Json{{"ok", true}, {"value", "slow done"}}));

    // Sync bodies ran one after another on one worker, never on the thread that runs the shell;
    // the async one on a worker of its own.
    ASSERT_FALSE(m_observed.sync_threads.empty());
    // The list is read without the lock because all quick commands have been answered by now and
    // nothing adds to it any more.
    for (auto id : m_observed.sync_threads) {
        EXPECT_EQ(id, m_observed.sync_threads.front());
        EXPECT_NE(id, m_host.main_thread);
        EXPECT_NE(id, m_observed.async_thread);
    }
    EXPECT_NE(m_observed.async_thread, m_host.main_thread);
}

TEST_F(BrowserShellTest, ABytesRequestHandsItsBytesToTheCommandAndOnlyThere) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("main");
    // The length, 6, is given because the literal holds a zero byte. The line break inside shows
    // that only the first one ends the message and later ones belong to the bytes.
    const std::string bytes("a\nb\0{}", 6); // echoed as JSON text, so valid UTF-8
    auto bytes_request = [&](const Json &message, const std::string &type,
                             const std::string &carried) {
        // The body is the head, the message as JSON, one line break, then the bytes as they are.
        // dump() escapes line breaks within strings, so the message cannot contain the separator.
        return m_host.send_text(
            page, std::string(bytes_request_head) + message.dump() + "\n" + carried, type);
    };
    // Megabytes arrive over many reads of the socket, straight into the command's buffer.
    std::string megabytes(5 * 1024 * 1024 + 3, 'x');
    // A letter that depends on the position is set every 4,099 bytes: a at 0, then r, since 4,099
    // % 26 is 17. The step is just off 4,096, so the marks wander through reads of that size and a
    // lost or swapped read changes the text.
    for (std::size_t at = 0; at < megabytes.size(); at += 4099)
        megabytes[at] = static_cast<char>('a' + at % 26);
    struct Case {
        std::string name;
        std::pair<int, std::string> reply;
        std::pair<int, std::string> expected;
    };
    // The requests are sent while this array is being built, in the order written; the loop below
    // only compares. A command that refuses its arguments still answers 200 with ok false, while a
    // request that is itself malformed gets a 400.
    const Case cases[] = {
        {"bytes",
         bytes_request(invoke("echo_bytes", {{"key", "k"}}), "application/octet-stream", bytes),
         {200, Json{{"ok", true}, {"value", "k:" + bytes}}.dump()}},
        {"megabytes",
         bytes_request(invoke("echo_bytes", {{"key", "m"}}), "application/octet-stream", megabytes),
         {200, Json{{"ok", true}, {"value", "m:" + megabytes}}.dump()}},
        {"plain text for bytes",
         m_host.send(page, invoke("echo_bytes", {{"key", "k"}, {"bytes", "text"}})),
         {200, Json{{"ok", false},
                    {"error", "invalid args `bytes` for command `echo_bytes`: invalid type: string "
                              "\"text\", expected the bytes of a bytes request"},
                    {"code", "invalid-args"}}
                   .dump()}},
        {"a shell operation",
         bytes_request(Json{{"kind", "shell"}, {"op", "list"}}, "application/octet-stream", bytes),
         {400, "Only a command request carries bytes."}},
        {"no line break",
         m_host.send_text(page, std::string(bytes_request_head) + "{}", "application/octet-stream"),
         {400, "a bytes request has no line break after its message"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.reply, c.expected) << c.name;
}

TEST_F(BrowserShellTest, AnOfferedDownloadIsGivenOnceToARequestOfThisServersOwnPages) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("main");
    const auto offered = [&](const std::string &key) { return offered_url(page, "offer", key); };
    httplib::Client client("127.0.0.1", m_host.port);
    const std::string host = "127.0.0.1:" + std::to_string(m_host.port);
    // No HTTP answer becomes status 0, which matches none of the expected codes.
    const auto fetch = [&](const std::string &url, httplib::Headers headers) {
        auto reply = client.Get(url, headers);
        return reply ? std::pair{reply->status, reply->body} : std::pair{0, std::string()};
    };

    const std::string url = offered("the file's bytes");
    ASSERT_TRUE(url.starts_with("/_qm/download/"));
    struct Case {
        std::string name;
        httplib::Headers headers;
        int status;
    };
    // Refusals come before the offer is taken: it is still there for the real download after.
    const Case refused[] = {
        {"another site's page", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"a page of the same site", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"another origin", {{"Origin", "http://evil.test"}}, 403},
        {"another host name", {{"Host", "evil.test:" + std::to_string(m_host.port)}}, 403},
    };
    for (const Case &c : refused)
        EXPECT_EQ(fetch(url, c.headers).first, c.status) << c.name;
    // The wrong method is refused without using the offer up, as the GET right after it shows.
    auto posted = client.Post(url, "", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);

    auto reply = client.Get(url, {{"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "the file's bytes");
    // The space in the offered name has become an underscore in the header.
    EXPECT_EQ(reply->get_header_value("Content-Disposition"),
              "attachment; filename=\"offered_file.json\"");
    EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store");

    // Spent, or never offered.
    EXPECT_EQ(fetch(url, {}).first, 404);
    EXPECT_EQ(fetch("/_qm/download/" + std::string(64, 'a'), {}).first, 404);
    // Another offer has a token of its own.
    EXPECT_NE(offered("more"), url);
}

TEST_F(BrowserShellTest, AnAssetIsAnsweredNotModifiedWhileTheBrowserHoldsItsHash) {
    ASSERT_TRUE(m_host.start(test_table));
    httplib::Client client("127.0.0.1", m_host.port);
    auto first = client.Get("/app.js");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const std::string etag = first->get_header_value("ETag");
    EXPECT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
    // no-cache lets the browser keep its copy but makes it ask each time, which is what gives
    // If-None-Match its use.
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
    // The tag depends on the file: two assets sharing one would let the browser keep the wrong
    // content.
    EXPECT_NE(client.Get("/index.html")->get_header_value("ETag"), etag);

    // The tag the browser already holds saves the body: 304 comes back empty, with the same tag
    // again.
    auto again = client.Get("/app.js", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    EXPECT_EQ(again->get_header_value("ETag"), etag);

    // An unknown tag has to bring the whole file, or a browser would stay on an old build.
    auto changed = client.Get("/app.js", {{"If-None-Match", "\"an-older-build\""}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, first->body);
}

TEST_F(BrowserShellTest, AnUploadAddressTakesOneBodyFromThisServersOwnPages) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("main");
    const auto offered = [&](const std::string &key) {
        return offered_url(page, "offer_upload", key);
    };
    httplib::Client client("127.0.0.1", m_host.port);
    // Three megabytes and their echo take seconds under the sanitizers on a busy machine:
    // httplib's 5 s would fail the test, not the code.
    client.set_read_timeout(std::chrono::seconds(120));
    client.set_write_timeout(std::chrono::seconds(120));
    const httplib::Headers own = {{"X-Quillmark-Token", m_host.token},
                                  {"X-Quillmark-Page", page},
                                  {"Sec-Fetch-Site", "same-origin"}};
    const auto post = [&](const std::string &url, httplib::Headers headers, const std::string &body,
                          const std::string &type = "application/octet-stream") {
        auto reply = client.Post(url, headers, body, type);
        return reply ? std::pair{reply->status, reply->body} : std::pair{0, std::string()};
    };
    // Gives the accepted headers with one changed, so each refusal below has a single cause.
    // httplib keeps headers in a multimap, so the old value is erased first or both would be sent.
    // An empty value leaves the header out.
    const auto with = [&](const char *name, std::string value) {
        httplib::Headers headers = own;
        headers.erase(name);
        if (!value.empty())
            headers.emplace(name, std::move(value));
        return headers;
    };

    const std::string url = offered("k");
    ASSERT_TRUE(url.starts_with("/_qm/upload/"));
    // The fixed prefix is followed by a token of 64 characters.
    ASSERT_EQ(url.size(), std::string("/_qm/upload/").size() + 64);
    struct Case {
        std::string name;
        httplib::Headers headers;
        std::string type;
        int status;
    };
    // Refusals come before the offer is taken: it is still there for the real upload after.
    const Case refused[] = {
        {"another site's page", with("Sec-Fetch-Site", "cross-site"), "application/octet-stream",
         403},
        {"another origin", with("Origin", "http://evil.test"), "application/octet-stream", 403},
        {"another host name", with("Host", "evil.test:" + std::to_string(m_host.port)),
         "application/octet-stream", 403},
        {"no run token", with("X-Quillmark-Token", ""), "application/octet-stream", 403},
        {"no page", with("X-Quillmark-Page", ""), "application/octet-stream", 403},
        {"a form's type", own, "text/plain", 415},
    };
    // The last case sends text/plain, a type that an HTML form on any site can post without the
    // browser asking the server first; it is refused with 415 although the other headers are
    // right.
    for (const Case &c : refused)
        EXPECT_EQ(post(url, c.headers, "body", c.type).first, c.status) << c.name;

    const std::string body(3 << 20, 'x'); // more than one piece of the socket
    auto [status, answer] = post(url, own, body);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer, Json({{"ok", true}, {"value", "k:" + body}}).dump());
    // Spent, or never offered.
    EXPECT_EQ(post(url, own, "again").first, 404);
    EXPECT_EQ(post("/_qm/upload/" + std::string(64, 'a'), own, "x").first, 404);
    // A receiver's refusal is the reply, with its kind.
    auto [refused_status, refusal] = post(offered("r"), own, "please refuse");
    EXPECT_EQ(refused_status, 200);
    EXPECT_EQ(Json::parse(refusal)["code"], "invalid-args");
}

TEST_F(BrowserShellTest, ARawReplyTravelsAsWrittenInsideTheEnvelope) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("main");
    auto [status, body] = m_host.send(page, invoke("raw"));
    EXPECT_EQ(status, 200);
    // The text is compared, not the parsed value, since parsing would make 1.50 and 1.5 equal.
    EXPECT_EQ(body, R"({"ok":true,"value":[1.50, {"a" :2}]})");
}

// The candle reader's reply is moved from the body to the socket; whatever the hand-offs do with
// it, the page must receive the very text the body wrote, in the many pieces a socket takes it.
TEST_F(BrowserShellTest, ReadCandlesArriveAsTheEnvelopeOfTheBodysReplyByteForByte) {
    testing_support::TempDir folder;
    const DataDir dir = folder.path();
    const Day first = *parse_day("2024-01-02");
    // Three full days of 1,440 one-minute candles, each written to a day file of its own, so the
    // reader has to join files.
    for (int d = 0; d < 3; ++d) {
        const Day day = first + std::chrono::days(d);
        std::vector<Candle> candles;
        for (int minute = 0; minute < 1440; ++minute) {
            // Steps of 1e-5 on top of 1.08 give many different decimals, so prices written with
            // fewer digits on one of the ways would show.
            const double open = 1.08 + d * 0.1 + minute * 1e-5 + (0.1 + 0.2 - 0.3);
            candles.push_back({day_start_seconds(day) + minute * 60, open, open + 2e-5, open - 3e-5,
                               open + 1e-5, minute * 0.37});
        }
        auto path = dukascopy_day_path(dir, std::nullopt, Series{"EURUSD", PriceType::Bid}, day);
        ASSERT_TRUE(path) << path.error();
        auto written = write_cached_candles(folder.path(), *path, candles);
        ASSERT_TRUE(written) << written.error();
    }
    const std::int64_t from_ms = day_start_seconds(first) * 1000;
    // The range ends one millisecond before the fourth day: three days are 259,200,000 ms, and
    // minus 1 keeps the next day, which has no file, out of it.
    const std::initializer_list<testing_support::NamedArg> named = {
        {"symbol", "EURUSD"},
        {"priceType", "bid"},
        {"fromMs", from_ms},
        {"toMs", from_ms + 3 * 86'400'000 - 1},
        {"profileId", nullptr}};
    testing_support::CommandCaller call(folder.path());
    // The command is first called without a server. Its reply in the envelope is the reference
    // that the text from the socket is held against.
    auto direct = call(read_dukascopy_m1, named);
    ASSERT_TRUE(direct) << direct.error();
    const std::string expected = reply_envelope(std::move(direct));
    ASSERT_GT(expected.size(), 400'000u) << "more than a socket takes at once";

    const auto table = command_table();
    // The iterator points into table, and the host is started with a span of that one entry, so
    // table has to outlive the host.
    const auto spec = std::ranges::find(table, "read_dukascopy_m1", &CommandSpec::name);
    ASSERT_NE(spec, table.end());
    testing_support::RunningBrowserShell host(folder.path());
    ASSERT_TRUE(host.start(std::span(spec, 1)));
    const std::string page = host.agent("main");
    Json args = Json::object();
    for (const auto &[name, value] : named)
        args[name] = value;
    // The second call shows that moving the first reply out left nothing changed behind it.
    for (int call_number = 0; call_number < 2; ++call_number) {
        auto [status, body] = host.send(page, invoke("read_dukascopy_m1", args));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body.size(), expected.size());
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of several
        // hundred thousand characters.
        EXPECT_TRUE(body == expected) << "call " << call_number << " differs from the body's text";
    }
    auto value = Json::parse(expected)["value"];
    ASSERT_EQ(value.size(), 3u * 1440);
    // Entry 1,440 is the second day's first minute, 86,400 seconds after the start, so the days
    // follow each other without a gap or an overlap.
    EXPECT_EQ(value[1440]["timestamp"], day_start_seconds(first) + 86400);
    host.stop();
}

TEST_F(BrowserShellTest, RejectionsCarryTheHostsTextAndTheCallersLabelComesFromItsToken) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("trading-rules");
    // The test table has no such command. The request is well formed, so the refusal comes as a
    // 200 with its code in the envelope.
    auto [status, body] = m_host.send(page, invoke("READ_JSON"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(
        Json::parse(body),
        (Json{{"ok", false}, {"error", "command READ_JSON not found"}, {"code", "not-found"}}));

    // The message claims the label main, but the answer is the one the page's token was issued
    // for.
    auto label = m_host.send(page, Json{{"kind", "shell"}, {"op", "label"}, {"label", "main"}});
    EXPECT_EQ(Json::parse(label.second)["value"], "trading-rules");
}

TEST_F(BrowserShellTest, TheReplyOfAGoneClientIsDropped) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string page = m_host.agent("main");
    auto pending =
        std::async(std::launch::async, [&] { return m_host.send(page, invoke("slow")); });
    // The release must come while the command is running, so the test waits until slow has really
    // started.
    m_observed.slow_started.get_future().wait();
    auto released = m_host.send(page, Json{{"kind", "shell"}, {"op", "release"}});
    EXPECT_EQ(released.first, 200);

    release_slow();
    // The command runs to its end, but its reply has no page to go to: the open request gets 410,
    // where a new one with the same token gets 403.
    EXPECT_EQ(pending.get().first, 410);
    EXPECT_EQ(m_host.send(page, invoke("quick", {{"key", "x"}})).first, 403)
        << "a released token is no longer accepted";
}

// A page sends its last saves as it goes, beside its release and on other connections: they may
// reach the host after the release, and still run; its label is free at once. The window is gone
// once, at its release: when its grace ends, the page that took its label is not gone with it.
TEST_F(BrowserShellTest, APageThatReleasedItselfStillHasItsLastCommandsRunForAMoment) {
    std::mutex gone_lock;
    std::vector<std::string> gone;
    m_host.window_gone = [&](std::string_view label) {
        // The host may call the hook from another thread than the test's, so both the hook and
        // gone_now take the lock. gone_now gives a copy, which can be compared after the lock is
        // free.
        std::lock_guard guard(gone_lock);
        gone.emplace_back(label);
    };
    const auto gone_now = [&] {
        std::lock_guard guard(gone_lock);
        return gone;
    };
    ASSERT_TRUE(m_host.start(test_table));
    httplib::Client client("127.0.0.1", m_host.port);
    auto opened = client.Post("/_qm/session", {{"X-Quillmark-Token", m_host.token}}, "{}",
                              "application/json");
    ASSERT_TRUE(opened);
    const std::string page = Json::parse(opened->body)["page"].get<std::string>();
    EXPECT_EQ(Json::parse(opened->body)["label"], "main");
    ASSERT_EQ(m_host.send(page, Json{{"kind", "shell"}, {"op", "release"}}).first, 200);
    // The hook has already run when the release is answered, so no waiting is needed here.
    EXPECT_EQ(gone_now(), std::vector<std::string>{"main"});

    auto late = m_host.send(page, invoke("quick", {{"key", "last save"}}));
    EXPECT_EQ(late.first, 200) << late.second;
    EXPECT_EQ(Json::parse(late.second)["value"], "last save");
    // Only commands are still accepted during the grace; operations on windows are refused at
    // once.
    EXPECT_EQ(m_host.send(page, Json{{"kind", "shell"}, {"op", "list"}}).first, 403)
        << "no longer a window: a page still there asks for its label again";
    auto next = client.Post("/_qm/session", {{"X-Quillmark-Token", m_host.token}}, "{}",
                            "application/json");
    ASSERT_TRUE(next);
    EXPECT_EQ(Json::parse(next->body)["label"], "main") << "its label is free at once";

    // The grace ends: the token is refused like any unknown one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The length of the grace is not assumed. The command is repeated every 100 ms until it is
    // refused, with 30 seconds as the limit for a busy machine.
    while (m_host.send(page, invoke("quick", {{"key", "x"}})).first != 403 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The loop also ends at its deadline, so the refusal is asked for once more and checked here.
    EXPECT_EQ(m_host.send(page, invoke("quick", {{"key", "x"}})).first, 403);
    EXPECT_EQ(gone_now(), std::vector<std::string>{"main"})
        << "the page now labelled main was told gone with the released one";
}

TEST_F(BrowserShellTest, AWindowClosedBeforeItsPageConnectsIsToldOnItsStreamAndStaysClosed) {
    ASSERT_TRUE(m_host.start(test_table));
    std::string opener = m_host.agent("main");
    auto shell = [](Json members) {
        members["kind"] = "shell";
        return members;
    };
    auto created = m_host.send(opener, shell({{"op", "create"}, {"label", "w"}}));
    ASSERT_EQ(created.first, 200);
    const std::string url = Json::parse(created.second)["value"]["url"].get<std::string>();
    // The page's token stands in the new window's address, between "qm_page=" and the next "&". If
    // it is the last parameter, find gives npos and substr simply takes the rest.
    const auto from = url.find("qm_page=") + std::string_view("qm_page=").size();
    const std::string page = url.substr(from, url.find('&', from) - from);
    // The new window is listed although its page has never connected, so there is something to
    // close.
    EXPECT_EQ(Json::parse(m_host.send(opener, shell({{"op", "list"}})).second)["value"],
              (Json{"w"}));

    EXPECT_EQ(Json::parse(m_host.send(opener, shell({{"op", "close"}, {"label", "w"}})).second),
              (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(Json::parse(m_host.send(opener, shell({{"op", "list"}})).second)["value"],
              Json::array());
    // The token of a closed window is answered with 410, unlike the 403 an unknown one gets.
    EXPECT_EQ(m_host.send(page, invoke("quick", {{"key", "x"}})).first, 410);

    // The page, loading late, gets the order to close on its stream, which then ends.
    httplib::Client client("127.0.0.1", m_host.port);
    client.set_read_timeout(std::chrono::seconds(30));
    // Post returns only when the stream has ended, so getting a reply at all shows that the host
    // ended it. A stream left open would run into the 30-second limit and give none.
    auto stream = client.Post("/_qm/events",
                              {{"X-Quillmark-Token", m_host.token}, {"X-Quillmark-Page", page}},
                              "{}", "application/json");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status, 200);
    EXPECT_NE(stream->body.find(R"({"type":"shell","op":"close"})"), std::string::npos)
        << stream->body;
    // The late connection must not bring the closed window back into the list.
    EXPECT_EQ(Json::parse(m_host.send(opener, shell({{"op", "list"}})).second)["value"],
              Json::array());
}

TEST_F(BrowserShellTest, AFailingSetupHookIsTheRunsFailureAndNothingIsServed) {
    EXPECT_FALSE(m_host.start(test_table, []() -> std::expected<void, Error> {
        return reject(ErrorCode::Io, "data folder refused");
    })) << "no address was announced";
    // run_result is set when the run ends, so it may be read only after this wait.
    m_host.wait_until_run_ends();
    ASSERT_FALSE(m_host.run_result);
    EXPECT_EQ(m_host.run_result.error(), Error(ErrorCode::Io, "data folder refused"))
        << "the setup's failure, its kind kept";
}

} // namespace
} // namespace quillmark
