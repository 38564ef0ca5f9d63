// The stored-document serialiser writes exactly what nlohmann's dump(2) writes.
#include "bridge/json.hpp"

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bridge/task_runner.hpp"

#include <gtest/gtest.h>

#include "support/held_worker.hpp"

namespace quillmark {
namespace {

// Builds random JSON values from a seed. The engine's sequence is fixed by the standard, so a seed
// that fails can be run again.
class RandomDocuments {
public:
    explicit RandomDocuments(unsigned seed) : m_random(seed) {}

    Json value(int depth) {
        // Ends the recursion: up to depth 4 there are eight choices, from depth 5 on only the six
        // scalar ones. Containers therefore sit at depths 0 to 4 and what they hold at depth 5 is
        // scalar.
        switch (pick(depth > 4 ? 6 : 8)) {
        case 0:
            return nullptr;
        case 1:
            return pick(2) == 0;
        case 2:
            return static_cast<std::int64_t>(m_random()) - (1ll << 31);
        case 3:
            return float_value();
        case 4:
            // The forced top bit puts the number at 2^63 or above, beyond a signed 64-bit integer,
            // so the unsigned path of the writer is exercised.
            return m_random() | (std::uint64_t{1} << 63);
        case 5:
            return text();
        case 6: {
            Json object = Json::object();
            // Between 0 and 4 draws, but names can repeat, such as two empty texts, and then the
            // later value replaces the earlier one. C++17 evaluates the right side of the
            // assignment first, so the value is drawn before its name.
            const int members = pick(5);
            for (int i = 0; i < members; ++i)
                object[text()] = value(depth + 1);
            return object;
        }
        default: {
            Json array = Json::array();
            const int elements = pick(5);
            for (int i = 0; i < elements; ++i)
                array.push_back(value(depth + 1));
            return array;
        }
        }
    }

private:
    // Gives 0 to n - 1; n must be above zero, as the remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }

    // Half the draws take a listed edge value; the others scale a random 64-bit integer by a power
    // of two from -60 to 59 and give it a random sign. Infinity has no JSON form and nlohmann
    // writes it as null.
    double float_value() {
        static const double specials[] = {
            0.0,  -0.0,          0.1,    1e15,  1e16,    1e-4,
            1e-5, 123456789.125, 5e-324, 1e308, -2.5e-7, std::numeric_limits<double>::infinity()};
        if (pick(2) == 0)
            return specials[pick(std::size(specials))];
        return std::ldexp(static_cast<double>(m_random()), pick(120) - 60) * (pick(2) ? 1 : -1);
    }

    // Joins 0 to 5 pieces, so escapes land beside plain and multi-byte characters in many orders.
    // Each piece is whole, valid UTF-8; the random test relies on this, since it expects every
    // dump to succeed.
    std::string text() {
        static const char *pieces[] = {"a",  "Z9", " ",        "\"",    "\\",   "/",
                                       "\n", "\t", "\x01",     "\x1f",  "\x7f", "é",
                                       "€",  "𝄞",  "profile_", "\b\f\r"};
        std::string out;
        const int count = pick(6);
        for (int i = 0; i < count; ++i)
            out += pieces[pick(std::size(pieces))];
        return out;
    }

