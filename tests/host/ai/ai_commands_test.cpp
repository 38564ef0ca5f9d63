// The AI commands against the account fake: argument checks that send nothing, the respond
// request's body, jobs and the credit balance, windows that may not ask, and long requests that
// hold back neither a stop nor the process's shutdown.
#include <cstdio>
#include <fstream>
#include <future>

#include "account/account_fixture.hpp"
#include "ai/ai_checks.hpp"
#include "ai/ai_commands.hpp"
#include "ai/ai_places.hpp"
#include "bridge/bytes_request.hpp"
#include "bridge/dispatcher.hpp"
#include "desktop_auth/account_replies.hpp"
#include "main/command_table.hpp"
#include "platform/base64.hpp"
#include "platform/sha256.hpp"
#include "storage/json_store.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
using fakes::AccountAnswer;
using fakes::json_answer;

// Tests save this through `store->save` and then look for it behind "Bearer " in the Authorization
// header the fake received.
constexpr const char *token = "tok-ai-51c0";
// 36 characters of hex digits and hyphens, within the 32 to 40 a request id may have.
// `respond_args` builds its ids from the first 34.
constexpr const char *uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char *respond_path = "/api/me/ai/respond";
constexpr const char *credits_path = "/api/me/ai-credits";
constexpr const char *completed = R"({"status":"completed","text":"Fine entry.","credits":2})";

// Turns either outcome into one comparable string: an error gives its message, a success gives
// "value:" and the JSON, as in `value:false`. A test that expects an error text thus shows the
// unexpected value when the command succeeds, and `error()` is not touched on a success.
std::string failure(const CommandResult &result) {
    return result ? "value:" + result->dump() : result.error().message;
}

Json user_messages() { return Json::array({{{"role", "user"}, {"content", "How was my week?"}}}); }

// Two ways lead into the commands: `call` takes the command function itself, while `dispatch` goes
// by name and window, which the tests about windows, places and waiting need. The journal and
// image files land in the temporary folder, where the tests read and alter them directly.
class AiCommands : public AccountTest {
protected:
    // `data` is a member of this class, so it exists before this body runs; from here on, what the
    // commands keep goes under it.
    AiCommands() { app.data_dir = data.path(); }

    // The defaults form a valid request, so a test names just the argument it is about. It is
    // recoverable, so a call that passes the checks also writes the messages to the data folder.
    CommandResult respond(std::string id, std::string effort = "low",
                          std::string feature = "ai_request") {
        return call(desktop_ai_respond, {{"requestId", std::move(id)},
                                         {"effort", std::move(effort)},
                                         {"feature", std::move(feature)},
                                         {"messages", user_messages()},
                                         {"parentRequestId", nullptr},
                                         {"parentAnalysis", nullptr},
                                         {"recoverable", true}});
    }

    // A recoverable trade analysis of one image part whose `source` is given.
    CommandResult respond_with_image(Json source) {
        // The image is the second content part, which is why the tests read the result back at
        // `[0]["content"][1]["source"]`, both in the sent body and in the kept messages.
        Json messages =
            Json::array({{{"role", "user"},
                          {"content", Json::array({{{"type", "text"}, {"text", "Look."}},
                                                   {{"type", "image"}, {"source", source}}})}}});
        return call(desktop_ai_respond, {{"requestId", uuid},
                                         {"effort", "low"},
                                         {"feature", "trade_analysis"},
                                         {"messages", messages},
                                         {"parentRequestId", nullptr},
                                         {"parentAnalysis", nullptr},
                                         {"recoverable", true}});
    }

    // Respond requests wait as long as the highest effort may (480 s) for `body`, unless released.
    void hold_respond_answers(std::string body = completed) {
        // The default body is an ordinary completion. A held call that ends with a stop's answer
        // or with the unreachable text therefore cannot have taken its result from here.
        fake.set_answer(respond_path, AccountAnswer{.status = 200,
                                                    .body = std::move(body),
                                                    .delay = std::chrono::seconds(480),
                                                    .headers = {},
                                                    .reset = false});
    }

    // Runs `command` through the product's dispatcher as window `window` would.
    std::future<CommandResult> dispatch(std::string_view command, Json args,
                                        std::string window = "main") {
        // A promise can be moved but not copied; the shared pointer lets the callback be copied
        // and keeps the promise alive after this function has returned. The callback must run once
        // per command, since a second `set_value` throws.
        auto promise = std::make_shared<std::promise<CommandResult>>();
        auto future = promise->get_future();
        dispatcher.dispatch(command, std::move(args), std::move(window),
                            [promise](CommandResult r) { promise->set_value(std::move(r)); });
        return future;
    }

    // The stored messages of a request id, or null when none are kept.
    Json kept_messages(std::string_view id) {
        // The path is dereferenced unchecked, so `app.data_dir` must hold a folder when this is
        // called. A file that does not exist leaves the stream failed, which becomes null.
        const auto path = json_key_path(app.data_dir, ai_pending_messages_key(id));
        std::ifstream in(*path);
        return in ? Json::parse(in) : Json(nullptr);
    }

