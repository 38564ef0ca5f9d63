// Path edits: the object and array forms, the texts of bad records, the path rules and applying.
#include "storage/path_edit.hpp"

#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"

namespace quillmark {
namespace {

struct ReadCase {
    std::string name;
    std::string record;
    std::vector<std::string> path;
    Json value;
    bool remove;
};

class ReadsUpdates : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsUpdates, IntoPathValueAndRemove) {
    auto update = read_path_edit(Json::parse(GetParam().record));
    ASSERT_TRUE(update) << update.error();
    EXPECT_EQ(update->path, GetParam().path);
    EXPECT_EQ(update->value.dump(), GetParam().value.dump());
    EXPECT_EQ(update->remove, GetParam().remove);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReadsUpdates,
    ::testing::Values(
        ReadCase{"Object",
                 R"({"path":["appearance","grid"],"value":{"on":true}})",
                 {"appearance", "grid"},
                 Json::parse(R"({"on":true})"),
                 false},
        ReadCase{"ObjectUnknownMembersIgnored",
                 R"({"path":["chartType"],"value":"bars","x":1})",
                 {"chartType"},
                 "bars",
                 false},
        ReadCase{"ObjectWithoutValueStoresNull",
                 R"({"path":["chartType"]})",
                 {"chartType"},
                 nullptr,
                 false},
        ReadCase{"ObjectRemove",
                 R"({"path":["appearance","a"],"remove":true})",
                 {"appearance", "a"},
                 nullptr,
                 true},
        ReadCase{"PairArray",
                 R"([["preferences","favorites"],["line"]])",
                 {"preferences", "favorites"},
                 Json::parse(R"(["line"])"),
                 false},
        ReadCase{
            "TripleArray", R"([["appearance","a"],null,true])", {"appearance", "a"}, nullptr, true},
        ReadCase{"EmptyPathIsLeftToTheDocumentRules", R"({"path":[]})", {}, nullptr, false}),
    [](const auto &info) { return info.param.name; });

struct RefusedCase {
    std::string name;
    std::string record;
    std::string error;
};

class RefusesUpdates : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusesUpdates, WithAReason) {
    auto update = read_path_edit(Json::parse(GetParam().record));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    BadRecords, RefusesUpdates,
    ::testing::Values(
        RefusedCase{"MissingPath", R"({"value":1})", "missing field `path`"},
        RefusedCase{"PathNotArray", R"({"path":"appearance"})", "`path` must be an array of texts"},
        RefusedCase{"SegmentNotText", R"({"path":["appearance",3]})",
                    "`path` must be an array of texts"},
        RefusedCase{"RemoveNotBoolean", R"({"path":["chartType"],"remove":"yes"})",
                    "`remove` must be true or false"},
        RefusedCase{"RemoveNull", R"({"path":["chartType"],"remove":null})",
                    "`remove` must be true or false"},
        RefusedCase{"ShortArray", R"([["chartType"]])",
                    "an update array holds path, value and optionally remove"},
        RefusedCase{"LongArray", R"([["chartType"],1,false,4])",
                    "an update array holds path, value and optionally remove"},
        RefusedCase{"Scalar", R"("chartType")", "an update must be an object or an array"},
        RefusedCase{"AddAndRemoveOneItem", R"({"path":["f"],"addItem":"a","removeItem":"b"})",
                    "an update either sets or removes a member, or adds or removes one list item"},
        RefusedCase{"AddItemWithAValue", R"({"path":["f"],"addItem":"a","value":["a"]})",
                    "an update either sets or removes a member, or adds or removes one list item"},
        RefusedCase{"RemoveItemAndMember", R"({"path":["f"],"removeItem":"a","remove":true})",
                    "an update either sets or removes a member, or adds or removes one list item"},
        RefusedCase{"ListItemPathNotArray", R"({"path":"f","addItem":"a"})",
                    "`path` must be an array of texts"},
        RefusedCase{"PutAndRemoveOneEntry",
                    R"({"path":["f"],"putEntry":{"id":"a"},"removeEntry":"b"})",
                    "an update either sets or removes a member, or adds or removes one list item"},
        RefusedCase{"PutEntryWithoutId", R"({"path":["f"],"putEntry":{"name":"a"}})",
                    "`putEntry` must be an object with a text `id`"},
        RefusedCase{"PutEntryNumberId", R"({"path":["f"],"putEntry":{"id":7}})",
                    "`putEntry` must be an object with a text `id`"},
        RefusedCase{"RemoveEntryNotText", R"({"path":["f"],"removeEntry":{"id":"a"}})",
                    "`removeEntry` must be a text id"}),
    [](const auto &info) { return info.param.name; });

