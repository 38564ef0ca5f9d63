// The store's hand-written comparisons.
#include "storage/json_compare.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

// Checks the equality rules the store relies on when it compares documents. A table of JSON pairs
// is parsed and run through both the exact and the by-value comparison, where the exact one tells
// an integer from a float and the other does not. A separate test covers the profile comparison,
// which compares by value but disregards one timestamp at one fixed place.
struct CompareCase {
    std::string name;
    std::string a;
    std::string b;
    bool exactly; // json_exactly_equal
    bool values;  // json_values_equal
};

void PrintTo(const CompareCase &c, std::ostream *out) { *out << c.name; }

class Comparisons : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Comparisons, AgreeWithTheTable) {
    const Json a = Json::parse(GetParam().a);
    const Json b = Json::parse(GetParam().b);
    // Both orders are tried because the two sides may be of different number types, and each type
    // pairing must give the same answer from either side.
    EXPECT_EQ(json_exactly_equal(a, b), GetParam().exactly);
    EXPECT_EQ(json_exactly_equal(b, a), GetParam().exactly);
    EXPECT_EQ(json_values_equal(a, b), GetParam().values);
    EXPECT_EQ(json_values_equal(b, a), GetParam().values);
}

// The large numbers catch comparisons that round. 18446744073709551615 is 2^64 - 1, while
// 1.8446744073709552e19 reads as 2^64, so they differ by one although converting the integer to
// double would make them equal. 2^63 is exact in both forms and so equal by value.
INSTANTIATE_TEST_SUITE_P(
    Table, Comparisons,
    ::testing::Values(
        CompareCase{"IntegerAndFloat", "5", "5.0", false, true},
        CompareCase{"IntegerAndFractionalFloat", "5", "5.5", false, false},
        CompareCase{"NegativeIntegerAndFloat", "-7", "-7.0", false, true},
        CompareCase{"ZeroAndNegativeZero", "0", "-0.0", false, true},
        CompareCase{"FloatsByValue", "0.5", "5e-1", true, true},
        CompareCase{"NegativeAndUnsigned", "-1", "18446744073709551615", false, false},
        CompareCase{"LargestUnsignedAndItsFloat", "18446744073709551615", "1.8446744073709552e19",
                    false, false},
        CompareCase{"TwoToThe63", "9223372036854775808", "9.223372036854775808e18", false, true},
        CompareCase{"HugeFloat", "9223372036854775807", "1e300", false, false},
        CompareCase{"MemberOrderIgnored", R"({"a":1,"b":[1,{"c":2,"d":3}]})",
                    R"({"b":[1,{"d":3,"c":2}],"a":1})", true, true},
        CompareCase{"MissingMember", R"({"a":1})", R"({"a":1,"b":2})", false, false},
        CompareCase{"SameCountOtherName", R"({"a":1})", R"({"b":1})", false, false},
        CompareCase{"ArrayOrderCounts", "[1,2]", "[2,1]", false, false},
        CompareCase{"NestedNumbers", R"({"a":[1,{"b":2}]})", R"({"a":[1.0,{"b":2.0}]})", false,
                    true},
        CompareCase{"NullAndFalse", "null", "false", false, false},
        CompareCase{"Texts", R"("a")", R"("a")", true, true},
        CompareCase{"TextAndNumber", R"("1")", "1", false, false}),
    [](const auto &info) { return info.param.name; });

TEST(ProfileValuesEqual, IgnoresOnlyTheIntegrityTimestamp) {
    const Json base = Json::parse(
        R"({"n":1,"backtest":{"integrity":{"ok":true,"lastCheckedAt":"2024-01-01"},"x":1}})");
    Json later = base;
    later["backtest"]["integrity"]["lastCheckedAt"] = "2025-01-01";
    EXPECT_TRUE(profile_values_equal(base, later));
    EXPECT_FALSE(json_values_equal(base, later));

    // A missing timestamp counts the same as a differing one, so a profile that was not yet
    // checked equals one that was.
    Json without = base;
    without["backtest"]["integrity"].erase("lastCheckedAt");
    EXPECT_TRUE(profile_values_equal(base, without));

    // Starts from the changed timestamp, so the difference in "ok" must be noticed even next to a
    // member that is disregarded.
    Json other = later;
    other["backtest"]["integrity"]["ok"] = false;
    EXPECT_FALSE(profile_values_equal(base, other));

    // With text where the integrity object belongs there is no member to skip, and the values
    // differ.
    Json not_object = base;
    not_object["backtest"]["integrity"] = "lastCheckedAt";
    EXPECT_FALSE(profile_values_equal(base, not_object));

    // The name alone is not enough: at the top level lastCheckedAt is ordinary data.
    Json outside = base;
    outside["lastCheckedAt"] = 1;
    EXPECT_FALSE(profile_values_equal(base, outside));
}

} // namespace
} // namespace quillmark