    // Members are destroyed in reverse order: the dispatcher goes first, then the task runner it
    // was built with, and the folder last. Keep this order when adding members.
    TempDir data;
    TaskRunner tasks;
    Dispatcher dispatcher{command_table(), app, tasks, shell};
};

TEST_F(AiCommands, InvalidArgumentsAreRefusedBeforeTheStoreIsRead) {
    // Opening the store is set to fail with this text. A command that opened it before checking
    // its arguments would answer with this instead of the expected message.
    store->open_error = "the store must not be opened";
    const std::string id32(32, 'a');
    // Each row has one wrong argument. "Max" differs from a valid effort by case alone, and 31 and
    // 41 characters lie just outside the accepted 32 to 40. `id32.substr(1) + "g"` is 31 + 1 = 32
    // characters, so its length is right and the refusal comes from the non-hex "g".
    const struct {
        std::string id, effort, feature;
    } cases[] = {
        {uuid, "Max", "ai_request"},
        {uuid, "medium", "ai_request"},
        {uuid, "low", "coach"},
        {std::string(31, 'a'), "low", "ai_request"},
        {std::string(41, 'a'), "low", "ai_request"},
        {id32.substr(1) + "g", "high", "ai_request"},
        {"", "low", "ai_request"},
    };
    for (const auto &c : cases) {
        auto answer = respond(c.id, c.effort, c.feature);
        EXPECT_EQ(failure(answer), "Invalid AI request.") << c.id << " " << c.effort;
        EXPECT_EQ(answer.error().code, ErrorCode::InvalidArgs);
    }
    // All the other arguments are valid here, so the refusal comes from `messages` being a string
    // and not a list.
    auto not_a_list = call(desktop_ai_respond, {{"requestId", uuid},
                                                {"effort", "low"},
                                                {"feature", "ai_request"},
                                                {"messages", "hello"},
                                                {"parentRequestId", nullptr},
                                                {"parentAnalysis", nullptr},
                                                {"recoverable", true}});
    EXPECT_EQ(failure(not_a_list), "Invalid AI request.");
    // The first two rows pair a valid id with an unknown action, "Stop" being wrong by its
    // capital; the third pairs a valid action with an id one character too short.
    for (const auto &[id, action] : {std::pair{std::string(uuid), std::string("Stop")},
                                     {std::string(uuid), std::string("cancel")},
                                     {std::string(31, '1'), std::string("status")}}) {
        EXPECT_EQ(failure(call(desktop_ai_job, {{"requestId", id}, {"action", action}})),
                  "Invalid AI job request.");
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AiCommands, ARecoverableRequestKeepsItsMessagesOnceBeforeItIsSent) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    ASSERT_TRUE(respond(uuid));
    EXPECT_EQ(kept_messages(uuid), user_messages());
    // A retry under the same id finds them and leaves them as they are.
    const auto path = *json_key_path(app.data_dir, ai_pending_messages_key(uuid));
    // The file is overwritten by hand with text the next request does not carry, so a rewrite
    // would show up as "How was my week?". The stream is a temporary, closed at the end of this
    // statement, so the text is on disk before `respond` looks.
    std::ofstream(path) << R"([{"role":"user","content":"first"}])";
    ASSERT_TRUE(respond(uuid));
    EXPECT_EQ(kept_messages(uuid)[0]["content"], "first");
    const std::string other = "1f8fad5b-d9cb-469f-a165-70867728950e";
    ASSERT_TRUE(call(desktop_ai_respond, {{"requestId", other},
                                          {"effort", "low"},
                                          {"feature", "ai_request"},
                                          {"messages", user_messages()},
                                          {"parentRequestId", nullptr},
                                          {"parentAnalysis", nullptr},
                                          {"recoverable", false}}));
    // With `recoverable` false the request is sent all the same, but no messages file is made for
    // its id.
    EXPECT_TRUE(kept_messages(other).is_null());
    EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(AiCommands, ScreenshotsAreKeptOnceAsFilesAndSentAsTheirDataUntilForgotten) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    // The length is given because the literal holds a zero byte: 8 signature bytes, the zero and
    // 15 characters of text make 24. Built from the pointer alone, the string would end after 8
    // bytes.
    const std::string shot("\x89PNG\r\n\x1a\n\0 one screenshot", 24);
    // The raw bytes travel under `request_bytes_arg`, so they are attached to a scratch object
    // first and then moved over beside the id and the type.
    auto keep = [&](std::string id, std::string mime) {
        Json carried = Json::object();
        attach_request_bytes(carried, shot);
        return call(keep_ai_image,
                    {{"requestId", std::move(id)},
                     {"mime", std::move(mime)},
                     {std::string(request_bytes_arg), carried.at(request_bytes_arg)}});
    };
    // The name comes from the content, the SHA-256 in hex plus the extension for the type, so
    // keeping the same bytes twice yields the same name.
    const std::string name = sha256_hex(shot) + ".png";
    EXPECT_EQ(keep(uuid, "image/png"), Json(name));
    EXPECT_EQ(keep(uuid, "image/png"), Json(name)); // the same bytes again write nothing
    EXPECT_EQ(failure(keep(uuid, "image/gif")), invalid_ai_image_text);
    // The request id becomes the name of the folder the image is kept in, so an id such as "../x"
    // has to be refused before a path is built from it.
    EXPECT_EQ(failure(keep("../x", "image/png")), invalid_ai_request_text);
    const auto folder = data.path() / "ai_pending_images" / uuid;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name));

    auto ask = [&](Json source) { return respond_with_image(std::move(source)); };
    ASSERT_TRUE(ask({{"media_type", "image/png"}, {"image", name}}));
    const Json sent =
        Json::parse(fake.requests().at(0).body)["messages"][0]["content"][1]["source"];
    // Comparing the whole object also shows that the `image` reference is gone from what is sent,
    // replaced by the base64 data.
    EXPECT_EQ(sent, Json({{"media_type", "image/png"}, {"data", base64_encode(shot)}}));
    // The journal keeps the reference, not the data.
    EXPECT_EQ(kept_messages(uuid)[0]["content"][1]["source"]["image"], name);

    // This name is well formed but has no file behind it. Together with a path leading out of the
    // folder and a number, it must get the same refusal, and the request count stays at the one
    // sent above.
    const std::string missing = std::string(64, 'a') + ".png";
    for (const Json &bad : {Json("../../global.json"), Json(missing), Json(7)})
        EXPECT_EQ(failure(ask({{"media_type", "image/png"}, {"image", bad}})),
                  invalid_ai_request_text);
    EXPECT_EQ(fake.requests().size(), 1u);

    EXPECT_TRUE(call(forget_ai_images, {{"requestId", uuid}}));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(call(forget_ai_images, {{"requestId", uuid}})); // none left is success
}

