// The check that lets a stored document travel as it is: it accepts what the parser accepts and
// nothing the parser refuses.
#include <string>

#include <gtest/gtest.h>

#include "bridge/json.hpp"

namespace quillmark {
namespace {

std::string nested(std::size_t levels, std::string_view inside = "") {
    return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

struct Case {
    std::string text;
    const char *what;
};

TEST(SendableJson, AcceptsWhatTheParserAccepts) {
    const Case cases[] = {
        {R"({"a": [1, -0, 2.5e-3, 1E+2, true, false, null, "x"], "b": {}})", "every kind"},
        {" \t\r\n[ ]\n", "whitespace around and inside"},
        {R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00 \u0000")", "every escape"},
        {"\"pl\xC3\xA4in \xE2\x82\xAC \xF0\x9F\x98\x80 and longer than eight bytes\"", "UTF-8"},
        {"123456789012345678", "the longest short integer"},
        {"-12345678901234567890123", "an integer beyond 64 bits"},
        {"1.7976931348623157e308", "the largest double"},
        {nested(max_json_depth), "the deepest nesting allowed"},
        {nested(max_json_depth - 1, "{}"), "an empty object at the deepest level"},
    };
    for (const auto &[text, what] : cases) {
        EXPECT_TRUE(parse_json_limited(text).has_value()) << what;
        EXPECT_TRUE(is_sendable_json_text(text)) << what;
    }
}

TEST(SendableJson, RefusesWhatTheParserRefuses) {
    const Case cases[] = {
        {"", "nothing"},
        {"  ", "only whitespace"},
        {"[1,]", "a trailing comma"},
        {R"({"a" 1})", "a missing colon"},
        {R"({"a":1,})", "a trailing comma in an object"},
        {"{1:2}", "a name that is not a string"},
        {"[1}", "a mismatched close"},
        {"[[1]", "an unclosed array"},
        {"1 2", "two values"},
        {"01", "a leading zero"},
        {"-", "a lone minus"},
        {"1.", "a point without digits"},
        {"1e", "an exponent without digits"},
        {"+1", "a plus sign"},
        {"1e400", "a number beyond a double"},
        {std::string(400, '9'), "an integer beyond a double"},
        {"tru", "a cut literal"},
        {"nul1", "a wrong literal"},
        {"\"abc", "an unclosed string"},
        {"\"a\tb\"", "a raw control character"},
        {R"("\x")", "an unknown escape"},
        {R"("\u12G4")", "a bad hexadecimal digit"},
        {R"("\uD83D")", "a lone high surrogate"},
        {R"("\uD83Dx\uDE00")", "a high surrogate not followed by a low one"},
        {R"("\uDE00")", "a lone low surrogate"},
        {"\"\xC3\"", "a cut UTF-8 sequence"},
        {"\"\xC0\xAF\"", "an overlong sequence"},
        {"\"\xED\xA0\x80\"", "an encoded surrogate"},
        {"\"\xF4\x90\x80\x80\"", "a character above U+10FFFF"},
        {"\"\xFF 8 bytes and more\"", "a byte that never begins a character"},
        {std::string("[1]\0[2]", 7), "a NUL byte, where the parser would stop reading"},
        {std::string("\"a\0b\"", 5), "a NUL byte in a string"},
        {std::string("123\0", 4), "a number followed by a NUL byte"},
        {std::string("{}\0\0", 4), "an object followed by NUL bytes"},
        {nested(max_json_depth + 1), "nesting beyond the limit"},
        {nested(max_json_depth, "{}"), "an empty object beyond the limit"},
    };
    for (const auto &[text, what] : cases) {
        EXPECT_FALSE(is_sendable_json_text(text)) << what;
        EXPECT_FALSE(parse_json_limited(text).has_value()) << what;
    }
}

TEST(SendableJson, TextTheParserWouldChangeGoesThroughTheParser) {
    EXPECT_FALSE(is_sendable_json_text("\xEF\xBB\xBF{}")) << "a byte order mark";
    // An underflowing number parses (as zero), but only the parser should describe it.
    ASSERT_TRUE(parse_json_limited("1e-400").has_value());
    EXPECT_FALSE(is_sendable_json_text("1e-400"));
}

TEST(SendableJson, AcceptsEveryDocumentAsStored) {
    // Strings long enough to be read eight bytes at a time, with special bytes at every offset.
    Json document = Json::object();
    for (int offset = 0; offset < 9; ++offset) {
        const std::string padding(static_cast<std::size_t>(offset), 'p');
        document["quote" + padding] = padding + "\"" + padding + "\\ \n\x01\x1F";
        document["text" + padding] = padding + "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x88" + padding;
    }
    document["numbers"] = {
        0,     -1,      18446744073709551615ULL, -9223372036854775807LL - 1, 0.1, -2.5e-300,
        1e300, 4.9e-324};
    for (const std::string &text : {document.dump(), *dump_pretty(document)})
        EXPECT_TRUE(is_sendable_json_text(text)) << text;
}

} // namespace
} // namespace quillmark
