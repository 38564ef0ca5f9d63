// patch_json: path edits of a flat document or `global`, applied and stored in one locked step.
#include "storage/document_patch.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"
#include "main/command_table.hpp"
#include "storage/json_store.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Runs `patch_json` through the real dispatcher and command table over a temporary data folder. It
// has no helper to store a document: tests write the file's bytes themselves, so that they can
// start from damaged or oddly spaced ones.
class PatchJson : public ::testing::Test {
protected:
    // Makes the dispatcher's callback answer look like a plain call: the callback fills the
    // promise and `get` blocks until it has. The promise is captured by reference, so the function
    // must not return before the answer comes. Each call has its own promise, which lets two
    // threads use this at once.
    CommandResult call(const std::string &args) {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        m_dispatcher.dispatch("patch_json", Json::parse(args), "main",
                              [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        return future.get();
    }
    fs::path file(const std::string &key) const { return *json_key_path(m_dir.path(), key); }

    // The order of these members matters. The context is built from the shell, the settings and
    // the folder, and the dispatcher from the context and the task runner, so each has to be
    // declared after what it takes. Destruction runs the other way, with the dispatcher first.
    TempDir m_dir;
    NullShell m_shell;
    Settings m_settings;
    AppContext m_app{m_shell, m_settings, m_dir.path()};
    TaskRunner m_tasks;
    Dispatcher m_dispatcher{command_table(), m_app, m_tasks, m_app.shell};
};

// One row of the table. `updates` is pasted into the argument text as it stands, so it must be a
// complete JSON array. For a refused case `answer` needs to hold just the start of the error text.
struct PatchCase {
    std::string name;
    std::optional<std::string> stored; // the file's bytes; nothing: no file
    std::string updates;
    std::string answer; // the answered document (compact), or the error text
    bool refused = false;
};

void PrintTo(const PatchCase &c, std::ostream *out) { *out << c.name; }

// Adds the parameter through WithParamInterface, since PatchJson already derives from
// ::testing::Test and TestWithParam would bring in that base a second time.
class PatchJsonEdits : public PatchJson, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchJsonEdits, AnswerAndStoreTheNewDocumentOrKeepTheOldOne) {
    const fs::path document = file("quillmark_ui_settings_v1");
    // Without stored bytes no file is written, so the command meets a missing document.
    if (GetParam().stored)
        write_file_bytes(document, *GetParam().stored);

    auto reply = call(R"({"key":"quillmark_ui_settings_v1","updates":)" + GetParam().updates + "}");