TEST_F(AiCommands, StoredScreenshotsAreReadInTheirProfilesFolderOnly) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    const std::string shot("\xff\xd8\xff stored with a trade", 22);
    const auto screenshots = data.path() / "screenshots";
    // Both profiles get a real file. The refusals of "p2/t9/entry.jpg" below therefore come from
    // the profile check, not from a file that is missing.
    for (const char *folder : {"p1/t1", "p2/t9"}) {
        std::filesystem::create_directories(screenshots / folder);
        std::ofstream(screenshots / folder / "entry.jpg", std::ios::binary) << shot;
    }
    // Both parameters are `Json` and not strings so that the refused cases can pass a number as
    // the profile or an array as the path.
    auto stored = [](Json profile, Json path) {
        return Json({{"media_type", "image/jpeg"},
                     {"stored", {{"profileId", std::move(profile)}, {"path", std::move(path)}}}});
    };
    // The accepted shape is the profile id, one folder and a file name, where the first part
    // equals the `profileId` sent beside it.
    ASSERT_TRUE(respond_with_image(stored("p1", "p1/t1/entry.jpg")));
    const Json sent =
        Json::parse(fake.requests().at(0).body)["messages"][0]["content"][1]["source"];
    EXPECT_EQ(sent, Json({{"media_type", "image/jpeg"}, {"data", base64_encode(shot)}}));
    // The journal keeps the reference, not the data.
    EXPECT_EQ(kept_messages(uuid)[0]["content"][1]["source"]["stored"]["path"], "p1/t1/entry.jpg");

    // Names outside the profile's own folder, or not a path at all, are refused before anything
    // is kept, read or sent; so is a stored screenshot that is not there.
    std::filesystem::remove(*json_key_path(app.data_dir, ai_pending_messages_key(uuid)));
    // Each row departs from that shape in its own way: another profile, "..", an absolute path, a
    // folder level left out, a leading dot, an empty part, a backslash, or a value of the wrong
    // JSON type. A row need not point at a missing file: "p1//t1/entry.jpg" opens the existing
    // picture on a POSIX system and is still refused for its empty part.
    const Json refused[] = {
        stored("p1", "p2/t9/entry.jpg"),
        stored("p1", "p1/../p2/t9/entry.jpg"),
        stored("p1", "p1/t1/../../global.json"),
        stored("p1", "/etc/passwd"),
        stored("p1", "p1/entry.jpg"),
        stored("p1", "p1/t1/.entry.jpg"),
        stored("../p2", "p1/t1/entry.jpg"),
        stored("p1", "p1//t1/entry.jpg"),
        stored("p1", "p1/t1\\..\\entry.jpg"),
        stored(7, "p1/t1/entry.jpg"),
        stored("p1", Json::array()),
        Json({{"stored", "p1/t1/entry.jpg"}}),
    };
    for (const Json &source : refused) {
        auto answer = respond_with_image(source);
        ASSERT_FALSE(answer) << source.dump();
        EXPECT_EQ(answer.error().code, ErrorCode::InvalidArgs) << source.dump();
        EXPECT_EQ(answer.error().message, invalid_ai_request_text);
        // This can hold because the messages file of the accepted request was deleted above. All
        // the rows share that request's id, so a leftover file would make the result non-null.
        EXPECT_TRUE(kept_messages(uuid).is_null()) << source.dump();
    }
    // The path is well formed and inside the profile, but no such file exists; the caller gets the
    // same text as for a forbidden path.
    EXPECT_EQ(failure(respond_with_image(stored("p1", "p1/t1/exit.jpg"))), invalid_ai_request_text);
    EXPECT_EQ(fake.requests().size(), 1u);
}

