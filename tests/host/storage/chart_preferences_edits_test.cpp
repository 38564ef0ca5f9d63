// Path edits in memory: member order, the walk through non-objects, path rules, the migration
// rule and revision arithmetic.
#include "storage/chart_preferences.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "support/path_edits.hpp"

namespace quillmark {
namespace {

using namespace testing_support;

// One document before and after a list of updates. Both are JSON texts, because the expected
// result is compared as text.
struct EditCase {
    std::string name;
    std::string before;
    std::vector<PathEdit> updates;
    MergeMode mode;
    std::string after; // compact JSON, member order significant
};

class AppliesEdits : public ::testing::TestWithParam<EditCase> {};

// Compares the dumped text, so a member in the wrong place fails the test even when all values are
// right.
TEST_P(AppliesEdits, AndKeepsMemberOrder) {
    Json document = Json::parse(GetParam().before);
    auto applied = apply_chart_preference_updates(document, GetParam().updates, GetParam().mode);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(document.dump(), GetParam().after);
}

// Setting a present member changes it in place and a new one is appended. Removal does not shift
// the rest: the last member moves into the gap, so taking "b" out of a, b, c, d leaves a, d, c.
// Removing a missing member changes nothing. Expected texts must follow this order.
INSTANTIATE_TEST_SUITE_P(
    Order, AppliesEdits,
    ::testing::Values(EditCase{"NewMemberGoesLast",
                               R"({"appearance":{"a":1,"b":2}})",
                               {set({"appearance", "c"}, 3)},
                               MergeMode::Overwrite,
                               R"({"appearance":{"a":1,"b":2,"c":3}})"},
                      EditCase{"ReplacedMemberKeepsItsPlace",
                               R"({"appearance":{"a":1,"b":2,"c":3}})",
                               {set({"appearance", "a"}, 9)},
                               MergeMode::Overwrite,
                               R"({"appearance":{"a":9,"b":2,"c":3}})"},
                      EditCase{"RemovedMemberIsReplacedByTheLast",
                               R"({"appearance":{"a":1,"b":2,"c":3,"d":4}})",
                               {erase({"appearance", "b"})},
                               MergeMode::Overwrite,
                               R"({"appearance":{"a":1,"d":4,"c":3}})"},
                      EditCase{"RemovingTheLastMember",
                               R"({"appearance":{"a":1,"b":2}})",
                               {erase({"appearance", "b"})},
                               MergeMode::Overwrite,
                               R"({"appearance":{"a":1}})"},
                      EditCase{"RemovingAMissingMember",
                               R"({"appearance":{"a":1}})",
                               {erase({"appearance", "zz"})},
                               MergeMode::Overwrite,
                               R"({"appearance":{"a":1}})"},
                      EditCase{"TopLevelRemovalMovesTheLastSection",
                               R"({"version":1,"revision":4,"chartType":"bars","appearance":{}})",
                               {erase({"chartType"})},
                               MergeMode::Overwrite,
                               R"({"version":1,"revision":4,"appearance":{}})"}),
    [](const auto &info) { return info.param.name; });

// On the way to the last segment, whatever is not an object is replaced by an empty one. The array
// [1,2] is therefore lost when a member is set below it. Removal walks the same way: erasing "y"
// below the number 5 turns the 5 into {} although there was nothing to erase. The longest path
// allowed is "preferences" plus the 15 letters a to o, 16 segments in all.
INSTANTIATE_TEST_SUITE_P(
    Walk, AppliesEdits,
    ::testing::Values(
        EditCase{"MissingContainersAreCreated",
                 R"({})",
                 {set({"preferences", "defaults", "line", "color"}, "#fff")},
                 MergeMode::Overwrite,
                 R"({"preferences":{"defaults":{"line":{"color":"#fff"}}}})"},
        EditCase{"AnArrayOnTheWayBecomesAnObject",
                 R"({"preferences":{"defaults":[1,2]}})",
                 {set({"preferences", "defaults", "line"}, 1)},
                 MergeMode::Overwrite,
                 R"({"preferences":{"defaults":{"line":1}}})"},
        EditCase{"RemovingBelowAScalarMakesAnEmptyObject",
                 R"({"preferences":{"x":5}})",
                 {erase({"preferences", "x", "y"})},
                 MergeMode::Overwrite,
                 R"({"preferences":{"x":{}}})"},
        EditCase{"AbsentValueStoresNull",
                 R"({"appearance":{}})",
                 {set({"chartType"}, nullptr)},
                 MergeMode::Overwrite,
                 R"({"appearance":{},"chartType":null})"},
        EditCase{
            "SixteenSegmentsAreAllowed",
            R"({})",
            {set({"preferences", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                  "n", "o"},
                 true)},
            MergeMode::Overwrite,
            R"({"preferences":{"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":{"j":{"k":{"l":{"m":{"n":{"o":true}}}}}}}}}}}}}}}})"}),
    [](const auto &info) { return info.param.name; });

// KeepExisting protects what is already stored under `appearance` and `preferences.defaults`;
// elsewhere, as with `favorites`, the update still wins. What counts is whether the member is
// present, so a stored null is kept too. A kept default is left whole and not merged: {"w":1}
// stays as it is when {"w":3} arrives. Missing members are added as usual. The last case repeats
// the first with Overwrite to show that the mode makes the difference.
INSTANTIATE_TEST_SUITE_P(
    Migration, AppliesEdits,
    ::testing::Values(EditCase{"ExistingAppearanceIsKept",
                               R"({"appearance":{"timezone":"UTC"}})",
                               {set({"appearance", "timezone"}, "Europe/Paris")},
                               MergeMode::KeepExisting,
                               R"({"appearance":{"timezone":"UTC"}})"},
                      EditCase{"AStoredNullCountsAsAValue",
                               R"({"appearance":{"timezone":null}})",
                               {set({"appearance", "timezone"}, "Europe/Paris")},
                               MergeMode::KeepExisting,
                               R"({"appearance":{"timezone":null}})"},
                      EditCase{
                          "ExistingDefaultIsKept",
                          R"({"preferences":{"defaults":{"line":{"w":1}}}})",
                          {set({"preferences", "defaults", "line"}, Json::parse(R"({"w":3})"))},
                          MergeMode::KeepExisting,
                          R"({"preferences":{"defaults":{"line":{"w":1}}}})"},
                      EditCase{"MissingAppearanceMemberIsAdded",
                               R"({"appearance":{"a":1}})",
                               {set({"appearance", "timezone"}, "UTC")},
                               MergeMode::KeepExisting,
                               R"({"appearance":{"a":1,"timezone":"UTC"}})"},
                      EditCase{"OtherSectionsAreStillReplaced",
                               R"({"preferences":{"favorites":["a"]}})",
                               {set({"preferences", "favorites"}, Json::parse(R"(["b"])"))},
                               MergeMode::KeepExisting,
                               R"({"preferences":{"favorites":["b"]}})"},
                      EditCase{"WithoutMigrationAppearanceIsReplaced",
                               R"({"appearance":{"timezone":"UTC"}})",
                               {set({"appearance", "timezone"}, "Europe/Paris")},
                               MergeMode::Overwrite,
                               R"({"appearance":{"timezone":"Europe/Paris"}})"}),
    [](const auto &info) { return info.param.name; });

// A path that must be refused; the value set there does not matter.
struct PathCase {
    std::string name;
    std::vector<std::string> path;
};

class RefusesPaths : public ::testing::TestWithParam<PathCase> {};

// The first update is valid and the second is not. The document must come out without "b", so a
// bad path anywhere in the list cancels the whole list and no edit is left half done.
TEST_P(RefusesPaths, AndLeavesTheDocumentUntouched) {
    Json document = Json::parse(R"({"appearance":{"a":1}})");
    const std::vector<PathEdit> updates = {set({"appearance", "b"}, 2), set(GetParam().path, 1)};
    auto applied = apply_chart_preference_updates(document, updates, MergeMode::Overwrite);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "Invalid shared chart setting path.");
    EXPECT_EQ(document.dump(), R"({"appearance":{"a":1}})");
}

// Three kinds of rule. Length: an empty path and one of 17 segments ("preferences" plus a to p)
// are refused, one more than the longest allowed. First segment: `version` and `revision` cannot
// be set as ordinary settings. Any position: `__proto__`, `prototype` and `constructor` are
// refused at the end of a path or in its middle, since these names have a special meaning for
// JavaScript objects.
INSTANTIATE_TEST_SUITE_P(
    Rules, RefusesPaths,
    ::testing::Values(PathCase{"Empty", {}},
                      PathCase{"SeventeenSegments",
                               {"preferences", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                                "k", "l", "m", "n", "o", "p"}},
                      PathCase{"FirstSegmentVersion", {"version"}},
                      PathCase{"FirstSegmentRevision", {"revision"}},
                      PathCase{"PrototypeDeepInside", {"appearance", "x", "prototype"}},
                      PathCase{"ProtoSegment", {"preferences", "__proto__"}},
                      PathCase{"ConstructorSegment", {"chartTemplates", "constructor", "x"}}),
    [](const auto &info) { return info.param.name; });

// A document before and after one raise, as compact JSON in which the place of `revision` counts.
struct RevisionCase {
    std::string name;
    std::string before;
    std::string after;
};

class RaisesRevision : public ::testing::TestWithParam<RevisionCase> {};

// `raise_revision` edits the document in place and reports no error, so odd input must still end
// in a usable revision.
TEST_P(RaisesRevision, ByOneOrRestartsAtOne) {
    Json document = Json::parse(GetParam().before);
    raise_revision(document);
    EXPECT_EQ(document.dump(), GetParam().after);
}

// A whole number from zero up gains one, so 5 becomes 6. Other values are not repaired but start
// again at 1: 2.5 is not rounded and the text "7" is not parsed. An existing `revision` keeps its
// place among the members, and a missing one is appended with 1. The last case is the largest
// unsigned 64-bit number, where adding one would wrap to 0 and make the newest document look like
// the oldest; it stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, RaisesRevision,
    ::testing::Values(RevisionCase{"Zero", R"({"revision":0,"x":1})", R"({"revision":1,"x":1})"},
                      RevisionCase{"Five", R"({"revision":5})", R"({"revision":6})"},
                      RevisionCase{"Fraction", R"({"revision":2.5})", R"({"revision":1})"},
                      RevisionCase{"Negative", R"({"revision":-3})", R"({"revision":1})"},
                      RevisionCase{"Text", R"({"revision":"7"})", R"({"revision":1})"},
                      RevisionCase{"MissingGoesLast", R"({"version":1})",
                                   R"({"version":1,"revision":1})"},
                      RevisionCase{"LargestStays", R"({"revision":18446744073709551615})",
                                   R"({"revision":18446744073709551615})"}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quillmark
