// Reading the account service's replies: error mapping, sign-in records, poll answers, sign-up
// waits and refusals.
#include <gtest/gtest.h>

#include <string>

#include "desktop_auth/account_replies.hpp"

namespace quillmark {
namespace {

// Feeds statuses and bodies straight to the functions that read replies, with no server or command
// involved, and compares the exact text or JSON they answer. Tables hold the cases, often in pairs
// on either side of a limit. Values are compared as dumps, so the order of fields matters too.
struct MappingCase {
    long status;
    std::string body;
    std::string answer; // the failure text, or the value's dump after "value:"
};

TEST(AccountReplies, MapAccountErrorCases) {
    const std::string invalid(invalid_account_reply_text);
    const std::string generic(failed_account_request_text);
    const std::string limit = "ai_cycle_usage_limit_reached";
    // The reset time is added only if it is a whole number above 0 and below 8640000000000000;
    // otherwise the bare code is answered. An error code with a capital or a hyphen, an empty one
    // or one of 101 characters gives the general text, while 100 characters pass.
    const MappingCase cases[] = {
        {401, R"({"error":"unauthenticated"})", "unauthenticated"},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":1760000000000}})",
         limit + ":1760000000000"},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":8639999999999999}})",
         limit + ":8639999999999999"},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":8640000000000000}})",
         limit},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":0}})", limit},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":-5}})", limit},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":1.5}})", limit},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{"resetsAt":"5"}})", limit},
        {429, R"({"error":"ai_cycle_usage_limit_reached","balance":{}})", limit},
        {429, R"({"error":"ai_cycle_usage_limit_reached"})", limit},
        {400, R"({"error":"Bad_code"})", generic},
        {400, R"({"error":"bad-code"})", generic},
        {400, R"({"error":""})", generic},
        {400, R"({"error":")" + std::string(101, 'a') + R"("})", generic},
        {400, R"({"error":")" + std::string(100, 'a') + R"("})", std::string(100, 'a')},
        {400, R"({"error":5})", generic},
        {500, R"({"message":"x"})", generic},
        {500, R"([1,2])", generic},
        {204, "", invalid},
        {200, "", invalid},
        {502, "<html><body>Bad gateway</body></html>", invalid},
        {200, "null", "value:null"},
        {200, R"({"id":"u1"})", R"(value:{"id":"u1"})"},
    };
    for (const MappingCase &item : cases) {
        // Cut to 80 characters so that the long bodies do not flood the trace.
        SCOPED_TRACE(item.body.substr(0, 80));
        auto answer = map_account_error({item.status, item.body});
        std::string seen = answer ? "value:" + answer->dump() : answer.error().message;
        EXPECT_EQ(seen, item.answer);
        // The service's own code is its refusal; an answer that does not read is damaged.
        if (!answer && seen == invalid) {
            EXPECT_EQ(answer.error().code, ErrorCode::Damaged);
        } else if (!answer && seen != generic) {
            EXPECT_EQ(answer.error().code, ErrorCode::Refused) << seen;
        }
    }
}

