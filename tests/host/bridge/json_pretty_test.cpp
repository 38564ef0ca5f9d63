// The stored-document serialiser writes exactly what nlohmann's dump(2) writes.
#include "bridge/json.hpp"

#include <limits>
#include <random>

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

TEST(DumpPretty, InvalidUtf8GivesNlohmannsText) {
    for (const char *bad : {"ab\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        Json document = {{"k", bad}};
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
