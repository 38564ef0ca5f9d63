// The browser backend's request checks, the openable-link rule and the token helpers.
#include "shell/browser/request_checks.hpp"

#include <initializer_list>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/link_policy.hpp"
#include "shell/random_token.hpp"

namespace quillmark {
namespace {

// Runs the request checks, the link rule and the token helpers as plain function calls, with no
// server started. Most tests walk a table of inputs with the expected verdict, and print the input
// on a mismatch so the failing row can be found. The accepted rows sit beside near misses, such as
// a right prefix with a wrong ending, which pin down where each rule stops. The tests share no
// state and can run in any order.
struct TextCase {
    const char *text;
    bool accepted;
};

TEST(RequestChecks, HostMustNameThisServerOnLoopback) {
    const TextCase cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"LocalHost:8080", true},
        {"127.0.0.1", false},
        {"localhost", false},
        {"127.0.0.1:8081", false},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"127.0.0.1.evil:8080", false},
        {"[::1]:8080", false},
        {"0.0.0.0:8080", false},
        {"127.0.0.1:8080:8080", false},
        {"", false},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(is_allowed_host(item.text, 8080), item.accepted) << item.text;
    }
}

TEST(RequestChecks, OriginMustBeTheRequestsOwnHost) {
    EXPECT_TRUE(is_same_origin("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_TRUE(is_same_origin("http://localhost:8080", "localhost:8080"));
    // Both names reach loopback, yet a browser treats them as different origins, so the texts have
    // to agree.
    EXPECT_FALSE(is_same_origin("http://localhost:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(is_same_origin("https://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(is_same_origin("http://127.0.0.1:8081", "127.0.0.1:8080"));
    // Browsers send the word null for an opaque origin, such as a sandboxed frame.
    EXPECT_FALSE(is_same_origin("null", "127.0.0.1:8080"));
    EXPECT_FALSE(is_same_origin("http://127.0.0.1:8080/", "127.0.0.1:8080"));
}

TEST(RequestChecks, OnlyBodiesSentAsTheyAre) {
    // Empty text counts as identity. Outer blanks and case are ignored, but a list is refused even
    // when identity is one of its entries.
    const TextCase cases[] = {
        {"", true},           {"identity", true}, {" Identity\t", true},     {"gzip", false},
        {"deflate", false},   {"br", false},      {"gzip, identity", false}, {"identity2", false},
        {"iden tity", false},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(is_identity_coding(item.text), item.accepted) << item.text;
    }
}

// Parameters after the semicolon and letter case do not matter. The plain text, urlencoded and
// multipart types are those a page can post to another origin without a preflight, so refusing
// them matters most.
TEST(RequestChecks, OnlyJsonBodies) {
    const TextCase cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON", true},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"application/jsonx", false},
        {"", false},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(is_json_content_type(item.text), item.accepted) << item.text;
    }
}

TEST(RequestChecks, IfNoneMatchNamesTheAssetsTag) {
    struct Case {
        std::string_view header;
        bool names;
    };
    // The quotes are part of the tag, which is why the bare 0123abcd row does not match. A W/
    // prefix is ignored, and a star matches whatever the tag is.
    constexpr std::string_view etag = "\"0123abcd\"";
    for (const Case &item : std::initializer_list<Case>{
             {"\"0123abcd\"", true},
             {"W/\"0123abcd\"", true},
             {"\"ffff\", \"0123abcd\"", true},
             {" \"ffff\" ,\t\"0123abcd\" ", true},
             {"*", true},
             {"", false},
             {"\"ffff\"", false},
             {"0123abcd", false},
             {"\"0123abcd", false},
             {",,", false},
         }) {
        EXPECT_EQ(if_none_match_names(item.header, etag), item.names) << item.header;
    }
}

TEST(RequestChecks, ARequestBodyIsAJsonObjectAndItsRefusalSaysWhy) {
    struct Case {
        std::string body;
        std::string error; // empty: accepted
    };
    // Byte positions count from 1, so a lone brace fails at byte 2, just past its end. The zero
    // byte needs an explicit length, since a string built from the bare literal would stop before
    // it. 1e400 exceeds the largest double, about 1.8e308. The last row nests one object and 511
    // arrays, exactly 512 levels. The 513 arrays are not an object either, but the depth message
    // is the one given.
    const Case cases[] = {
        {R"({"kind":"invoke","args":{"x":"\ud83d\udcc8"}})", ""},
        {"{}", ""},
        {"[]", "A request is a JSON object."},
        {"null", "A request is a JSON object."},
        {"", "A request is a JSON object; this text is not valid JSON (byte 1)."},
        {"{", "A request is a JSON object; this text is not valid JSON (byte 2)."},
        {std::string("{}\0", 3),
         "A request is a JSON object; this text is not valid JSON (byte 3)."},
        {R"({"n":1e400})", "A request holds a number out of range."},
        {R"({"n":-1e309})", "A request holds a number out of range."},
        {R"({"s":"\udc00"})",
         "A request holds a lone surrogate escape (\\uD800 to \\uDFFF unpaired)."},
        {R"({"s":"\ud800x"})",
         "A request holds a lone surrogate escape (\\uD800 to \\uDFFF unpaired)."},
        {"{\"s\":\"\xed\xa0\x80\"}",
         "A request is UTF-8 text; this one holds bytes that are not UTF-8."},
        {std::string(513, '[') + std::string(513, ']'),
         "A request nests arrays and objects at most 512 levels deep."},
        {"{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}", ""},
    };
    for (const auto &item : cases) {
        auto read = read_request_object(item.body, "A request");
        if (item.error.empty()) {
            EXPECT_TRUE(read && read->is_object()) << item.body;
        } else {
            // The error may be read only when there is no value, so this has to stop the test.
            ASSERT_FALSE(read) << item.body;
            EXPECT_EQ(read.error(), item.error) << item.body;
        }
    }
    // The second argument opens the message, so each caller's refusal names its own kind of
    // request.
    EXPECT_EQ(read_request_object("1", "A session request").error(),
              "A session request is a JSON object.");
}

TEST(LinkPolicy, OnlyMailTelAndWebAddresses) {
    // The scheme must be lower case, and a line break inside an otherwise good address refuses the
    // whole text.
    const TextCase cases[] = {
        {"https://example.com/a?b", true},
        {"http://x.y", true},
        {"mailto:me@example.com", true},
        {"tel:12345", true},
        {"https://a", false},
        {"https://", false},
        {"https://-x.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://x.y", false},
        {"HTTPS://x.y", false},
        {"https://x\n.y", false},
        {"", false},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(is_openable_link(item.text), item.accepted) << item.text;
    }
}

TEST(RandomToken, HexOfTheAskedLengthAndDifferentEachTime) {
    auto first = random_token_hex(32);
    auto second = random_token_hex(32);
    ASSERT_TRUE(first && second);
    // Each of the 32 bytes becomes two hex digits.
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(tokens_equal(*first, *first));
    EXPECT_FALSE(tokens_equal(*first, *second));
    EXPECT_FALSE(tokens_equal(first->substr(0, 63), *first));
    // Two empty texts are equal as strings but not as tokens, so an absent token cannot match an
    // unset one.
    EXPECT_FALSE(tokens_equal("", ""));
}

} // namespace
} // namespace quillmark