// One screenshot named again and again, or screenshots whose sizes together pass the bound, are
// refused before any of them is read: nothing is kept and nothing is sent.
TEST_F(AiCommands, RepeatedOrOversizedScreenshotsAreRefusedBeforeAnyIsRead) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    const auto folder = data.path() / "screenshots" / "p1" / "t1";
    std::filesystem::create_directories(folder);
    for (const char *name : {"a.png", "b.png", "c.png"})
        std::ofstream(folder / name, std::ios::binary) << "\x89PNG " << name;
    // Sparse: its size is what counts, alone just within the bound.
    std::filesystem::resize_file(folder / "c.png", ai_max_image_bytes);
    // Each file first holds 10 bytes, "\x89PNG " and its five-character name. After the resize,
    // c.png alone reaches `ai_max_image_bytes`, so adding a.png passes the bound by 10 bytes.
    const auto part = [](const char *name) {
        return Json{{"type", "image"},
                    {"source",
                     {{"media_type", "image/png"},
                      {"stored", {{"profileId", "p1"}, {"path", std::string("p1/t1/") + name}}}}}};
    };
    const auto ask = [&](std::vector<const char *> names) {
        Json content = Json::array({{{"type", "text"}, {"text", "Look."}}});
        for (const char *name : names)
            content.push_back(part(name));
        return call(desktop_ai_respond,
                    {{"requestId", uuid},
                     {"effort", "low"},
                     {"feature", "trade_analysis"},
                     {"messages", Json::array({{{"role", "user"}, {"content", content}}})},
                     {"parentRequestId", nullptr},
                     {"parentAnalysis", nullptr},
                     {"recoverable", false}});
    };
    // Two hundred mentions of one small file are refused as a repeat, whatever their sizes add up
    // to.
    std::vector<const char *> many(200, "a.png");
    // In the second case the repeated name is not next to its first mention, so comparing
    // neighbours would not be enough to catch it. The third has no repeat and fails on the summed
    // sizes alone, which its different text confirms.
    for (const auto &[names, text] :
         {std::pair{many, repeated_ai_image_text},
          std::pair{std::vector<const char *>{"a.png", "b.png", "a.png"}, repeated_ai_image_text},
          std::pair{std::vector<const char *>{"a.png", "c.png"}, too_many_ai_image_bytes_text}}) {
        auto answer = ask(names);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, ErrorCode::InvalidArgs);
        EXPECT_EQ(answer.error().message, text);
    }
    EXPECT_TRUE(fake.requests().empty());
    // Two different screenshots within the bound go out.
    ASSERT_TRUE(ask({"a.png", "b.png"}));
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(AiCommands, MessagesThatCannotBeKeptSendNothing) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    // `respond` asks for a recoverable request by default, and that needs the data folder. The
    // folder's error becomes the command's error unchanged. The session is saved and the fake has
    // an answer ready, so nothing else would have stopped the request.
    app.data_dir = std::unexpected(std::string("no data folder"));
    EXPECT_EQ(failure(respond(uuid)), "no data folder");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AiCommands, RespondSendsTheBodyKeysInOrderWithTheBearer) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    // 32 characters, the shortest accepted length, with capital and small hex digits and no
    // hyphens. The body must carry it exactly as given.
    const std::string hex32 = "0123456789abcdefABCDEF0123456789";
    auto first = respond(hex32, "max", "trade_analysis");
    ASSERT_TRUE(first) << failure(first);
    EXPECT_EQ((*first)["text"], "Fine entry.");
    // The follow-up fills in both parent fields and turns `recoverable` off, the opposite of the
    // first request, so the two together cover null and set values.
    auto followup = call(desktop_ai_respond, {{"requestId", uuid},
                                              {"effort", "high"},
                                              {"feature", "trade_followup"},
                                              {"messages", user_messages()},
                                              {"parentRequestId", hex32},
                                              {"parentAnalysis", "Earlier review."},
                                              {"recoverable", false}});
    ASSERT_TRUE(followup) << failure(followup);

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    // This order is not alphabetical, so the comparison relies on `Json` keeping keys in the order
    // they were parsed. Because the whole list is compared, an extra or missing key fails too.
    const std::vector<std::string> keys = {"requestId",  "effort",          "feature",
                                           "messages",   "parentRequestId", "parentAnalysis",
                                           "recoverable"};
    for (const auto &request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, respond_path);
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + token);
        const Json body = Json::parse(request.body);
        std::vector<std::string> sent;
        for (const auto &[key, value] : body.items())
            sent.push_back(key);
        EXPECT_EQ(sent, keys);
        EXPECT_EQ(body["messages"], user_messages());
    }
    const Json first_body = Json::parse(requests[0].body);
    EXPECT_EQ(first_body["requestId"], hex32);
    // Parents that do not apply go out as null values and not as missing keys; the key list above
    // has already shown that they are present.
    EXPECT_TRUE(first_body["parentRequestId"].is_null());
    EXPECT_TRUE(first_body["parentAnalysis"].is_null());
    EXPECT_EQ(first_body["recoverable"], true);
    const Json second_body = Json::parse(requests[1].body);
    EXPECT_EQ(second_body["parentRequestId"], hex32);
    EXPECT_EQ(second_body["parentAnalysis"], "Earlier review.");
    EXPECT_EQ(second_body["recoverable"], false);
}