    if (GetParam().refused) {
        ASSERT_FALSE(reply);
        // Compares just as many characters as the case gives, because a parse error goes on with
        // details after the part that is fixed here.
        EXPECT_EQ(reply.error().message.substr(0, GetParam().answer.size()), GetParam().answer)
            << reply.error();
        if (GetParam().stored) {
            // Compared as bytes, not as parsed JSON: some of these documents are damaged and can't
            // be parsed, and they must be kept exactly as they were.
            EXPECT_EQ(read_file_bytes(document), *GetParam().stored);
        } else {
            EXPECT_FALSE(fs::exists(document));
        }
        return;
    }
    ASSERT_TRUE(reply) << reply.error();
    // The compact dump keeps member order, so the comparison also covers where a member ends up.
    // Removing `a` from a, b, c gives c, b because the last member takes the freed place.
    EXPECT_EQ(reply->dump(), GetParam().answer);
    // There may be no file: an empty list of edits on a missing document answers null and creates
    // none. Where a file exists, it holds the pretty print of the answered document.
    if (fs::exists(document)) {
        EXPECT_EQ(read_file_bytes(document), *dump_pretty(*reply));
    }
    EXPECT_FALSE(fs::exists(document_temp_path(document)));
}

// The depth cases count the objects the path makes plus the arrays of the value, against a limit
// of 512. Sixteen segments make 16 objects, so 496 nested arrays reach exactly 512 and are stored,
// while 500 give 516 and are refused. For `addItem`, 10 objects, the new list and 503 arrays make
// 514. The path has its own limit, where 16 segments pass and 17 do not. EditsInOrder sets `a` to
// 2, removes it and sets it to 3, so any other order would end differently.
INSTANTIATE_TEST_SUITE_P(
    Table, PatchJsonEdits,
    ::testing::Values(
        PatchCase{"CreatesAMissingDocument", std::nullopt, R"([[["theme"],"dark"]])",
                  R"({"theme":"dark"})"},
        PatchCase{"ANullDocumentCountsAsEmpty", "null", R"([{"path":["a","b"],"value":1}])",
                  R"({"a":{"b":1}})"},
        PatchCase{"ReplacesInPlaceAndAppendsNewMembers", R"({"a":1,"b":2})",
                  R"([[["a"],5],[["c"],[1,2]]])", R"({"a":5,"b":2,"c":[1,2]})"},
        PatchCase{"RemovesAMemberLikeASwapRemove", R"({"a":1,"b":2,"c":3})",
                  R"([{"path":["a"],"remove":true}])", R"({"c":3,"b":2})"},
        PatchCase{"EditsInOrder", R"({"a":1})", R"([[["a"],2],[["a"],null,true],[["a"],3]])",
                  R"({"a":3})"},
        PatchCase{"KeepsEveryOtherMember", R"({"lists":{"x":[1],"y":[2]},"n":1.5})",
                  R"([[["lists","y"],[2,3]]])", R"({"lists":{"x":[1],"y":[2,3]},"n":1.5})"},
        PatchCase{"NoEditsWriteNothing", std::nullopt, "[]", "null"},
        PatchCase{"APrototypeSegmentIsRefusedBeforeAnyEdit", R"({"a":1})",
                  R"([[["a"],2],[["x","__proto__"],1]])", std::string(invalid_document_path_text),
                  true},
        PatchCase{"AnEmptyPathIsRefused", R"({"a":1})", R"([[[],2]])",
                  std::string(invalid_document_path_text), true},
        PatchCase{
            "SeventeenSegmentsAreRefused", std::nullopt,
            R"([[["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17"],1]])",
            std::string(invalid_document_path_text), true},
        PatchCase{"AValueTooDeepToReadBackIsRefused", R"({"a":1})",
                  R"([[["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16"],)" +
                      std::string(500, '[') + std::string(500, ']') + "]]",
                  "Refused: the document would nest arrays and objects more than 512 levels deep",
                  true},
        PatchCase{"AListItemTooDeepToReadBackIsRefused", std::nullopt,
                  R"([{"path":["1","2","3","4","5","6","7","8","9","10"],"addItem":)" +
                      std::string(503, '[') + std::string(503, ']') + "}]",
                  "Refused: the document would nest arrays and objects more than 512 levels deep",
                  true},
        PatchCase{
            "AValueAsDeepAsCanBeReadBackIsStored", std::nullopt,
            R"([[["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16"],)" +
                std::string(496, '[') + std::string(496, ']') + "]]",
            R"({"1":{"2":{"3":{"4":{"5":{"6":{"7":{"8":{"9":{"10":{"11":{"12":{"13":{"14":{"15":{"16":)" +
                std::string(496, '[') + std::string(496, ']') + "}}}}}}}}}}}}}}}}"},
        PatchCase{"ADamagedDocumentIsKept", R"({"a": [1,)", R"([[["a"],2]])",
                  std::string(damaged_document_text) + ": parse error", true},
        PatchCase{"AnInvalidUtf8DocumentIsKept", "{\"a\": \"\xff\"}", R"([[["a"],2]])",
                  std::string(damaged_document_text) + ": parse error", true},
        PatchCase{"ADocumentThatIsNoObjectIsKept", "[1,2]", R"([[["a"],2]])",
                  std::string(damaged_document_text) + ": it is not a JSON object", true}),
    [](const auto &info) { return info.param.name; });

TEST_F(PatchJson, EditsGlobalInItsOwnFile) {
    auto reply = call(R"({"key":"global","updates":[[["activeProfileId"],"p1"]]})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(read_file_bytes(m_dir.path() / "data" / "global.json"), *dump_pretty(*reply));
}

TEST_F(PatchJson, RefusesProfileDocumentsAndLeavesThemAlone) {
    // Written without the spaces and line breaks of the pretty print, so rewriting even an
    // unchanged document would alter the bytes compared at the end.
    write_file_bytes(file("profile_p1"), R"({"a":1})");
    auto reply = call(R"({"key":"profile_p1","updates":[[["a"],2]]})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), patch_profile_refused_text);
    EXPECT_EQ(read_file_bytes(file("profile_p1")), R"({"a":1})");
}

TEST_F(PatchJson, RefusesTheChartPreferencesWhoseRevisionOnlyTheirOwnPatchKeeps) {
    // The edit below tries to set `revision` to 0. The compact bytes also differ from a pretty
    // print, so the comparison notices a rewrite of any kind.
    const std::string stored = R"({"version":1,"revision":4})";
    write_file_bytes(file("quillmark_chart_preferences_v1"), stored);
    // Every key that names their file, however it is spelled, is refused.
    for (const char *key : {"quillmark_chart_preferences_v1", "quillmark_chart_preferences_v1.",
                            "../quillmark_chart_preferences_v1"}) {
        auto reply =
            call(Json{{"key", key}, {"updates", Json::parse(R"([[["revision"],0]])")}}.dump());
        ASSERT_FALSE(reply) << key;
        EXPECT_EQ(reply.error(), patch_chart_preferences_refused_text) << key;
        EXPECT_EQ(read_file_bytes(file("quillmark_chart_preferences_v1")), stored) << key;
    }
}

TEST_F(PatchJson, ABadRecordIsAnArgumentError) {
    // The record has a value but no path. The error gives the record's position counted from 0, so
    // the first one is "update 0".
    auto reply = call(R"({"key":"global","updates":[{"value":1}]})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              "invalid args `updates` for command `patch_json`: update 0: missing field `path`");
}

// Each thread adds members "1" to "50" under its own top-level member of one shared document. If
// reading, editing and writing were separate steps, one thread could write back a copy that lacks
// the other's latest member, and a count at the end would fall below 50.
TEST_F(PatchJson, TwoWritersPatchingDifferentMembersKeepEveryEdit) {
    constexpr int rounds = 50;
    auto writer = [this](const std::string &member) {
        for (int i = 1; i <= rounds; ++i) {
            // For `left` in the first round this builds the updates [[["left", "1"], true]]. Each
            // round uses a new key, so an edit that got lost is not hidden by a later one.
            auto reply = call(R"({"key":"quillmark_ui_settings_v1","updates":[[[")" + member +
                              R"(", ")" + std::to_string(i) + R"("], true]]})");
            // An ASSERT inside a lambda leaves just the lambda: the writer stops at its first
            // failure, while the other thread and the joins below go on.
            ASSERT_TRUE(reply) << reply.error();
        }
    };
    std::thread first(writer, "left");
    std::thread second(writer, "right");
    // Both writers must be finished before the file is read, or the counts would be taken too
    // early.
    first.join();
    second.join();

    const Json stored = Json::parse(read_file_bytes(file("quillmark_ui_settings_v1")));
    for (const char *member : {"left", "right"}) {
        ASSERT_TRUE(stored.contains(member)) << member;
        EXPECT_EQ(stored[member].size(), std::size_t{rounds}) << member;
    }
}

} // namespace
} // namespace quillmark
