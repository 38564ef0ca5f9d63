// The account commands against the account fake: the request helper, device sign-in, status,
// logout, sign-up and the survey.
#include <future>

#include "account_fixture.hpp"
#include "desktop_auth/account_replies.hpp"
#include "desktop_auth/account_requests.hpp"
#include "desktop_auth/signin_commands.hpp"
#include "desktop_auth/signup_commands.hpp"
#include "desktop_auth/status_commands.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
using fakes::AccountAnswer;
using fakes::json_answer;

// Runs the account commands against a scripted HTTP fake and checks both what a command answers
// and what reached the service. A test scripts replies for a path, saves a token if it needs a
// session, runs the command through call, then looks at the fake's requests, the store or the
// shell's events. Where two commands must overlap, one runs on another thread with its answer held
// back; the test waits until the fake has seen that request, acts, and only then releases it.
// Polling needs an attempt begun by started(), since a poll is sent only for the current attempt's
// device code.
constexpr const char *token = "tok-secret-7f3a9c";

// Flattens both outcomes into one string so that a single comparison covers them. The prefix keeps
// a success from passing for an error text: a null answer reads "value:null".
std::string failure(const CommandResult &result) {
    return result ? "value:" + result->dump() : result.error().message;
}

// Adds the two sign-in steps that many tests share. GoogleTest builds a new fixture for each test,
// so the fake, the store and the application context start fresh.
class AccountCommands : public AccountTest {
protected:
    // Starts attempt `attempt` and answers its record.
    Json started(const std::string &attempt = "a1", const std::string &device = "device-1") {
        // The approval page in the answer must lie on the fake's own origin, or the start would be
        // refused.
        fake.script(start_path, {json_answer(200, start_body(fake.origin(), device))});
        auto start = call(start_desktop_authorization, {{"attemptId", attempt}});
        // An ASSERT cannot be used in a function that returns a value, so a failed start is
        // recorded here and the caller goes on with a null record.
        EXPECT_TRUE(start) << failure(start);
        return start ? *start : Json();
    }
    // The default code matches the one started() hands out. Another code is answered as superseded
    // without a request.
    CommandResult poll(const std::string &device = "device-1") {
        return call(poll_desktop_authorization, {{"deviceCode", device}});
    }
};

TEST_F(AccountCommands, NoSavedSessionSendsNothing) {
    // The helper and the status command both stop before sending, but word it differently: a
    // sentence here, a code from the command below.
    auto answer = send_with_saved_session(settings, app.account, "GET", "/api/me/ai-credits");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No Quillmark desktop session is saved.");
    EXPECT_EQ(failure(call(desktop_account_status)), "quillmark_session_missing");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountCommands, StoreUnavailableIsSaidAndNothingIsSent) {
    // From here on open() fails, so the commands must report the store before they look for a
    // token or contact the service.
    store->open_error = "no session bus";
    EXPECT_EQ(failure(call(desktop_account_status)),
              "The system credential store is unavailable: no session bus");
    // Sign-in does not begin: the session an approval gives could not be kept.
    fake.script(start_path, {json_answer(200, start_body(fake.origin()))});
    // A good answer is scripted, so a command that wrongly went ahead would succeed and be caught
    // by the next line, not fail for some other reason.
    const CommandResult start = call(start_desktop_authorization, {{"attemptId", "a1"}});
    ASSERT_FALSE(start) << start->dump();
    EXPECT_EQ(start.error().code, ErrorCode::Io);
    EXPECT_EQ(start.error().message, "The system credential store is unavailable: no session bus");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountCommands, RequestCarriesBearerAndMapsReplies) {
    store->save(token);
    // Scripted replies are used up in order, one for each request: a usage limit, a page that is
    // not JSON, then a balance.
    fake.script(
        "/api/me/ai-credits",
        {json_answer(
             429,
             R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":1760000000000}})"),
         AccountAnswer{
             .status = 502, .body = "<html>Bad gateway</html>", .delay = {}, .headers = {}},
         json_answer(200, R"({"remaining":5,"limit":10})")});
    ::testing::internal::CaptureStderr();
    // The reset time from the balance is joined to the code after a colon, so the caller gets both
    // in one text.
    EXPECT_EQ(send_with_saved_session(settings, app.account, "GET", "/api/me/ai-credits").error(),
              "ai_cycle_usage_limit_reached:1760000000000");
    // The body decides here, not the 502 status: HTML does not read as JSON, so the answer is the
    // invalid-reply text.
    EXPECT_EQ(send_with_saved_session(settings, app.account, "GET", "/api/me/ai-credits").error(),
              invalid_account_reply_text);
    auto balance = send_with_saved_session(settings, app.account, "GET", "/api/me/ai-credits");
    ASSERT_TRUE(balance);
    EXPECT_EQ((*balance)["remaining"], 5);
    fake.script(me_path, {json_answer(500, R"({"error":"internal_failure"})")});
    EXPECT_EQ(failure(call(desktop_account_status)), "internal_failure");
    // A failed lookup is also logged. The log must hold the service's code but not the token.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Quillmark desktop account lookup failed: internal_failure"),
              std::string::npos);
    EXPECT_EQ(err.find(token), std::string::npos);
    // Four requests have been made by now, three by the helper and one by the status command. They
    // are all GETs, so the body must be empty.
    for (const auto &request : fake.requests()) {
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + token);
        EXPECT_TRUE(request.body.empty());
    }
}