TEST_F(AiCommands, RespondFailuresAreTheServiceCodesOrTheRecoverableText) {
    // This has to come before `store->save`, while no session exists yet.
    EXPECT_EQ(failure(respond(uuid)), "No Quillmark desktop session is saved.");
    EXPECT_TRUE(fake.requests().empty());
    store->save(token);
    // The scripted answers are used up in order, one for each of the next two calls.
    fake.script(respond_path, {json_answer(409, R"({"error":"ai_request_in_progress"})"),
                               json_answer(429, R"({"error":"ai_cycle_usage_limit_reached",)"
                                                R"("balance":{"resetsAt":1760000000000}})")});
    EXPECT_EQ(failure(respond(uuid)), "ai_request_in_progress");
    // When the error body carries `balance.resetsAt`, its value follows the code after a colon, so
    // the caller receives both in one message.
    EXPECT_EQ(failure(respond(uuid)), "ai_cycle_usage_limit_reached:1760000000000");
    // A connection that ends before the reply is complete is a reply that never came.
    fake.script(respond_path,
                {AccountAnswer{
                    .status = 200, .body = completed, .delay = {}, .headers = {}, .reset = true}});
    EXPECT_EQ(failure(respond(uuid)), unreachable_ai_text);
    // An answer larger than the service may send came: it is told as too large, not as lost.
    fake.script(respond_path,
                {json_answer(200, R"({"status":"completed","text":")" +
                                      std::string(std::size_t{9} << 20, 'x') + "\"}")});
    // The filler is 9 << 20 = 9,437,184 characters, and the reply around it is valid JSON with
    // status 200. Its size is thus the one thing wrong with it.
    EXPECT_EQ(failure(respond(uuid)), too_large_account_reply_text);
    settings.account_url = "http://127.0.0.1:1"; // nothing listens there
    EXPECT_EQ(failure(respond(uuid)), unreachable_ai_text);
    // The same unreachable address gives a different text here than for a respond request, so the
    // two commands must not share one message.
    EXPECT_EQ(failure(call(desktop_ai_credit_balance)),
              "Could not reach Quillmark accounts. Check your connection and try again.");
}

TEST_F(AiCommands, JobsAndBalanceGoThroughTheSavedSession) {
    store->save(token);
    // The id and the action are both part of the path, which is why the stop is expected below as
    // a POST with an empty body.
    const std::string stop_path = std::string("/api/me/ai/requests/") + uuid + "/stop";
    const std::string status_path = std::string("/api/me/ai/requests/") + uuid + "/status";
    fake.set_answer(stop_path, json_answer(200, R"({"status":"cancelled","credits":0})"));
    fake.set_answer(status_path, json_answer(404, R"({"error":"ai_request_not_found"})"));
    fake.set_answer(credits_path, json_answer(200, R"({"remaining":40,"limit":50})"));

    auto stopped = call(desktop_ai_job, {{"requestId", uuid}, {"action", "stop"}});
    ASSERT_TRUE(stopped) << failure(stopped);
    EXPECT_EQ((*stopped)["status"], "cancelled");
    EXPECT_EQ(failure(call(desktop_ai_job, {{"requestId", uuid}, {"action", "status"}})),
              "ai_request_not_found");
    auto balance = call(desktop_ai_credit_balance);
    ASSERT_TRUE(balance) << failure(balance);
    EXPECT_EQ(*balance, Json::parse(R"({"remaining":40,"limit":50})"));

    const auto requests = fake.requests();
    // The requests stand in the order of the calls: 0 is the stop, 1 the status and 2 the balance.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].path, credits_path);
    for (const auto &request : requests)
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + token);
}