TEST(ListItemEdits, ReadTheItemAndWhatToDoWithIt) {
    auto add = read_path_edit(Json::parse(R"({"path":["p","favorites"],"addItem":{"k":1}})"));
    ASSERT_TRUE(add) << add.error();
    EXPECT_EQ(add->path, (std::vector<std::string>{"p", "favorites"}));
    EXPECT_EQ(add->value, Json::parse(R"({"k":1})"));
    EXPECT_EQ(add->item, ListItem::Add);
    auto remove = read_path_edit(Json::parse(R"({"path":["favorites"],"removeItem":null})"));
    ASSERT_TRUE(remove) << remove.error();
    EXPECT_EQ(remove->value, nullptr);
    EXPECT_EQ(remove->item, ListItem::Remove);
    EXPECT_FALSE(remove->remove);
}

struct ApplyCase {
    std::string name;
    std::string before;
    std::string edit;
    std::string after;
};

class AppliesListItems : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(AppliesListItems, KeepingEachValueOnce) {
    Json document = Json::parse(GetParam().before);
    auto edit = read_path_edit(Json::parse(GetParam().edit));
    ASSERT_TRUE(edit) << edit.error();
    apply_path_edit(document, *edit);
    EXPECT_EQ(document.dump(), Json::parse(GetParam().after).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AppliesListItems,
    ::testing::Values(ApplyCase{"AddAppends", R"({"f":["a"]})", R"({"path":["f"],"addItem":"b"})",
                                R"({"f":["a","b"]})"},
                      ApplyCase{"AddPresentKeepsTheList", R"({"f":["a","b"]})",
                                R"({"path":["f"],"addItem":"a"})", R"({"f":["a","b"]})"},
                      ApplyCase{"AddToMissingListCreatesIt", R"({"x":1})",
                                R"({"path":["p","f"],"addItem":"a"})",
                                R"({"x":1,"p":{"f":["a"]}})"},
                      ApplyCase{"AddToANonListReplacesIt", R"({"f":"a"})",
                                R"({"path":["f"],"addItem":"a"})", R"({"f":["a"]})"},
                      ApplyCase{"AddComparesWholeValues", R"({"f":[{"k":1}]})",
                                R"({"path":["f"],"addItem":{"k":2}})",
                                R"({"f":[{"k":1},{"k":2}]})"},
                      ApplyCase{"RemoveTakesEveryEqualValue", R"({"f":["a","b","a","c"]})",
                                R"({"path":["f"],"removeItem":"a"})", R"({"f":["b","c"]})"},
                      ApplyCase{"RemoveAbsentKeepsTheList", R"({"f":["a"]})",
                                R"({"path":["f"],"removeItem":"z"})", R"({"f":["a"]})"},
                      ApplyCase{"RemoveFromMissingListAddsNothing", R"({"x":1})",
                                R"({"path":["f"],"removeItem":"a"})", R"({"x":1})"},
                      ApplyCase{"RemoveFromANonListLeavesIt", R"({"f":"a"})",
                                R"({"path":["f"],"removeItem":"a"})", R"({"f":"a"})"}),
    [](const auto &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Entries, AppliesListItems,
    ::testing::Values(
        ApplyCase{"PutReplacesInPlace", R"({"f":[{"id":"a","n":1},{"id":"b","n":2}]})",
                  R"({"path":["f"],"putEntry":{"id":"a","n":9}})",
                  R"({"f":[{"id":"a","n":9},{"id":"b","n":2}]})"},
        ApplyCase{"PutAppendsANewId", R"({"f":[{"id":"a"}]})",
                  R"({"path":["f"],"putEntry":{"id":"b"}})", R"({"f":[{"id":"a"},{"id":"b"}]})"},
        ApplyCase{"PutDropsLaterEntriesOfItsId", R"({"f":[{"id":"a"},"x",{"id":"a","n":2}]})",
                  R"({"path":["f"],"putEntry":{"id":"a","n":3}})",
                  R"({"f":[{"id":"a","n":3},"x"]})"},
        ApplyCase{"PutOnMissingListCreatesIt", R"({})", R"({"path":["f"],"putEntry":{"id":"a"}})",
                  R"({"f":[{"id":"a"}]})"},
        ApplyCase{"PutOnANonListReplacesIt", R"({"f":{"id":"a"}})",
                  R"({"path":["f"],"putEntry":{"id":"a"}})", R"({"f":[{"id":"a"}]})"},
        ApplyCase{"RemoveTakesEveryEntryOfTheId",
                  R"({"f":[{"id":"a"},{"id":"b"},{"id":"a","n":1}]})",
                  R"({"path":["f"],"removeEntry":"a"})", R"({"f":[{"id":"b"}]})"},
        ApplyCase{"RemoveLeavesOtherValues", R"({"f":["a",{"id":1},{"id":"b"}]})",
                  R"({"path":["f"],"removeEntry":"a"})", R"({"f":["a",{"id":1},{"id":"b"}]})"},
        ApplyCase{"RemoveFromMissingListAddsNothing", R"({"x":1})",
                  R"({"path":["f"],"removeEntry":"a"})", R"({"x":1})"}),
    [](const auto &info) { return info.param.name; });

TEST(ListItemEdits, TwoWindowsChangingDifferentEntriesBothKeepTheirChange) {
    Json document = Json::parse(R"({"profiles":[{"id":"p1","name":"Old"}]})");
    apply_path_edit(document, *read_path_edit(Json::parse(
                                  R"({"path":["profiles"],"putEntry":{"id":"p2","name":"New"}})")));
    apply_path_edit(document,
                    *read_path_edit(Json::parse(
                        R"({"path":["profiles"],"putEntry":{"id":"p1","name":"Renamed"}})")));
    EXPECT_EQ(document["profiles"],
              Json::parse(R"([{"id":"p1","name":"Renamed"},{"id":"p2","name":"New"}])"));
}

TEST(ListItemEdits, TwoWindowsChangingDifferentItemsBothKeepTheirChange) {
    Json document = Json::parse(R"({"favorites":["line","ray"]})");
    apply_path_edit(document,
                    *read_path_edit(Json::parse(R"({"path":["favorites"],"addItem":"arrow"})")));
    apply_path_edit(document,
                    *read_path_edit(Json::parse(R"({"path":["favorites"],"removeItem":"line"})")));
    EXPECT_EQ(document["favorites"], Json::parse(R"(["ray","arrow"])"));
}

TEST(PathEditsArgument, NamesTheFailingRecordInTheArgumentsText) {
    constexpr ArgSpec spec{"updates", ArgKind::Records, read_path_edits};
    const CommandSpec command{"patch_chart_preferences", RunMode::Sync, {}, nullptr};
    Args out;
    Json args = Json::parse(R"({"updates":[{"path":["chartType"],"value":"bars"},{"path":7}]})");
    auto read = read_argument(args, command, spec, out);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "invalid args `updates` for command `patch_chart_preferences`: "
                            "update 1: `path` must be an array of texts");
}

TEST(PathEditsArgument, HoldsEveryRecordInOrder) {
    constexpr ArgSpec spec{"updates", ArgKind::Records, read_path_edits};
    const CommandSpec command{"patch_chart_preferences", RunMode::Sync, {}, nullptr};
    Args out;
    Json args = Json::parse(
        R"({"updates":[[["chartType"],"bars"],{"path":["appearance"],"remove":true}]})");
    auto read = read_argument(args, command, spec, out);
    ASSERT_TRUE(read) << read.error();
    const auto &updates = out.records<PathEdits>("updates");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].value, "bars");
    EXPECT_TRUE(updates[1].remove);
}

} // namespace
} // namespace quillmark