// Each way an account call fails answers its own kind, which the page tells them apart by: no
// session is not found, a credential store that cannot be opened io, a service out of reach
// unreachable, an answer that does not read damaged, the service's own code a failure (or,
// with a server error status, the service failing: unreachable), and only a session the service
// no longer takes refused.
TEST_F(AccountCommands, FailuresKeepTheirKinds) {
    struct Case {
        std::string name;
        bool signed_in;
        std::optional<AccountAnswer> answer; // none: nothing listens at the service's address
        ErrorCode kind;
        std::string text;
        // The default lets the other rows leave this out; only the row about the credential store
        // sets it.
        std::optional<std::string> store_error = std::nullopt;
    };
    const Case cases[] = {
        {"no session", false, std::nullopt, ErrorCode::NotFound, "quillmark_session_missing"},
        {"no credential store", true, std::nullopt, ErrorCode::Io,
         "The system credential store is unavailable: no session bus", "no session bus"},
        {"service out of reach", true, std::nullopt, ErrorCode::Unreachable,
         std::string(unreachable_accounts_text)},
        {"an answer that does not read", true,
         AccountAnswer{
             .status = 502, .body = "<html>Bad gateway</html>", .delay = {}, .headers = {}},
         ErrorCode::Damaged, std::string(invalid_account_reply_text)},
        {"the service failing with its own code", true,
         json_answer(500, R"({"error":"internal_failure"})"), ErrorCode::Unreachable,
         "internal_failure"},
        // Only a rejected session ends it; the page must not sign out over another refusal.
        {"the service's own refusal", true, json_answer(403, R"({"error":"account_disabled"})"),
         ErrorCode::Failed, "account_disabled"},
        {"a session the service no longer takes", true,
         json_answer(401, R"({"error":"unauthenticated"})"), ErrorCode::Refused,
         "quillmark_session_rejected"},
    };
    ::testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned on every pass, also when empty, so that one row's store error does not carry
        // over to the next.
        store->open_error = c.store_error;
        if (c.signed_in)
            store->save(token);
        else
            (void)store->remove();
        // The rows that should fail before sending get the dead address too. If the command tried
        // the service first, they would answer Unreachable instead of their own kind.
        settings.account_url = c.answer ? fake.origin() : "http://127.0.0.1:1";
        if (c.answer)
            fake.script(me_path, {*c.answer});
        const CommandResult answer = call(desktop_account_status);
        ASSERT_FALSE(answer) << answer->dump();
        // Kind and text are checked apart, because the status alone does not settle the kind: a
        // 502 with HTML is Damaged, while a 500 with a readable code is Unreachable.
        EXPECT_EQ(answer.error().code, c.kind) << answer.error();
        EXPECT_EQ(answer.error().message, c.text);
    }
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(AccountCommands, RedirectIsNotFollowed) {
    // A second fake on another origin stands at the redirect's target, so a followed redirect
    // would show up in its requests, along with the bearer token.
    fakes::AccountFake elsewhere;
    store->save(token);
    fake.script(me_path, {AccountAnswer{.status = 302,
                                        .body = "{}",
                                        .delay = {},
                                        .headers = {{"Location", elsewhere.origin() + me_path}}}});
    // The body "{}" reads as JSON but carries no error code, so the 302 ends as the general
    // failure text.
    EXPECT_EQ(failure(call(desktop_account_status)), failed_account_request_text);
    EXPECT_EQ(fake.count(me_path), 1U);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AccountCommands, DeviceSignInSavesTheTokenAndNeverAnswersIt) {
    ::setenv("COMPUTERNAME", "desk-7", 1);
    // The label is made while the start command runs, so the variable has to be set only around
    // this call. Clearing it before the checks keeps it from reaching other tests.
    Json start = started();
    ::unsetenv("COMPUTERNAME");
    // Comparing dumps checks the order of the fields as well as their values.
    EXPECT_EQ(start.dump(), Json::parse(start_body(fake.origin())).dump());
    EXPECT_EQ(Json::parse(fake.requests()[0].body)["deviceLabel"], "Quillmark on desk-7");

    // The 202 means the user has not approved yet; the 200 after it brings the token.
    fake.script(poll_path,
                {json_answer(202, "{}"),
                 json_answer(200, std::string(R"({"status":"authorized","accessToken":")") + token +
                                      R"("})")});
    EXPECT_EQ(failure(poll()), R"(value:{"status":"pending"})");
    auto authorized = poll();
    ASSERT_TRUE(authorized) << failure(authorized);
    // The token goes to the store and is left out of the answer, so the page learns only the
    // status.
    EXPECT_EQ(authorized->dump(), R"({"status":"authorized"})");
    EXPECT_EQ(store->saved(), token);
    // Request 0 was the start, so request 1 is the first poll.
    EXPECT_EQ(Json::parse(fake.requests()[1].body)["deviceCode"], "device-1");
    // The attempt is over: a third poll is overtaken and sends nothing.
    EXPECT_EQ(failure(poll()), "quillmark_authorization_superseded");
    EXPECT_EQ(fake.count(poll_path), 2U);
}

TEST_F(AccountCommands, PollOutcomes) {
    // One attempt serves all the rows. Each poll must still reach the fake, so none of these
    // outcomes may end the attempt.
    started();
    struct Case {
        AccountAnswer answer;
        std::string result;
    } cases[] = {
        {json_answer(400, R"({"error":"access_denied"})"), R"(value:{"status":"access_denied"})"},
        {json_answer(500, R"({"message":"x"})"), R"(value:{"status":"failed"})"},
        {json_answer(200, R"({"status":"denied"})"), R"(value:{"status":"denied"})"},
        {json_answer(200, R"({"status":"authorized"})"),
         "Quillmark did not return a desktop session."},
        {AccountAnswer{.status = 200, .body = "", .delay = {}, .headers = {}},
         "Quillmark account service returned an invalid response: "},
    };
    // The rows cover an error code passed on as the status, an error with no code turned into
    // "failed", a status passed through, an approval that lacks its token, and an empty body.
    for (const Case &item : cases) {
        fake.script(poll_path, {item.answer});
        const std::string seen = failure(poll());
        // Only the start is compared, because the last row's text goes on with details of the
        // parse failure.
        EXPECT_TRUE(seen.starts_with(item.result)) << seen;
    }
    EXPECT_FALSE(store->saved());
    EXPECT_EQ(failure(poll("another-code")), "quillmark_authorization_superseded");
    // The poll with another device code adds nothing to the count, so it was turned away before
    // sending.
    EXPECT_EQ(fake.count(poll_path), std::size(cases));
}

TEST_F(AccountCommands, StoreFailureKeepsTheAttempt) {
    started();
    // The service has approved and handed over the token by the time this write fails.
    store->write_error = "the collection is locked";
    // Set as a standing answer, because both polls below must get the same reply.
    fake.set_answer(poll_path, json_answer(200, R"({"status":"authorized","accessToken":"t2"})"));
    EXPECT_EQ(failure(poll()), "Could not save the Quillmark session in the system credential "
                               "store: the collection is locked");
    store->write_error.reset();
    // The same device code works again once the store accepts writes. Had the failed save ended
    // the attempt, this would be superseded and the user would have to start over.
    EXPECT_EQ(failure(poll()), R"(value:{"status":"authorized"})");
    EXPECT_EQ(store->saved(), "t2");
}

TEST_F(AccountCommands, PollsAtOnceSendOneRequest) {
    started();
    fake.script(
        poll_path,
        {AccountAnswer{
            .status = 202, .body = "{}", .delay = std::chrono::seconds(60), .headers = {}}});
    // The first poll has to run on its own thread, since its answer is held and the call blocks
    // until then.
    auto first = std::async(std::launch::async, [this] { return poll(); });
    // Without this wait the second poll could be sent first, and the test would not show an
    // overlap.
    ASSERT_TRUE(fake.wait_for(poll_path, 1));
    // Answered at once as pending while the first is under way; the count at the end shows that it
    // sent no request.
    EXPECT_EQ(failure(poll()), R"(value:{"status":"pending"})");
    // Released before get(), which would otherwise sit out the delay.
    fake.release_held();
    EXPECT_EQ(failure(first.get()), R"(value:{"status":"pending"})");
    EXPECT_EQ(fake.count(poll_path), 1U);
}

TEST_F(AccountCommands, RejectionDuringPollLeavesTheNextPollGoing) {
    // The status call below needs a saved token, or it would stop at the missing session and never
    // see the 401.
    store->save(token);
    started();
    fake.script(
        poll_path,
        {AccountAnswer{
            .status = 202, .body = "{}", .delay = std::chrono::seconds(60), .headers = {}}});
    auto held = std::async(std::launch::async, [this] { return poll(); });
    ASSERT_TRUE(fake.wait_for(poll_path, 1));
    fake.script(me_path, {json_answer(401, R"({"error":"unauthenticated"})")});
    // The rejection arrives while the poll is still held, which is what makes that poll's late
    // reply void.
    EXPECT_EQ(failure(call(desktop_account_status)), "quillmark_session_rejected");
    fake.release_held();
    EXPECT_EQ(failure(held.get()), "quillmark_authorization_superseded");
    // The attempt itself survives the rejection. If the voided poll were still counted as under
    // way, this one would answer pending without sending, and the count would stay at 1.
    fake.script(poll_path, {json_answer(202, "{}")});
    EXPECT_EQ(failure(poll()), R"(value:{"status":"pending"})");
    EXPECT_EQ(fake.count(poll_path), 2U);
}

TEST_F(AccountCommands, NewerStartOvertakesAnOlderOne) {
    fake.script(start_path, {AccountAnswer{.status = 200,
                                           .body = start_body(fake.origin(), "old"),
                                           .delay = std::chrono::seconds(60),
                                           .headers = {}}});
    // The older start is held at the service, so its good answer arrives after the newer attempt
    // has taken over.
    auto older = std::async(std::launch::async, [this] {
        return call(start_desktop_authorization, {{"attemptId", "a"}});
    });
    ASSERT_TRUE(fake.wait_for(start_path, 1));
    // Scripted only after the older request has arrived, so that request cannot take the "new"
    // answer.
    fake.script(start_path, {json_answer(200, start_body(fake.origin(), "new"))});
    // The held answer still holds the fake's first connection; the newer start is answered now.
    auto newer = call(start_desktop_authorization, {{"attemptId", "b"}});
    ASSERT_TRUE(newer) << failure(newer);
    fake.release_held();
    // A 200 with a valid record is still thrown away, because attempt "b" is now the current one.
    EXPECT_EQ(failure(older.get()), "quillmark_authorization_superseded");
    EXPECT_EQ((*newer)["deviceCode"], "new");
}

TEST_F(AccountCommands, ApprovalPageMustBeOnTheService) {
    // The second page begins with the origin's exact text but names another host, so a plain
    // prefix comparison would let it through. The last is the bare origin with no path, which is
    // refused too.
    for (const std::string &page :
         std::vector<std::string>{"https://elsewhere.example/device", fake.origin() + ".evil/x",
                                  "javascript:alert(1)", fake.origin()}) {
        fake.script(start_path, {json_answer(200, Json{{"deviceCode", "d"},
                                                       {"userCode", "ABCD-EFGH"},
                                                       {"verificationUri", page},
                                                       {"expiresIn", 600},
                                                       {"interval", 5}}
                                                      .dump())});
        EXPECT_EQ(failure(call(start_desktop_authorization, {{"attemptId", "a"}})),
                  "Could not read Quillmark sign-in request: the approval page is not on the "
                  "account service")
            << page;
    }
}

TEST_F(AccountCommands, CancelSendsOnlyForTheCurrentAttempt) {
    // An empty id and one of 101 characters are both refused as invalid.
    EXPECT_EQ(failure(call(start_desktop_authorization, {{"attemptId", ""}})),
              "Invalid sign-in attempt.");
    EXPECT_EQ(failure(call(start_desktop_authorization, {{"attemptId", std::string(101, 'x')}})),
              "Invalid sign-in attempt.");
    started("a1");
    // Cancelling an attempt that is not current answers null just as a real cancel does, but
    // leaves "a1" alone.
    EXPECT_EQ(failure(call(cancel_desktop_authorization, {{"attemptId", "other"}})), "value:null");
    // No poll answer is scripted, so this status is the fake's reply to an unscripted path. It
    // proves that the poll was sent.
    EXPECT_EQ(failure(poll()), R"(value:{"status":"not_found"})"); // the attempt is still current
    EXPECT_EQ(failure(call(cancel_desktop_authorization, {{"attemptId", "a1"}})), "value:null");
    // Waits for the request, so the test does not rely on its having arrived when the command
    // returns.
    ASSERT_TRUE(fake.wait_for(cancel_path, 1));
    EXPECT_EQ(Json::parse(fake.requests().back().body)["deviceCode"], "device-1");
    EXPECT_EQ(failure(poll()), "quillmark_authorization_superseded");
}

TEST_F(AccountCommands, DeviceLabelFallsBack) {
    struct Case {
        // Null means the variable is unset, which differs from set but empty: an empty
        // COMPUTERNAME counts as present, and the label ends after "on ".
        const char *computer;
        const char *host;
        std::string label;
    };
    const Case cases[] = {
        {"desk", "box", "Quillmark on desk"},
        {nullptr, "box", "Quillmark on box"},
        {"\xff\xfe", "box", "Quillmark on box"}, // not UTF-8: counts as missing
        {nullptr, "\xc3", "Quillmark on computer"},
        {nullptr, nullptr, "Quillmark on computer"},
        {"", "box", "Quillmark on "},
    };
    for (const Case &item : cases) {
        // Removes the variable for null and overwrites it otherwise, so no row sees a value left
        // by the one before.
        auto set = [](const char *name, const char *value) {
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        };
        set("COMPUTERNAME", item.computer);
        set("HOSTNAME", item.host);
        // A null pointer cannot be streamed as text, hence the "-" in the failure message.
        EXPECT_EQ(device_label(), item.label) << (item.computer ? item.computer : "-");
    }
    ::unsetenv("COMPUTERNAME");
    ::unsetenv("HOSTNAME");
}

TEST_F(AccountCommands, StatusAnswersTheUserAndRejectionReachesEveryWindow) {
    store->save(token);
    // The first lookup succeeds and the second is rejected, with the same token.
    fake.script(me_path, {json_answer(200, R"({"id":"u1","email":"a@b.c"})"),
                          json_answer(401, R"({"error":"unauthenticated"})")});
    EXPECT_EQ(failure(call(desktop_account_status)),
              R"(value:{"user":{"id":"u1","email":"a@b.c"},"connection":"online"})");
    EXPECT_EQ(failure(call(desktop_account_status)), "quillmark_session_rejected");
    auto events = shell.events();
    // Two lookups but one event: the successful one must not raise any.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].name, "quillmark-session-rejected");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_FALSE(events[0].target); // every window
    // Rejection does not delete the token; removing it is left to logout.
    EXPECT_EQ(store->saved(), token);
}

TEST_F(AccountCommands, LogoutDuringLookupVoidsIt) {
    store->save(token);
    fake.script(me_path, {AccountAnswer{.status = 200,
                                        .body = R"({"id":"u1"})",
                                        .delay = std::chrono::seconds(60),
                                        .headers = {}}});
    // Held at the service so that logout can finish while the lookup is still waiting.
    auto lookup = std::async(std::launch::async, [this] { return call(desktop_account_status); });
    ASSERT_TRUE(fake.wait_for(me_path, 1));
    EXPECT_EQ(failure(call(logout_desktop_account)), "value:null");
    fake.release_held();
    // The reply is a good 200, but the session it was asked for has gone, so the user record must
    // not be shown.
    EXPECT_EQ(failure(lookup.get()), "quillmark_account_changed");
    EXPECT_FALSE(store->saved());
    ASSERT_TRUE(fake.wait_for(logout_path, 1));
    // The store is already empty, yet the request carries the token, so logout has to read it
    // before removing it.
    EXPECT_EQ(fake.requests().back().header("Authorization"), std::string("Bearer ") + token);
}

TEST_F(AccountCommands, LogoutSignsOutLocallyWhenTheServiceIsGone) {
    EXPECT_EQ(failure(call(logout_desktop_account)), "value:null"); // nothing saved: nothing sent
    EXPECT_TRUE(fake.requests().empty());
    {
        // Built only for its address and destroyed at the end of the block, which leaves an origin
        // where nothing answers.
        auto gone = std::make_unique<fakes::AccountFake>();
        settings.account_url = gone->origin();
    }
    store->save(token);
    ::testing::internal::CaptureStderr();
    // Local sign-out counts as success even though the service could not be told.
    EXPECT_EQ(failure(call(logout_desktop_account)), "value:null");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store->saved());
    // The failed remote call is reported on stderr alone, and without the token.
    EXPECT_NE(err.find("Quillmark remote logout could not be confirmed after local sign-out: "
                       "Could not reach Quillmark accounts."),
              std::string::npos);
    EXPECT_EQ(err.find(token), std::string::npos);
}