TEST_F(AiCommands, OnlyTheAppsOwnPagesMayAsk) {
    store->save(token);
    // The session is saved, so a missing one cannot be the reason for the refusal. The empty
    // arguments would not pass the respond command's own checks either; getting `Refused` and not
    // `InvalidArgs` shows that the window is judged first.
    for (const char *command :
         {"desktop_ai_respond", "desktop_ai_job", "desktop_ai_credit_balance"}) {
        auto refused = dispatch(command, Json::object(), "charts").get();
        EXPECT_EQ(failure(refused), ai_refusal_text) << command;
        EXPECT_EQ(refused.error().code, ErrorCode::Refused);
    }
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(failure(dispatch("ai_dev_usage_enabled", Json::object(), "main").get()),
              "value:false");
}

// A respond request at the highest effort may wait 480 s for its answer; a credit balance is
// answered while it waits, and a stop sent meanwhile ends the wait with the stop's answer.
TEST_F(AiCommands, LongRequestHoldsBackNeitherStopNorBalance) {
    store->save(token);
    // The held body says "cancelled" while the stop's own answer says "stopping", so the end of
    // the test can tell which of the two the waiting call returned.
    hold_respond_answers(R"({"status":"cancelled","credits":3})");
    const std::string stop_path = std::string("/api/me/ai/requests/") + uuid + "/stop";
    fake.set_answer(stop_path, json_answer(200, R"({"status":"stopping"})"));
    fake.set_answer(credits_path, json_answer(200, R"({"remaining":7,"limit":50})"));

    // The two parent arguments are left out entirely, which the command accepts just as it accepts
    // null.
    auto held = dispatch("desktop_ai_respond", {{"requestId", uuid},
                                                {"effort", "max"},
                                                {"feature", "coach_deep"},
                                                {"messages", user_messages()},
                                                {"recoverable", true}});
    // The request must have reached the service before the balance and the stop are sent;
    // otherwise the stop could run with nothing waiting yet.
    ASSERT_TRUE(fake.wait_for(respond_path, 1));
    auto balance = dispatch("desktop_ai_credit_balance", Json::object());
    EXPECT_TRUE(balance.get());
    // A wait of zero seconds only polls: `timeout` means the respond call is still open after the
    // balance has been answered.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    auto stop = dispatch("desktop_ai_job", {{"requestId", uuid}, {"action", "stop"}});
    EXPECT_EQ(failure(stop.get()), R"(value:{"status":"stopping"})");
    // The stopped request answers with the stop's answer, without waiting for the service's.
    EXPECT_EQ(failure(held.get()), R"(value:{"status":"stopping"})");
    fake.release_held();
}

// Many slow answers at once hold only a few of the asynchronous workers: the respond requests past
// them are refused as busy at once, and other asynchronous commands keep answering meanwhile.
TEST_F(AiCommands, SlowAnswersLeaveTheOtherAsynchronousCommandsAnswering) {
    store->save(token);
    hold_respond_answers();
    fake.set_answer(credits_path, json_answer(200, R"({"remaining":7,"limit":50})"));
    // All forty requests carry the same id, and still `ai_max_responding` of them wait at once:
    // places are counted per request, not per id.
    const Json ask = {{"requestId", uuid},
                      {"effort", "max"},
                      {"feature", "coach_deep"},
                      {"messages", user_messages()},
                      {"recoverable", false}};
    std::vector<std::future<CommandResult>> held;
    // 40 requests over ten windows make four for each, so the refusals below come from the limit
    // for the whole process.
    for (int i = 0; i < 40; ++i) // from ten windows, each within its share
        held.push_back(dispatch("desktop_ai_respond", ask, "page-" + std::to_string(i % 10)));
    ASSERT_TRUE(fake.wait_for(respond_path, ai_max_responding));
    // Every request past the few that wait is answered without a worker held.
    const std::size_t refused = held.size() - ai_max_responding;
    // `get()` empties a future, and waiting on an empty one is undefined, so answered entries are
    // marked and skipped in later rounds.
    std::vector<bool> answered(held.size(), false);
    std::size_t busy = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // One round waits at most 5 ms for each open future, about 200 ms for forty. The deadline
    // turns a missing refusal into a failed count and not an endless loop.
    while (busy < refused && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (answered[i] ||
                held[i].wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                continue;
            answered[i] = true;
            const CommandResult result = held[i].get();
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, ErrorCode::Busy);
            EXPECT_EQ(result.error().message, too_many_ai_requests_text);
            ++busy;
        }
    }
    EXPECT_EQ(busy, refused);
    // The fake has seen just the requests that wait, so the refused ones were turned away before
    // anything was sent.
    EXPECT_EQ(fake.requests().size(), ai_max_responding);
    auto balance = dispatch("desktop_ai_credit_balance", Json::object());
    // The wait is bounded because a plain `get()` would hang if the held requests had taken every
    // worker.
    ASSERT_EQ(balance.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(balance.get());
    fake.release_held();
}

