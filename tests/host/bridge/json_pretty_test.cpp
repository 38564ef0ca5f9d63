// The stored-document serialiser writes exactly what nlohmann's dump(2) writes.
#include "bridge/json.hpp"

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

class RandomDocuments {
public:
    explicit RandomDocuments(unsigned seed) : m_random(seed) {}

    Json value(int depth) {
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
            return m_random() | (std::uint64_t{1} << 63);
        case 5:
            return text();
        case 6: {
            Json object = Json::object();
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
    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }

    double float_value() {
        static const double specials[] = {
            0.0,  -0.0,          0.1,    1e15,  1e16,    1e-4,
            1e-5, 123456789.125, 5e-324, 1e308, -2.5e-7, std::numeric_limits<double>::infinity()};
        if (pick(2) == 0)
            return specials[pick(std::size(specials))];
        return std::ldexp(static_cast<double>(m_random()), pick(120) - 60) * (pick(2) ? 1 : -1);
    }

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
        ASSERT_EQ(*dumped, document.dump(2));
    }
}

// Texts that exercise the string writer: escapes at the start, middle and end of long runs,
// every control byte, multi-byte characters, and texts longer than the writer's pieces.
std::vector<std::string> edge_texts() {
    std::vector<std::string> texts = {"", "\"", "\\", "\x7f", "é", "€𝄞", "plain"};
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(static_cast<char>(c));
    texts.push_back(controls);
    const std::string run(300, 'x');
    for (const std::string &mark : {std::string("\""), std::string("\n"), std::string("\x01"),
                                    std::string("\\"), std::string("ü"), std::string("𝄞")}) {
        texts.push_back(mark + run);
        texts.push_back(run + mark + run);
        texts.push_back(run + mark);
        texts.push_back(std::string(7, 'a') + mark); // short texts around the word size
        texts.push_back(std::string(23, 'a') + mark);
    }
    for (std::size_t length : {7, 8, 9, 15, 16, 17, 24, 25}) // word-sized plain texts
        texts.push_back(std::string(length, 'k'));
    std::string long_text; // crosses several of the writer's 64 KiB pieces, escapes included
    for (int i = 0; long_text.size() < 200'000; ++i)
        long_text += "line " + std::to_string(i) + " \"quoted\" \t Grüße €\n";
    texts.push_back(long_text);
    return texts;
}

TEST(DumpPretty, MatchesNlohmannOnEdgeTexts) {
    for (const std::string &text : edge_texts()) {
        const Json document = {{text, text}, {"list", {text, 1, text}}};
        auto dumped = dump_pretty(document);
        ASSERT_TRUE(dumped) << dumped.error();
        ASSERT_EQ(*dumped, document.dump(2)) << text.substr(0, 40);
    }
}

TEST(DumpPretty, MatchesNlohmannOnNumbers) {
    Json numbers = Json::array();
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
    for (std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                           std::int64_t{0}, std::numeric_limits<std::int64_t>::max()})
        numbers.push_back(i);
    numbers.push_back(std::numeric_limits<std::uint64_t>::max());
    std::mt19937_64 random(7);
    for (int i = 0; i < 20'000; ++i) {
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
    for (int level = 0; level < 40; ++level)
        document = level % 2 ? Json{{"k", document}, {"n", level}} : Json::array({document, level});
    auto dumped = dump_pretty(document);
    ASSERT_TRUE(dumped) << dumped.error();
    EXPECT_EQ(*dumped, document.dump(2));
}

// A sink that keeps its pieces and can stop after a few.
class CollectingSink final : public TextSink {
public:
    explicit CollectingSink(std::size_t stop_after) : m_stop_after(stop_after) {}
    bool take(std::string_view piece) override {
        EXPECT_LE(piece.size(), std::size_t{64} * 1024);
        text.append(piece);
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
    EXPECT_GT(all.pieces, 2u);

    CollectingSink first_two(2);
    ASSERT_TRUE(dump_pretty_to(document, first_two));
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
    changed[whole.size() / 2] = changed[whole.size() / 2] == ' ' ? '\t' : ' ';
    EXPECT_FALSE(dump_pretty_equals(document, changed));
    EXPECT_FALSE(dump_pretty_equals(Json{{"k", "\xff"}}, ""));
}

// The writer checks UTF-8 itself and leaves only refused texts to nlohmann; both must refuse
// exactly the same byte sequences.
TEST(DumpPretty, RefusesExactlyWhatNlohmannRefuses) {
    const unsigned char followers[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90,
                                       0x9f, 0xa0, 0xbf, 0xc0, 0xf4, 0xff};
    for (int lead = 0x80; lead <= 0xff; ++lead) {
        for (unsigned char second : followers) {
            for (unsigned char third : followers) {
                const std::string text = {static_cast<char>(lead), static_cast<char>(second),
                                          static_cast<char>(third), '\x80', 'z'};
                const Json document = {{"k", text}};
                auto dumped = dump_pretty(document);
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
    for (const char *bad : {"ab\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "a long plain run before the fault \xe2\x82"}) {
        Json document = {{"k", bad}, {std::string("key ") + bad, 1}};
        auto dumped = dump_pretty(document);
        ASSERT_FALSE(dumped) << bad;
        try {
            (void)document.dump(2);
            FAIL() << "nlohmann accepted " << bad;
        } catch (const nlohmann::json::exception &error) {
            EXPECT_EQ(dumped.error(), json_error_text(error));
        }
    }
}

} // namespace
} // namespace quillmark