TEST_F(AccountCommands, LogoutThatCannotRemoveTheSessionSaysSo) {
    store->save(token);
    store->remove_error = "the item is locked";
    EXPECT_EQ(failure(call(logout_desktop_account)),
              "Could not remove the saved Quillmark session: the item is locked");
    EXPECT_EQ(store->saved(), token);
    // Local removal comes first. When it fails nothing is sent, so the session stays valid on both
    // sides and logout can be tried again.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountCommands, SignupSendsTidiedFieldsTiedToTheAttempt) {
    // Sign-up is accepted only for the current attempt, so the id here must match the payload's
    // attemptId.
    Json start = started("signup_1");
    const Json payload = {{"username", "  trader.one "}, {"email", "  Me@Example.COM "},
                          {"password", " pw "},          {"termsAccepted", true},
                          {"termsVersion", "2025-01"},   {"userCode", "ABCD-EFGH"},
                          {"attemptId", "signup_1"}};
    fake.script("/api/auth/sign-up/email", {json_answer(200, "{}")});
    EXPECT_EQ(failure(call(desktop_signup, {{"action", "register"}, {"payload", payload}})),
              R"(value:{"ok":true})");
    const auto sent = fake.requests().back();
    EXPECT_EQ(sent.header("Origin"), fake.origin());
    // The username is trimmed and sent twice, the email is trimmed and lower-cased, and the
    // password keeps its spaces. The device code is not in the payload; it comes from the attempt.
    EXPECT_EQ(sent.body, Json({{"name", "trader.one"},
                               {"username", "trader.one"},
                               {"email", "me@example.com"},
                               {"password", " pw "},
                               {"termsAccepted", true},
                               {"termsVersion", "2025-01"},
                               {"callbackURL", "/connect?code=ABCD-EFGH"},
                               {"desktopDeviceCode", "device-1"}})
                             .dump());

    fake.script("/api/auth/send-verification-email",
                {AccountAnswer{.status = 429,
                               .body = R"({"error":"rate_limited"})",
                               .delay = {},
                               .headers = {{"Retry-After", "120"}}}});
    Json resend = payload;
    // A refusal by the service is a normal value with ok false, not a command error. The 120 comes
    // from the Retry-After header.
    EXPECT_EQ(
        failure(call(desktop_signup, {{"action", "resend"}, {"payload", resend}})),
        R"(value:{"ok":false,"message":"Too many attempts. Please wait before trying again.","ineligibleEmail":false,"retryAfter":120})");

    const std::size_t before = fake.requests().size();
    // Wrong case, one character short, and a letter O, which user codes do not allow.
    for (const char *code : {"abcd-efgh", "ABCD-EFG", "ABCO-EFGH"}) {
        resend["userCode"] = code;
        EXPECT_EQ(failure(call(desktop_signup, {{"action", "resend"}, {"payload", resend}})),
                  "Start a new computer connection and try again.");
    }
    // The code is made valid again so that the stale attempt is the only thing left to refuse. The
    // attempt is restored below for the same reason, before the unknown action.
    resend["userCode"] = "ABCD-EFGH";
    resend["attemptId"] = "stale";
    EXPECT_EQ(failure(call(desktop_signup, {{"action", "register"}, {"payload", resend}})),
              "This account request was cancelled. Start again in Quillmark.");
    resend["attemptId"] = "signup_1";
    EXPECT_EQ(failure(call(desktop_signup, {{"action", "delete"}, {"payload", resend}})),
              "Unknown account action.");
    EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(AccountCommands, SignupPolicyAndEligibility) {
    fake.script("/api/auth/signup-policy", {json_answer(200, R"({"termsVersion":"v3"})")});
    // The policy needs neither a payload nor an attempt.
    EXPECT_EQ(failure(call(desktop_signup, {{"action", "policy"}, {"payload", nullptr}})),
              R"(value:{"termsVersion":"v3"})");
    EXPECT_EQ(fake.requests().back().method, "GET");
    EXPECT_EQ(fake.requests().back().header("Origin"), "");
    // The string "yes" is not the boolean true, so the first reply counts as not eligible.
    fake.script("/api/auth/verification-eligibility",
                {json_answer(200, R"({"eligible":"yes"})"),
                 json_answer(400, R"({"code":"signup_unavailable"})"),
                 AccountAnswer{.status = 200, .body = "<p>", .delay = {}, .headers = {}}});
    // The bad user code does no harm here: eligibility uses the email, and needs no started
    // attempt.
    const Json payload = {{"email", " A@B.C "}, {"userCode", "bad"}};
    EXPECT_EQ(failure(call(desktop_signup, {{"action", "eligibility"}, {"payload", payload}})),
              R"(value:{"eligible":false})");
    EXPECT_EQ(Json::parse(fake.requests().back().body)["email"], "a@b.c");
    EXPECT_EQ(
        failure(call(desktop_signup, {{"action", "eligibility"}, {"payload", payload}})),
        R"(value:{"ok":false,"message":"Use another email.","ineligibleEmail":true,"retryAfter":0})");
    EXPECT_EQ(failure(call(desktop_signup, {{"action", "eligibility"}, {"payload", payload}})),
              "Account service returned an invalid response.");
}

TEST_F(AccountCommands, SurveyNeedsTheSameSession) {
    EXPECT_EQ(failure(call(submit_acquisition_survey, {{"source", "x"}, {"other", nullptr}})),
              "quillmark_session_missing");
    store->save(token);
    // The second reply is held so that the saved session can change while the survey is under way.
    fake.script(
        "/api/desktop/acquisition-survey",
        {json_answer(200, R"({"required":false,"source":"other"})"),
         AccountAnswer{
             .status = 200, .body = "{}", .delay = std::chrono::seconds(60), .headers = {}}});
    EXPECT_EQ(
        failure(call(submit_acquisition_survey, {{"source", "other"}, {"other", "a podcast"}})),
        R"(value:{"required":false,"source":"other"})");
    const auto sent = fake.requests().back();
    EXPECT_EQ(sent.body, R"({"source":"other","other":"a podcast"})");
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + token);

    auto survey = std::async(std::launch::async, [this] {
        return call(submit_acquisition_survey, {{"source", "x"}, {"other", nullptr}});
    });
    // Waits for 2 because the survey answered above already counts as 1.
    ASSERT_TRUE(fake.wait_for("/api/desktop/acquisition-survey", 2));
    store->save("another-account");
    fake.release_held();
    // The reply belongs to the earlier session, so it must not be taken as the new account's
    // answer.
    EXPECT_EQ(failure(survey.get()), "quillmark_account_changed");
}

} // namespace
} // namespace quillmark