// A respond request of a given id (a variant of `uuid` by its last two digits).
Json respond_args(int n) {
    // Room for two hex digits and the terminator; the mask keeps the number to two digits. For
    // example, 20 gives an id ending in "14". Numbers that differ by 256 give the same id.
    char tail[3];
    std::snprintf(tail, sizeof tail, "%02x", n & 0xff);
    return {{"requestId", std::string(uuid).substr(0, 34) + tail},
            {"effort", "low"},
            {"feature", "ai_request"},
            {"messages", user_messages()},
            {"recoverable", false}};
}

// Each request gives its place back when it is answered: one after another, the ninth, past every
// place there is, is answered like the first.
TEST_F(AiCommands, NineRequestsOneAfterAnotherAreAllAnswered) {
    store->save(token);
    fake.set_answer(respond_path, json_answer(200, completed));
    // `get()` finishes each request before the next is dispatched, all from the window "main". If
    // places were not given back, that window's share would run out and a later round would answer
    // `Busy`.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(failure(dispatch("desktop_ai_respond", respond_args(i)).get()),
                  "value:" + Json::parse(completed).dump())
            << "request " << i + 1;
}

// Waits until `count` of `futures` are ready (30 s at most); answers the ready ones' results.
std::vector<CommandResult> ready_results(std::vector<std::future<CommandResult>> &futures,
                                         std::size_t count) {
    // Results come in the order they are found ready, not in the order of the requests. `get()`
    // leaves a future invalid, so `valid()` skips it in the next round while the vector keeps its
    // positions. A round is finished even once `count` is reached, so more may come back, and
    // fewer after the deadline; callers check the size.
    std::vector<CommandResult> results;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (results.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (auto &future : futures) {
            if (future.valid() &&
                future.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
                results.push_back(future.get());
        }
    }
    return results;
}

// One window holding all the places it may leaves the other windows theirs.
TEST_F(AiCommands, EachWindowHasItsShareOfThePlaces) {
    store->save(token);
    hold_respond_answers();
    std::vector<std::future<CommandResult>> main_requests;
    // Eight requests with different ids, all from one window, so the refusals come from that
    // window's share. The subtraction below needs the share to be no larger than eight.
    for (int i = 0; i < 8; ++i)
        main_requests.push_back(dispatch("desktop_ai_respond", respond_args(i), "main"));
    ASSERT_TRUE(fake.wait_for(respond_path, ai_max_responding_per_window));
    // The window's requests past its share are refused at once, never sent.
    const auto refused = ready_results(main_requests, 8 - ai_max_responding_per_window);
    ASSERT_EQ(refused.size(), 8 - ai_max_responding_per_window);
    for (const CommandResult &busy : refused) {
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().code, ErrorCode::Busy);
    }
    EXPECT_EQ(fake.count(respond_path), ai_max_responding_per_window);
    auto other = dispatch("desktop_ai_respond", respond_args(20), "page-2");
    // The count covers the first window's requests too, so one more than its share means that the
    // other window's request got through.
    EXPECT_TRUE(fake.wait_for(respond_path, ai_max_responding_per_window + 1))
        << "another window's request found no place";
    fake.release_held();
}