TEST(AccountReplies, DeviceAuthorizationStartForms) {
    // The fields are shuffled and one is extra: reading goes by name, and writing back gives a
    // fixed order without the extra.
    const Json object = Json::parse(
        R"({"interval":5,"deviceCode":"d","extra":1,"userCode":"ABCD-EFGH","verificationUri":"https://a/b","expiresIn":600})");
    auto read = read_device_authorization_start(object);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(
        device_authorization_start_json(*read).dump(),
        R"({"deviceCode":"d","userCode":"ABCD-EFGH","verificationUri":"https://a/b","expiresIn":600,"interval":5})");
    // The array form goes by position: device code, user code, page, expiry, interval.
    auto from_array =
        read_device_authorization_start(Json::parse(R"(["d","ABCD-EFGH","https://a/b",600,5])"));
    ASSERT_TRUE(from_array);
    EXPECT_EQ(from_array->interval, 5);

    // In turn: a missing interval, a fraction, a number one above the largest signed 64-bit value,
    // a device code that is not text, an array one short, and a plain string.
    const char *refused[] = {
        R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":600})",
        R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":6.5,"interval":5})",
        R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":9223372036854775808,"interval":5})",
        R"({"deviceCode":1,"userCode":"u","verificationUri":"v","expiresIn":600,"interval":5})",
        R"(["d","u","v",600])",
        R"("text")",
    };
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        // These texts all parse as JSON, so the refusal comes from the reader and not from the
        // parser.
        auto refusal = read_device_authorization_start(Json::parse(text));
        ASSERT_FALSE(refusal);
        EXPECT_FALSE(refusal.error().message.empty());
        EXPECT_EQ(refusal.error().code, ErrorCode::Damaged);
    }
}

TEST(AccountReplies, PollReplies) {
    struct Case {
        long status;
        std::string body;
        std::string answer;
    } cases[] = {
        {202, R"({})", R"({"status":"pending"})"},
        {200, R"({"status":"authorized","accessToken":"t"})",
         R"({"status":"authorized","accessToken":"t"})"},
        {400, R"({"error":"expired_token"})", R"({"status":"expired_token"})"},
        {500, R"({"message":"x"})", R"({"status":"failed"})"},
    };
    for (const Case &item : cases) {
        auto answer = read_poll_reply({item.status, item.body});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->dump(), item.answer);
    }
    auto invalid = read_poll_reply({200, ""});
    ASSERT_FALSE(invalid);
    // Only the fixed beginning is compared, as the rest describes the parse failure.
    EXPECT_TRUE(invalid.error().message.starts_with(
        "Quillmark account service returned an invalid response: "));
    EXPECT_EQ(invalid.error().code, ErrorCode::Damaged);
}

TEST(AccountReplies, SignupRetryAfter) {
    // The whole header must be a number that is not negative: "+5" gives 5, but "1 2" falls back
    // to 60. A number too large for 64 bits also gives 60 and is not cut down to the largest
    // value, which is itself accepted.
    const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
        {"120", 120},
        {"+5", 5},
        {"0", 0},
        {std::nullopt, 60},
        {"abc", 60},
        {"-1", 60},
        {"", 60},
        {"1 2", 60},
        {"12\x01", 60},
        {"99999999999999999999", 60},
        {"9223372036854775807", 9223372036854775807},
    };
    for (const auto &[header, seconds] : cases)
        EXPECT_EQ(signup_retry_after(header), seconds) << header.value_or("(none)");
}

TEST(AccountReplies, SignupRefusals) {
    // The wait of 60 passed in is dropped: outside a 429 the answer's retryAfter is 0.
    auto refusal = signup_refusal(400, Json::parse(R"({"code":"signup_unavailable"})"), 60);
    EXPECT_EQ(
        refusal.dump(),
        R"({"ok":false,"message":"Use another email.","ineligibleEmail":true,"retryAfter":0})");
    // With a 429 the status decides the message whatever the code says, and the wait is passed on.
    EXPECT_EQ(
        signup_refusal(429, Json::parse(R"({"error":"whatever"})"), 120).dump(),
        R"({"ok":false,"message":"Too many attempts. Please wait before trying again.","ineligibleEmail":false,"retryAfter":120})");
    EXPECT_EQ(
        signup_refusal(400, Json::parse(R"({"error":"USERNAME_IS_ALREADY_TAKEN"})"), 60)["message"],
        "That username is already taken. Choose another.");
    // The mixed-case code matches no known refusal, so the general message is used. The reader
    // takes the code from either "code" or "error".
    EXPECT_EQ(signup_refusal(400, Json::parse(R"({"code":"username_RESERVED"})"), 60)["message"],
              "Could not complete this request. Check your details or use Sign in if you already "
              "have an account.");
}

TEST(AccountReplies, UserCodes) {
    EXPECT_TRUE(is_valid_user_code("ABCD-EFGH"));
    EXPECT_TRUE(is_valid_user_code("2345-6789"));
    // Each breaks one rule: lower case, too short, too long, the letter O, the digit 1, a letter
    // in place of the hyphen, and empty.
    for (const char *code :
         {"abcd-efgh", "ABCD-EFG", "ABCD-EFGHJ", "ABCO-EFGH", "ABC1-EFGH", "ABCDEEFGH", ""}) {
        EXPECT_FALSE(is_valid_user_code(code)) << code;
    }
}

} // namespace
} // namespace quillmark