    std::mt19937_64 m_random;
};

TEST(DumpPretty, MatchesNlohmannOnRandomDocuments) {
    RandomDocuments documents(20261214);
    for (int i = 0; i < 500; ++i) {
        Json document = Json::array();
        for (int element = 0; element < 20; ++element)
            document.push_back(documents.value(0));
        auto dumped = dump_pretty(document);
        ASSERT_TRUE(dumped) << dumped.error();
        // 500 rounds of 20 values compare 10,000 random values. Each round starts a new array, so
        // a mismatch prints one document and not the whole run.
        ASSERT_EQ(*dumped, document.dump(2));
    }
}

// Texts that exercise the string writer: escapes at the start, middle and end of long runs,
// every control byte, multi-byte characters, and texts longer than the writer's pieces.
std::vector<std::string> edge_texts() {
    std::vector<std::string> texts = {"", "\"", "\\", "\x7f", "é", "€𝄞", "plain"};
    std::string controls;
    // Runs from 0x00 to 0x1f. The bytes are pushed one by one because a string built from a
    // literal would end at the NUL.
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(static_cast<char>(c));
    texts.push_back(controls);
    const std::string run(300, 'x');
    // A quote and a backslash, a control byte with a short escape and one without, and characters
    // of two and four bytes, so each way of leaving a plain run is tried in each position.
    for (const std::string &mark : {std::string("\""), std::string("\n"), std::string("\x01"),
                                    std::string("\\"), std::string("ü"), std::string("𝄞")}) {
        texts.push_back(mark + run);
        texts.push_back(run + mark + run);
        texts.push_back(run + mark);
        // Behind seven letters a one-byte mark is the eighth byte, while the two bytes of "ü" fall
        // at offsets 7 and 8, on both sides of an eight-byte boundary. The 23 letters below do the
        // same at offset 24.
        texts.push_back(std::string(7, 'a') + mark); // short texts around the word size
        texts.push_back(std::string(23, 'a') + mark);
    }
    for (std::size_t length : {7, 8, 9, 15, 16, 17, 24, 25}) // word-sized plain texts
        texts.push_back(std::string(length, 'k'));
    std::string long_text; // crosses several of the writer's 64 KiB pieces, escapes included
    // 64 KiB is 65,536 bytes, so 200,000 bytes fill three pieces and begin a fourth even before
    // the escapes add to them.
    for (int i = 0; long_text.size() < 200'000; ++i)
        long_text += "line " + std::to_string(i) + " \"quoted\" \t Grüße €\n";
    texts.push_back(long_text);
    return texts;
}

TEST(DumpPretty, MatchesNlohmannOnEdgeTexts) {
    for (const std::string &text : edge_texts()) {
        // The text serves as a member name, a member value and an array element. Each inner pair
        // begins with a string, which is why nlohmann takes the outer braces for an object and not
        // an array.
        const Json document = {{text, text}, {"list", {text, 1, text}}};
        auto dumped = dump_pretty(document);
        ASSERT_TRUE(dumped) << dumped.error();
        ASSERT_EQ(*dumped, document.dump(2)) << text.substr(0, 40);
    }
}

TEST(DumpPretty, MatchesNlohmannOnNumbers) {
    Json numbers = Json::array();
    // Includes both zeros, the smallest subnormal, the smallest normal and the largest finite
    // values, and powers of ten around which the notation may change. NaN and infinity must come
    // out as null, as nlohmann writes them.
    for (double d : {0.0,
                     -0.0,
                     1.0,
                     -1.0,
                     100000.0,
                     1e15,
                     1e16,
                     1e17,
                     1e21,
                     1e22,
                     1e-5,
                     1e-6,
                     1e-7,
                     0.1,
                     1.0 / 3,
                     2.5e-7,
                     123456789012345680.0,
                     5e-324,
                     2.2250738585072014e-308,
                     1.7976931348623157e308,
                     -1.7976931348623157e308,
                     std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::infinity()})
        numbers.push_back(d);
    // Kept as integers: converted to double, the largest one would round up and the writer's
    // integer path would not be tested.
    for (std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                           std::int64_t{0}, std::numeric_limits<std::int64_t>::max()})
        numbers.push_back(i);
    numbers.push_back(std::numeric_limits<std::uint64_t>::max());
    std::mt19937_64 random(7);
    for (int i = 0; i < 20'000; ++i) {
        // Random bits rather than random numbers: a uniform draw from a range would hardly ever
        // reach tiny exponents. Some patterns are NaN or infinity, which must match as null.
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d); // every exponent, subnormals included
        numbers.push_back(d);
    }
    auto dumped = dump_pretty(numbers);
    ASSERT_TRUE(dumped) << dumped.error();
    EXPECT_EQ(*dumped, numbers.dump(2));
}

TEST(DumpPretty, MatchesNlohmannOnDeepIndentation) {
    Json document = "leaf";
    // Even levels wrap the document in an array and odd ones in an object. At two spaces a level,
    // the leaf ends up behind 80 spaces.
    for (int level = 0; level < 40; ++level)
        document = level % 2 ? Json{{"k", document}, {"n", level}} : Json::array({document, level});
    auto dumped = dump_pretty(document);
    ASSERT_TRUE(dumped) << dumped.error();
    EXPECT_EQ(*dumped, document.dump(2));
}

// A sink that keeps its pieces and can stop after a few.
class CollectingSink final : public TextSink {
public:
    // stop_after is the number of the piece that is answered with false; the largest size_t in
    // effect never stops.
    explicit CollectingSink(std::size_t stop_after) : m_stop_after(stop_after) {}
    bool take(std::string_view piece) override {
        EXPECT_LE(piece.size(), std::size_t{64} * 1024);
        text.append(piece);
        // Counts first, then answers. With a limit of 2 the first piece gives 1 < 2 and goes on,
        // the second gives 2 < 2 and stops, though its text has already been kept.
        return ++pieces < m_stop_after;
    }
    std::string text;
    std::size_t pieces = 0;

private:
    std::size_t m_stop_after;
};

TEST(DumpPrettyTo, HandsTheWholeTextInPiecesOrStopsWhenTheSinkSaysSo) {
    Json document = Json::array();
    for (int i = 0; i < 20'000; ++i)
        document.push_back({{"id", i}, {"note", "trade " + std::to_string(i)}, {"pnl", i * 0.25}});
    const std::string whole = document.dump(2);

    CollectingSink all(std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(dump_pretty_to(document, all));
    EXPECT_EQ(all.text, whole);
    // More than two pieces must exist, or the sink below that stops at its second piece would not
    // cut anything off.
    EXPECT_GT(all.pieces, 2u);

    CollectingSink first_two(2);
    // A sink that stops is no error: the call still reports success, so a caller has to remember
    // itself that it stopped.
    ASSERT_TRUE(dump_pretty_to(document, first_two));
    // Exactly two: after the false answer the sink must not be called again.
    EXPECT_EQ(first_two.pieces, 2u);
    EXPECT_TRUE(whole.starts_with(first_two.text));
    EXPECT_LT(first_two.text.size(), whole.size());
}

TEST(DumpPrettyEquals, IsTrueOnlyForTheExactText) {
    Json document = Json::array();
    for (int i = 0; i < 10'000; ++i)
        document.push_back({{"n", i}, {"x", 1.5}});
    const std::string whole = document.dump(2);
    EXPECT_TRUE(dump_pretty_equals(document, whole));
    EXPECT_FALSE(dump_pretty_equals(document, whole.substr(0, whole.size() - 1)));
    EXPECT_FALSE(dump_pretty_equals(document, whole + " "));
    std::string changed = whole;
    // Picks a byte that is sure to differ: a space becomes a tab, anything else a space. The
    // length stays the same, so only comparing the content can find it.
    changed[whole.size() / 2] = changed[whole.size() / 2] == ' ' ? '\t' : ' ';
    EXPECT_FALSE(dump_pretty_equals(document, changed));
    // A document that cannot be written equals no text, not even the empty one that a failed dump
    // might seem to match.
    EXPECT_FALSE(dump_pretty_equals(Json{{"k", "\xff"}}, ""));
}

// The writer checks UTF-8 itself and leaves only refused texts to nlohmann; both must refuse
// exactly the same byte sequences.
TEST(DumpPretty, RefusesExactlyWhatNlohmannRefuses) {
    // Values on both sides of the limits for a continuation byte, 0x80 to 0xbf, and of the
    // narrower limits some leads set for their second byte: 0x8f and 0x90 after 0xf4 or 0xf0, 0x9f
    // and 0xa0 after 0xed or 0xe0.
    const unsigned char followers[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90,
                                       0x9f, 0xa0, 0xbf, 0xc0, 0xf4, 0xff};
    // 128 lead bytes with 12 by 12 followers make 18,432 texts.
    for (int lead = 0x80; lead <= 0xff; ++lead) {
        for (unsigned char second : followers) {
            for (unsigned char third : followers) {
                // The fixed 0x80 can complete a four-byte character: f0 90 80 80 is accepted and
                // the writer must go on to the "z". After a complete three-byte character, as in
                // e2 80 80 80, it is a stray byte and the text is refused.
                const std::string text = {static_cast<char>(lead), static_cast<char>(second),
                                          static_cast<char>(third), '\x80', 'z'};
                const Json document = {{"k", text}};
                auto dumped = dump_pretty(document);
                // nlohmann decides which branch applies: if its dump returns, ours must match it,
                // and if it throws, ours must have failed with the same text.
                try {
                    const std::string expected = document.dump(2);
                    ASSERT_TRUE(dumped) << dumped.error();
                    ASSERT_EQ(*dumped, expected);
                } catch (const nlohmann::json::exception &error) {
                    ASSERT_FALSE(dumped) << lead;
                    ASSERT_EQ(dumped.error(), json_error_text(error));
                }
            }
        }
    }
}

TEST(DumpPretty, InvalidUtf8GivesNlohmannsText) {
    // In order: a byte UTF-8 does not use, a lead byte with nothing behind it, an encoded
    // surrogate, a code point above U+10FFFF, and a character cut short after a long plain run.
    for (const char *bad : {"ab\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "a long plain run before the fault \xe2\x82"}) {
        // Both a value and a name are faulty. nlohmann sorts members by name and "k" comes before
        // "key ...", so the fault in the value is met first and its error must be the one
        // reported.
        Json document = {{"k", bad}, {std::string("key ") + bad, 1}};
        auto dumped = dump_pretty(document);
        ASSERT_FALSE(dumped) << bad;
        try {
            (void)document.dump(2);
            // Reached only if the dump did not throw; without it the test would pass without
            // having compared any error.
            FAIL() << "nlohmann accepted " << bad;
        } catch (const nlohmann::json::exception &error) {
            EXPECT_EQ(dumped.error(), Error(ErrorCode::Damaged, json_error_text(error)));
        }
    }
}

// The text a dump side by side on `helpers` hands on, checking the size of every piece.
std::expected<std::string, Error> dump_on(const Json &value, TaskRunner &helpers,
                                          DumpScratch &scratch) {
    // This sink does not stop the dump, so the text returned is complete unless the dump itself
    // failed.
    CollectingSink sink(std::numeric_limits<std::size_t>::max());
    auto written = dump_pretty_to(value, sink, helpers, scratch);
    if (!written)
        return std::unexpected(written.error());
    return sink.text;
}

// nlohmann's answer for `value`: its dump(2), or its error as the dumps answer it.
std::expected<std::string, Error> nlohmann_dump(const Json &value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception &error) {
        return std::unexpected(json_dump_error(error));
    }
}

// Element `index` of a big test array: a different shape for neighbouring indices, so that the
// ranges of arrays of different lengths start and end on every kind of value.
Json shape(std::size_t index) {
    // The shapes repeat every 13 elements, so 13 arrays of successive lengths end on 13 different
    // shapes. An array of 257 ends on index 256, and 256 % 13 = 9 is the array of nested and empty
    // containers.
    switch (index % 13) {
    case 0:
        return Json::array();
    case 1:
        return Json::object();
    case 2:
        return {{"id", "t" + std::to_string(index)}, {"pnl", -12.5 + index}, {"tags", {"a", "b"}}};
    case 3:
        return "quote \" and \\ tab\t line\n \x01 é € 𝄞 " + std::to_string(index);
    case 4:
        return 0.1 * static_cast<double>(index);
    case 5:
        return -static_cast<std::int64_t>(index);
    case 6:
        return std::numeric_limits<std::uint64_t>::max() - index;
    // Counts down from the largest unsigned value, so these numbers stay above the signed range.
    case 7:
        return nullptr;
    case 8:
        return index % 2 == 0;
    case 9:
        return Json::array({Json::array(), Json::object(), Json::array({1, Json::array({2})})});
    case 10:
        return {{"nested", {{"deeper", {{"deepest", Json::array({index})}}}}}};
    case 11:
        return std::string(300, 'x');
    default:
        return "";
    }
}

Json big_array(std::size_t count) {
    Json array = Json::array();
    for (std::size_t index = 0; index < count; ++index)
        array.push_back(shape(index));
    return array;
}

Json big_object(std::size_t count) {
    Json object = Json::object();
    // Quotes and a newline make each name need escapes. Members are sorted as text, with "10"
    // before "2", so shapes follow one another in a different order than in big_array.
    for (std::size_t index = 0; index < count; ++index)
        object["key \"" + std::to_string(index) + "\"\n"] = shape(index);
    return object;
}

// A value nested `levels` deep around `inner`, alternating arrays and objects.
Json nested(Json inner, int levels) {
    // Level 0 is the innermost wrapper. Arrays put "after" and objects put "n" behind the inner
    // value, so the writer has to return to the right indentation once a big value is done.
    for (int level = 0; level < levels; ++level)
        inner = level % 2 ? Json{{"k", std::move(inner)}, {"n", level}}
                          : Json::array({level, std::move(inner), "after"});
    return inner;
}

// A document and the name that a failed check prints in place of its long text.
struct ShapeCase {
    std::string name;
    Json value;
};

std::vector<ShapeCase> shape_cases() {
    std::vector<ShapeCase> cases = {
        {"null", nullptr},
        {"string", "plain"},
        {"empty array", Json::array()},
        {"empty object", Json::object()},
        {"small profile", {{"version", 4}, {"trades", big_array(20)}}},
        {"big object", big_object(700)},
        {"profile",
         {{"version", 4},
          {"name", "Main"},
          {"trades", big_array(3000)},
          {"backtest", {{"integrity", {{"ok", true}}}}}}},
        {"split values side by side",
         {{"a", big_array(300)}, {"b", big_array(400)}, {"c", 1}, {"d", big_object(256)}}},
        {"split values first and last", Json::array({big_array(256), 5, big_object(300)})},
        {"big array of big arrays", Json::array({big_array(1000), big_array(1000)})},
        {"split three levels down",
         {{"one", {{"two", Json::array({Json::object(), {{"three", big_array(500)}}})}}}}},
        {"big array below the planner's depth", nested(big_array(600), 6)},
        {"deep nesting around a big array", nested(big_array(300), 40)},
        {"big array at the root", big_array(5000)},
    };
    // Every length from just below the split size to well past it: the ranges start and end on
    // every shape.
    for (std::size_t count = 250; count < 300; ++count)
        cases.push_back({"array of " + std::to_string(count), big_array(count)});
    return cases;
}

TEST(DumpPrettySideBySide, MatchesNlohmannOnEveryShape) {
    TaskRunner helpers(4);
    DumpScratch scratch; // reused by every dump below, as a saving thread does
    for (const ShapeCase &shape_case : shape_cases()) {
        const auto dumped = dump_on(shape_case.value, helpers, scratch);
        ASSERT_TRUE(dumped) << shape_case.name << ": " << dumped.error();
        ASSERT_EQ(*dumped, shape_case.value.dump(2)) << shape_case.name;
        // Feeds the text just checked back in, then the same text with one newline more. The pair
        // shows that a match is found and that surplus text at the end is not overlooked.
        EXPECT_TRUE(dump_pretty_equals(shape_case.value, *dumped, helpers, scratch))
            << shape_case.name;
        EXPECT_FALSE(dump_pretty_equals(shape_case.value, *dumped + "\n", helpers, scratch))
            << shape_case.name;
    }
}

// An invalid string anywhere (the first range, a middle one, the last, a member name before a
// split value) gives nlohmann's error, the first one in the text when there are several.
TEST(DumpPrettySideBySide, InvalidUtf8GivesNlohmannsText) {
    TaskRunner helpers(4);
    DumpScratch scratch; // reused by every dump below, as a saving thread does
    // The bytes e2 82 begin a three-byte character, but a space follows where the third byte
    // belongs.
    const std::string bad = "before \xe2\x82 after";
    std::vector<ShapeCase> cases;
    // First, middle and last index of 3,000, so the fault falls into different ranges of a split
    // array.
    for (std::size_t at : {std::size_t{0}, std::size_t{1500}, std::size_t{2999}}) {
        Json trades = big_array(3000);
        trades[at] = {{"notes", bad}};
        cases.push_back({"trade " + std::to_string(at), {{"version", 4}, {"trades", trades}}});
    }
    Json two_faults = big_array(3000);
    // The later fault is at 2000 and the earlier at 700. Whichever range finishes first, the error
    // must be that of element 700, as a writer going from front to back would report.
    two_faults[2000] = "second \xff";
    two_faults[700] = Json::array({"first \xc3"});
    cases.push_back({"two faults", two_faults});
    // "a" sorts before the bad name, so valid text comes first and the fault is met just ahead of
    // the big array.
    cases.push_back({"member name", {{"a", 1}, {bad, big_array(300)}}});
    Json object = big_object(400);
    // Sorts before the names that begin with "key", so the faulty member is the first one of the
    // split object.
    object["bad \xff key"] = 1;
    cases.push_back({"key of a split object", object});
    for (const ShapeCase &shape_case : cases) {
        const auto dumped = dump_on(shape_case.value, helpers, scratch);
        const auto expected = nlohmann_dump(shape_case.value);
        // Checked before the errors are compared: reading error() from a result that holds a value
        // is undefined.
        ASSERT_FALSE(expected) << shape_case.name;
        ASSERT_FALSE(dumped) << shape_case.name;
        EXPECT_EQ(dumped.error(), expected.error()) << shape_case.name;
        // The dump on a single thread must report the same error, so callers need not care which
        // of the two ran.
        EXPECT_EQ(dumped.error(), dump_pretty(shape_case.value).error()) << shape_case.name;
        EXPECT_FALSE(dump_pretty_equals(shape_case.value, "", helpers, scratch)) << shape_case.name;
    }
}

TEST(DumpPrettySideBySide, TheCallerWritesEverythingWhenNoHelperIsFree) {
    const Json document = {{"trades", big_array(4000)}, {"more", big_object(500)}};
    const std::string whole = document.dump(2);
    DumpScratch scratch;
    {
        // The inner block ends this pool before the next one is made, while scratch goes on to
        // serve both.
        TaskRunner helpers(1);
        testing_support::HeldWorker held(
            helpers); // the only helper is taken until the dump is over
        const auto dumped = dump_on(document, helpers, scratch);
        // Comes before the assertions, because a failed ASSERT_TRUE leaves the test at once.
        held.release();
        ASSERT_TRUE(dumped) << dumped.error();
        EXPECT_EQ(*dumped, whole);
    }
    TaskRunner no_helpers(0); // a pool that never starts a worker
    const auto dumped = dump_on(document, no_helpers, scratch);
    ASSERT_TRUE(dumped) << dumped.error();
    EXPECT_EQ(*dumped, whole);
}

TEST(DumpPrettySideBySide, StopsWhenTheSinkSaysSo) {
    TaskRunner helpers(4);
    DumpScratch scratch; // reused by every dump below, as a saving thread does
    const Json document = big_array(20'000);
    const std::string whole = document.dump(2);
    CollectingSink first_two(2);
    ASSERT_TRUE(dump_pretty_to(document, first_two, helpers, scratch));
    EXPECT_EQ(first_two.pieces, 2u);
    // Pieces must reach the sink in text order even when several threads write them: what arrived
    // has to be the beginning of the whole text.
    EXPECT_TRUE(whole.starts_with(first_two.text));
    EXPECT_LT(first_two.text.size(), whole.size());

    std::string changed = whole;
    // Flipping the lowest bit is sure to change the byte and keeps the length, so the difference
    // sits a third of the way in.
    changed[whole.size() / 3] ^= 1;
    EXPECT_FALSE(dump_pretty_equals(document, changed, helpers, scratch));
    EXPECT_FALSE(dump_pretty_equals(document, whole.substr(0, whole.size() - 1), helpers, scratch));
}

// The compared text may still be on its way when the dump starts: it is asked for once, and not
// at all when the dump fails first.
TEST(DumpPrettySideBySide, AsksForTheComparedTextOnce) {
    TaskRunner helpers(4);
    DumpScratch scratch;
    const Json document = {{"trades", big_array(3000)}};
    const std::string whole = document.dump(2);
    int asked = 0;
    // Hands out a view into whole, which must therefore outlive the comparison. The counter is
    // shared with the source below, so the expected numbers add up over the calls.
    const TextSource stored = [&]() -> std::optional<std::string_view> {
        ++asked;
        return whole;
    };
    EXPECT_TRUE(dump_pretty_equals(document, stored, helpers, scratch));
    EXPECT_EQ(asked, 1);
    const TextSource missing = [&]() -> std::optional<std::string_view> {
        ++asked;
        return std::nullopt;
    };
    // No text to compare with counts as different, although the document itself can be written.
    // The source was asked once more, which takes the counter from 1 to 2.
    EXPECT_FALSE(dump_pretty_equals(document, missing, helpers, scratch));
    EXPECT_EQ(asked, 2);
    // The string is not valid UTF-8, so the dump fails before any text is needed. The source would
    // have supplied one, but the counter stays at 2.
    EXPECT_FALSE(dump_pretty_equals(Json{{"k", "\xff"}}, stored, helpers, scratch));
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace quillmark