// A stopped request gives its place back the moment the stop is answered, and its call ends with
// the stop's answer; every waiting request of a window that goes gives its place back at once.
TEST_F(AiCommands, AStoppedRequestOrAGoneWindowGivesItsPlaceBackAtOnce) {
    store->save(token);
    hold_respond_answers();
    const std::string stopped = R"({"status":"cancelled","credits":3})";
    // The stop path needs the id of the first request, so it is taken from `respond_args(0)`, the
    // same call that builds that request.
    const std::string first_id = respond_args(0)["requestId"];
    fake.set_answer(std::string("/api/me/ai/requests/") + first_id + "/stop",
                    json_answer(200, stopped));
    std::vector<std::future<CommandResult>> held;
    for (std::size_t i = 0; i < ai_max_responding_per_window; ++i)
        held.push_back(dispatch("desktop_ai_respond", respond_args(static_cast<int>(i))));
    ASSERT_TRUE(fake.wait_for(respond_path, ai_max_responding_per_window));
    // This refusal proves that the window's share is full, without which the later success would
    // say nothing about a place being freed.
    auto refused = dispatch("desktop_ai_respond", respond_args(10)).get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Busy);

    EXPECT_EQ(
        failure(dispatch("desktop_ai_job", {{"requestId", first_id}, {"action", "stop"}}).get()),
        "value:" + Json::parse(stopped).dump());
    // The place is free as the stop answers, before the stopped call has ended.
    auto next = dispatch("desktop_ai_respond", respond_args(11));
    // The fake counts arrivals, including the request that has been stopped, so the replacement
    // makes the share plus one.
    EXPECT_TRUE(fake.wait_for(respond_path, ai_max_responding_per_window + 1));
    ASSERT_EQ(held[0].wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(failure(held[0].get()), "value:" + Json::parse(stopped).dump());

    // By now the window holds its full share again: the earlier requests except the first, plus
    // `next`. Forgetting the window must free all of these places, or the new round below would be
    // refused.
    forget_ai_window(app.ai, "main");
    std::vector<std::future<CommandResult>> again;
    for (std::size_t i = 0; i < ai_max_responding_per_window; ++i)
        again.push_back(dispatch("desktop_ai_respond", respond_args(static_cast<int>(20 + i))));
    // The share plus one had arrived before, and a full share is added: with a share of 4 that
    // would be 9.
    EXPECT_TRUE(fake.wait_for(respond_path, 2 * ai_max_responding_per_window + 1))
        << "the gone window's places were not given back";
    // Starts at 1 because the first future was already consumed by the stop check; calling `get()`
    // on it again would be an error.
    for (std::size_t i = 1; i < held.size(); ++i) {
        ASSERT_EQ(held[i].wait_for(std::chrono::seconds(30)), std::future_status::ready) << i;
        EXPECT_EQ(failure(held[i].get()), unreachable_ai_text) << i;
    }
    fake.release_held();
}

// A process that shuts down does not wait for a held answer: the request ends as one that got
// no reply, which the page may ask about again with the same id.
TEST_F(AiCommands, ShutdownEndsAHeldRequest) {
    store->save(token);
    hold_respond_answers();
    std::stop_source shutdown;
    // `std::launch::async` forces a thread of its own. A deferred call would start only at
    // `held.get()`, and the wait for the request's arrival would find nothing. The command is
    // called directly here so that the test supplies the stop token through the context.
    auto held = std::async(std::launch::async, [&] {
        Args args;
        args.set("requestId", uuid);
        args.set("effort", "max");
        args.set("feature", "ai_request");
        args.set("messages", user_messages());
        args.set("parentRequestId", nullptr);
        args.set("parentAnalysis", nullptr);
        args.set("recoverable", true);
        CallContext ctx{app, "main", shutdown.get_token()};
        return desktop_ai_respond(args, ctx);
    });
    ASSERT_TRUE(fake.wait_for(respond_path, 1));
    shutdown.request_stop();
    // The held body was a normal completion, so the unreachable text shows that the call ended by
    // the stop and not by the service's answer.
    EXPECT_EQ(failure(held.get()), unreachable_ai_text);
}

// An id is 32 to 40 hex digits or hyphens, and the position of the hyphens is not checked, so 32
// hyphens alone pass. In the refused id the length is 40 and the trailing space is what fails. Of
// the efforts, "max" waits 480 s and the other two 210 s.
TEST(AiChecks, RequestIdsAndLimits) {
    EXPECT_TRUE(is_ai_request_id(uuid));
    EXPECT_TRUE(is_ai_request_id(std::string(40, 'F')));
    EXPECT_TRUE(is_ai_request_id(std::string(32, '-')));
    EXPECT_FALSE(is_ai_request_id(std::string(39, 'f') + " "));
    EXPECT_EQ(ai_respond_limit("max"), std::chrono::seconds(480));
    EXPECT_EQ(ai_respond_limit("high"), std::chrono::seconds(210));
    EXPECT_EQ(ai_respond_limit("low"), std::chrono::seconds(210));
    EXPECT_EQ(ai_job_path(uuid, "status"), std::string("/api/me/ai/requests/") + uuid + "/status");
}

// The name has to be exactly 64 small hex digits, one dot and a known extension. Capitals fail in
// either part, as does a second dot or a missing extension.
TEST(AiChecks, ScreenshotNames) {
    const std::string digest(64, 'e');
    const struct {
        std::string name;
        bool valid;
    } cases[] = {{digest + ".png", true},
                 {digest + ".jpg", true},
                 {digest + ".webp", true},
                 {digest + ".gif", false},
                 {digest + ".PNG", false},
                 {std::string(64, 'E') + ".png", false},
                 {std::string(63, 'e') + ".png", false},
                 {digest + "..png", false},
                 {"../" + digest + ".png", false},
                 {digest, false}};
    for (const auto &c : cases)
        EXPECT_EQ(is_ai_image_name(c.name), c.valid) << c.name;
    // The type "image/jpeg" maps to the short extension "jpg", the spelling the name check above
    // accepts. A type that is not known gives no extension and not a default.
    EXPECT_EQ(ai_image_extension("image/jpeg"), "jpg");
    EXPECT_EQ(ai_image_extension("image/svg+xml"), std::nullopt);
}

} // namespace
} // namespace quillmark
