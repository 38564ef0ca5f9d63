// edit_json and the splice beneath it: entry edits land on the stored text exactly as a whole
// pretty-printed write of the edited document would, and only over the bytes the writer saw.
#include "storage/document_edit.hpp"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/sha256.hpp"
#include "storage/document_save.hpp"
#include "storage/entry_splice.hpp"
#include "storage/json_store.hpp"
#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Turns the JSON array of edit records used in the tables into the typed edits the splice takes,
// in the order they are written. The result of read_path_edit is dereferenced without a check, so
// each record in a table has to be one it accepts.
PathEdits edits_of(const std::string &records) {
    PathEdits out;
    // The parsed array is a temporary, which the range-for keeps alive until the loop ends; the
    // record references point into it.
    for (const Json &record : Json::parse(records))
        out.push_back(*read_path_edit(record));
    return out;
}

// One row of the table. `stored` is parsed and printed again before it is spliced, so its compact
// spacing does not matter, while the order of its members does. `edits` is an array of edit
// records that are run in order.
struct SpliceCase {
    std::string name;
    std::string stored;
    std::string edits;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name when a test
// fails, instead of the raw bytes of the struct.
void PrintTo(const SpliceCase &c, std::ostream *out) { *out << c.name; }

class SpliceEntryEdits : public ::testing::TestWithParam<SpliceCase> {};

// Runs the same edits along two routes and compares the bytes: splice_entry_edits works on the
// printed text, apply_path_edit on the parsed tree, which is then printed whole. A wrong comma,
// indent or escape in the splice therefore shows as a difference, even where both texts would
// parse to equal documents.
TEST_P(SpliceEntryEdits, WritesWhatAWholePrettyWriteOfTheEditedDocumentWrites) {
    Json document = Json::parse(GetParam().stored);
    const PathEdits edits = edits_of(GetParam().edits);
    // Spliced before the loop below, because that loop changes `document` itself, and its unedited
    // print is the splice's input.
    auto spliced = splice_entry_edits(*dump_pretty(document), edits);
    for (const PathEdit &edit : edits)
        apply_path_edit(document, edit);
    // Stops the test when the splice answered nothing, since the next line dereferences the
    // result.
    ASSERT_TRUE(spliced);
    EXPECT_EQ(*spliced, *dump_pretty(document));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpliceEntryEdits,
    ::testing::Values(
        SpliceCase{"ReplacesATradeInItsPlace",
                   R"({"trades":[{"id":"a","n":1},{"id":"b","n":{"x":[1,2]}},{"id":"c"}],"z":1})",
                   R"([{"path":["trades"],"putEntry":{"id":"b","n":{"x":[3]},"s":"é\"\n"}}])"},
        SpliceCase{"AppendsANewTrade", R"({"trades":[{"id":"a"}],"sections":[]})",
                   R"([{"path":["trades"],"putEntry":{"id":"n","k":[]}}])"},
        SpliceCase{"PutsIntoAnEmptyList", R"({"trades":[],"b":{}})",
                   R"([{"path":["trades"],"putEntry":{"id":"n"}}])"},
        SpliceCase{"PutsIntoAMissingList", R"({"a":1})",
                   R"([{"path":["trades"],"putEntry":{"id":"n"}}])"},
        SpliceCase{"PutsOverAMemberThatIsNoList", R"({"trades":{"id":"x"},"a":1})",
                   R"([{"path":["trades"],"putEntry":{"id":"n"}}])"},
        SpliceCase{"DropsLaterEntriesOfTheSameId",
                   R"({"trades":[{"id":"a"},{"id":"b"},{"id":"a","late":1},"a",{"id":1}]})",
                   R"([{"path":["trades"],"putEntry":{"id":"a","v":2}}])"},
        SpliceCase{"RemovesEveryEntryOfAnId", R"({"trades":[{"id":"a"},{"id":"b"},{"id":"a"}]})",
                   R"([{"path":["trades"],"removeEntry":"a"}])"},
        SpliceCase{"RemovingTheLastEntryLeavesAnEmptyList", R"({"trades":[{"id":"a"}],"x":1})",
                   R"([{"path":["trades"],"removeEntry":"a"}])"},
        SpliceCase{"RemovingFromAMissingListChangesNothing", R"({"x":1})",
                   R"([{"path":["trades"],"removeEntry":"a"}])"},
        SpliceCase{"AnIdWithEscapesIsFound", R"({"trades":[{"id":"a\"b\\c"},{"id":"d"}]})",
                   R"([{"path":["trades"],"putEntry":{"id":"a\"b\\c","v":1}}])"},
        SpliceCase{"AnEscapedKeyIsReadBeforeItCountsAsTheId",
                   R"({"trades":[{"i\"d":"a","id":"b","\\id":"a"},{"\u00e9":1,"id":"a"}]})",
                   R"([{"path":["trades"],"putEntry":{"id":"a","v":1}}])"},
        SpliceCase{"BackslashRunsBeforeAQuoteAreRead",
                   R"({"trades":[{"id":"a\\","s":"q\\\"\\\\"},{"id":"b\\\""}],"z":"\\"})",
                   R"([{"path":["trades"],"putEntry":{"id":"a\\","v":1}},)"
                   R"({"path":["trades"],"removeEntry":"b\\\""}])"},
        SpliceCase{
            "SetsAMemberInItsPlaceAndAppendsANewOne", R"({"a":[1,{"b":2}],"c":"x"})",
            R"([{"path":["a"],"value":{"q":[true,null,1.5]}},{"path":["new"],"value":"v"}])"},
        SpliceCase{"SetsAMemberOfAnEmptyDocument", R"({})",
                   R"([{"path":["lastJournalPair"],"value":"EURUSD"}])"},
        SpliceCase{"SetsAMemberBelowTheRootInItsPlace",
                   R"({"trades":[{"id":"a"}],"backtest":{"cursor":1,"orders":[{"id":"o"}]},"z":2})",
                   R"([{"path":["backtest","cursor"],"value":{"t":[5,"x"]}}])"},
        SpliceCase{"AppendsAMemberBelowTheRoot", R"({"weeklyReflections":{"2024-W01":"a"},"z":1})",
                   R"([{"path":["weeklyReflections","2024-W02"],"value":"b\"\n"}])"},
        SpliceCase{"SetsAMemberOfAnEmptyObjectBelowTheRoot", R"({"a":{"b":{}},"z":1})",
                   R"([{"path":["a","b","c"],"value":[1,{"d":2}]}])"},
        SpliceCase{"MakesTheObjectsAMissingPathNeeds", R"({"a":{"q":3},"z":1})",
                   R"([{"path":["a","b","c"],"value":1},{"path":["n","m"],"value":{}}])"},
        SpliceCase{"AddsADrawingToOneMarketsList",
                   R"({"trades":[{"id":"t"}],"backtest":{"chartTools":{"bySymbol":{"EURUSD":)"
                   R"({"drawings":[{"id":"a","points":[{"t":1,"p":1.5}]}],"scopes":{}}}},"z":1}})",
                   R"([{"path":["backtest","chartTools","bySymbol","EURUSD","drawings"],)"
                   R"("putEntry":{"id":"b","kind":"rectangle","points":[{"t":2,"p":1.25}]}}])"},
        SpliceCase{
            "MovesADrawingInItsPlaceAndRemovesAnother",
            R"({"backtest":{"bySymbol":{"E":{"drawings":[{"id":"a"},{"id":"b"},{"id":"c"}]},)"
            R"("X":{"drawings":[{"id":"a"}]}}}})",
            R"([{"path":["backtest","bySymbol","E","drawings"],"putEntry":{"id":"b","p":[9]}},)"
            R"({"path":["backtest","bySymbol","E","drawings"],"removeEntry":"a"}])"},
        SpliceCase{"RemovesTheLastDrawing", R"({"b":{"d":[{"id":"a"}],"e":2}})",
                   R"([{"path":["b","d"],"removeEntry":"a"}])"},
        SpliceCase{"PutsIntoAnEmptyNestedList", R"({"b":{"d":[]}})",
                   R"([{"path":["b","d"],"putEntry":{"id":"a","k":{"x":[]}}}])"},
        SpliceCase{"MakesTheObjectsAndTheListAMissingMarketNeeds",
                   R"({"b":{"bySymbol":{"E":{"drawings":[]}}}})",
                   R"([{"path":["b","bySymbol","X","drawings"],"putEntry":{"id":"a"}},)"
                   R"({"path":["n","m"],"putEntry":{"id":"c"}}])"},
        SpliceCase{"PutsOverANestedMemberThatIsNoList", R"({"b":{"d":{"id":"x"},"e":{}}})",
                   R"([{"path":["b","d"],"putEntry":{"id":"a"}},{"path":["b","e","f"],)"
                   R"("putEntry":{"id":"g"}}])"},
        SpliceCase{
            "RemovingFromAMissingNestedListChangesNothing", R"({"b":{"d":1}})",
            R"([{"path":["b","d"],"removeEntry":"a"},{"path":["q","r"],"removeEntry":"a"}])"},
        SpliceCase{"EditsInOrder", R"({"trades":[{"id":"a"}],"p":""})",
                   R"([{"path":["trades"],"putEntry":{"id":"b"}},{"path":["p"],"value":"X"},)"
                   R"({"path":["trades"],"removeEntry":"a"}])"}),
    [](const auto &info) { return info.param.name; });

// Edits in a row with the index each leaves for the next: every text is the one a splice that reads
// the text afresh writes.
TEST(SpliceEntryEditsForms, EditsInARowThatReadTheKeptIndexWriteWhatAFreshReadWrites) {
    // Each case is a stored document and the batches run on it in turn, each over the text the one
    // before left. In the first case the list goes from a, b, c to b, c, new, then to new alone,
    // then to empty, and the last batch puts into that empty list. Values such as "x]" and "é\"]}"
    // carry brackets, quotes and a two-byte character inside strings, where a scan must not take
    // them for structure or count characters instead of bytes.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({"a":1,"trades":[{"id":"a","n":1},{"id":"b"},{"id":"c","s":"x]"}],"z":{"q":[1]}})",
         {R"([{"path":["trades"],"putEntry":{"id":"b","n":{"long":"é\"]}"}}}])",
          R"([{"path":["trades"],"putEntry":{"id":"a"}}])",
          R"([{"path":["trades"],"putEntry":{"id":"c","k":[1,2,3]}}])",
          R"([{"path":["trades"],"putEntry":{"id":"new"}},{"path":["trades"],"removeEntry":"a"}])",
          R"([{"path":["z"],"value":"set"},{"path":["trades"],"putEntry":{"id":"b","v":2}}])",
          R"([{"path":["trades"],"removeEntry":"b"},{"path":["trades"],"removeEntry":"c"}])",
          R"([{"path":["trades"],"removeEntry":"new"}])",
          R"([{"path":["trades"],"putEntry":{"id":"again"}}])"}},
        {R"({"trades":[{"id":"a"},{"id":"b"}],"sections":[{"id":"s"}]})",
         {R"([{"path":["sections"],"putEntry":{"id":"s","label":"L"}}])",
          R"([{"path":["trades"],"putEntry":{"id":"a","v":1}}])",
          R"([{"path":["sections"],"putEntry":{"id":"t"}},{"path":["trades"],"putEntry":{"id":"b"}}])",
          R"([{"path":["trades"],"putEntry":{"id":"a","v":2}},{"path":["new"],"value":1}])",
          R"([{"path":["trades"],"putEntry":{"id":"b","v":3}}])"}},
        // Members set before, after and in place of the list between its entry edits.
        {R"({"a":"short","trades":[{"id":"a"},{"id":"b"}],"z":1})",
         {R"([{"path":["trades"],"putEntry":{"id":"a","v":1}}])",
          R"([{"path":["a"],"value":"a much longer value than the one before"}])",
          R"([{"path":["trades"],"putEntry":{"id":"b","v":[1,2]}}])",
          R"([{"path":["a"],"value":1},{"path":["z"],"value":{"k":[1,2,3]}}])",
          R"([{"path":["trades"],"putEntry":{"id":"c"}},{"path":["added"],"value":{"k":"v"}}])",
          R"([{"path":["added"],"value":2},{"path":["trades"],"removeEntry":"a"}])",
          R"([{"path":["z"],"value":"shrunk"},{"path":["trades"],"putEntry":{"id":"b"}}])",
          R"([{"path":["trades"],"value":[{"id":"x"}]}])",
          R"([{"path":["trades"],"putEntry":{"id":"y"}},{"path":["a"],"value":"é\"}"}])",
          R"([{"path":["trades"],"putEntry":{"id":"x","w":1}}])"}},
        // Drawings of a market placed, moved and removed between trade saves: the noted trades
        // move along the backtest member the drawings stand in, before and after the list.
        {R"({"backtest":{"bySymbol":{"E":{"drawings":[]}}},"trades":[{"id":"a"}],"z":{}})",
         {R"([{"path":["trades"],"putEntry":{"id":"b"}}])",
          R"([{"path":["backtest","bySymbol","E","drawings"],"putEntry":{"id":"d","p":[1,2]}}])",
          R"([{"path":["trades"],"putEntry":{"id":"a","v":1}}])",
          R"([{"path":["backtest","bySymbol","E","drawings"],"putEntry":{"id":"d","p":[3]}},)"
          R"({"path":["z","bySymbol","X","drawings"],"putEntry":{"id":"x"}}])",
          R"([{"path":["trades"],"removeEntry":"b"}])",
          R"([{"path":["backtest","bySymbol","E","drawings"],"removeEntry":"d"}])",
          R"([{"path":["trades"],"putEntry":{"id":"c"}}])"}},
    };
    for (const auto &[stored, batches] : cases) {
        // The splice works over pretty-printed text, so the compact literal is printed that way
        // once; later rounds go on from spliced text and are not printed again.
        std::string current = *dump_pretty(Json::parse(stored));
        // One index per document, kept across its batches. It holds what the last splice noted of
        // the text it wrote, so it must not be carried over to another document's text.
        EntryIndex index;
        for (const std::string &batch : batches) {
            const PathEdits edits = edits_of(batch);
            // The reference result: this form takes no index, so it can't depend on what earlier
            // batches noted.
            auto fresh = splice_entry_edits(current, edits);
            std::string out;
            ASSERT_TRUE(fresh) << batch;
            // Reads `current` and writes to a separate `out`, and leaves `index` describing `out`.
            // A note left at a wrong place shows up in the next batch that relies on it, which is
            // why the batches are chained.
            ASSERT_TRUE(splice_entry_edits_into(current, edits, out, index)) << batch;
            EXPECT_EQ(out, *fresh) << batch;
            // The next batch must start from the very text the index now describes; going on from
            // any other text would make its notes point at the wrong bytes.
            current = out;
        }
    }
}

// The journal's trade save puts a trade and sets the last pair used: the entries of the list stay
// noted across the member set, so the next save reads nothing of the text.
TEST(SpliceEntryEditsForms, ATradeSaveKeepsItsListNotedAcrossTheMemberSetBesideIt) {
    // The pair stands before the list in the text, so a pair of another length moves each byte of
    // the list. That is what makes keeping the list noted more than leaving the index alone.
    const std::string stored = *dump_pretty(
        Json::parse(R"({"lastJournalPair":"EURUSD","trades":[{"id":"a"},{"id":"b"}]})"));
    EntryIndex index;
    std::string out;
    // The put comes first and the member set second, so the list is already noted when the text in
    // front of it grows. "EURUSD" has 6 characters and "GBPUSD, longer" has 14, which moves the
    // list 8 bytes on.
    const PathEdits save = edits_of(R"([{"path":["trades"],"putEntry":{"id":"b","v":1}},)"
                                    R"({"path":["lastJournalPair"],"value":"GBPUSD, longer"}])");
    ASSERT_TRUE(splice_entry_edits_into(stored, save, out, index));
    EXPECT_TRUE(index.notes("trades"));
    std::string again;
    // The opposite move: the pair shrinks from 14 characters to 1, so the list starts 13 bytes
    // earlier. This batch has no entry edit, so the note found afterwards was carried over rather
    // than made anew.
    ASSERT_TRUE(splice_entry_edits_into(
        out, edits_of(R"([{"path":["lastJournalPair"],"value":"X"}])"), again, index));
    EXPECT_TRUE(index.notes("trades"));
    // Setting the noted list itself leaves nothing to keep.
    ASSERT_TRUE(splice_entry_edits_into(again, edits_of(R"([{"path":["trades"],"value":[]}])"), out,
                                        index));
    EXPECT_FALSE(index.notes("trades"));
}

// A trade as the journal saves it, in a profile of many.
Json page_trade(int i, const std::string &conf) {
    // The fields are picked for the shapes they print as: the notes hold a line break and quotes
    // that must be escaped, `linkedIds` is an empty list, `screenshots` a list with an empty
    // object, and `charts` is nested several levels deep. The id is "t" and the number, so
    // page_trade(250, ...) replaces trade t250.
    return Json{{"id", "t" + std::to_string(i)},
                {"pair", "EURUSD"},
                {"date", "2025-03-04"},
                {"direction", i % 2 ? "Long" : "Short"},
                {"rr", "1.25"},
                {"mainConf", conf},
                {"notes", "Waited for the retest.\n\"Clean\" entry."},
                {"linkedIds", Json::array()},
                {"charts", {{"entry", {{"path", "images/t" + std::to_string(i) + ".png"}}}}},
                {"screenshots", Json::array({Json::object()})}};
}

// Builds trades t0 to t499, then saves t0, t250, t499 and t500. The first three replace an entry
// at the front, inside and at the end of the list, and t500 matches none and is appended. The
// document is carried from round to round, so each save works on the result of those before it.
TEST(SpliceEntryEditsForms, TheJournalsTradeSaveIsSplicedInAProfileOfManyTrades) {
    Json document = {{"trades", Json::array()}, {"weeklyReflections", Json::object()}};
    for (int i = 0; i < 500; ++i)
        document["trades"].push_back(page_trade(i, "Break of structure"));
    // One trade put (first, inside, last, new), then a member set in the same call, as the page
    // sends them.
    for (int id : {0, 250, 499, 500}) {
        // Printed before the edits reach `document`, so the splice starts from the unedited text
        // of this round.
        const std::string stored = *dump_pretty(document);
        PathEdits edits;
        edits.push_back(*read_path_edit(Json{
            {"path", {"trades"}}, {"putEntry", page_trade(id, "Edited " + std::to_string(id))}}));
        // In the first round the document has no `lastJournalPair` and the member is appended; in
        // later rounds it is there and is set in its place.
        edits.push_back(*read_path_edit(Json{{"path", {"lastJournalPair"}}, {"value", "GBPUSD"}}));
        auto spliced = splice_entry_edits(stored, edits);
        // Brings the tree up to the same state as the spliced text. It serves as this round's
        // expected result and as the next round's starting document.
        for (const PathEdit &edit : edits)
            apply_path_edit(document, edit);
        ASSERT_TRUE(spliced) << "trade t" << id;
        EXPECT_EQ(*spliced, *dump_pretty(document)) << "trade t" << id;
    }
    // No edits give the text back byte for byte. The input has a space after the colon but no line
    // breaks, which is not how dump_pretty lays it out, so a reprint would show.
    EXPECT_EQ(splice_entry_edits(R"({"a": 1})", {}), std::optional<std::string>(R"({"a": 1})"));
}

// Inputs for which the splice gives no text at all, rather than a partly edited one. They fall
// into three groups: edits of a kind it does not take (`remove`, `addItem`), paths that lead
// through something that is no object, and texts that are not one whole object.
TEST(SpliceEntryEditsForms, AnswersNothingForWhatCannotBeSpliced) {
    EXPECT_FALSE(
        splice_entry_edits(R"({"a":{"b":1}})", edits_of(R"([{"path":["a","b"],"remove":true}])")));
    // `a` is a list, so it can have no member `b` for the path to go on through.
    EXPECT_FALSE(splice_entry_edits(R"({"a":[{"id":"x"}]})",
                                    edits_of(R"([{"path":["a","b"],"putEntry":{"id":"x"}}])")));
    // The number 1 stands in the middle of the path, where an object is needed. In the table above
    // a number at the end of a `removeEntry` path changes nothing instead, so the place in the
    // path decides between the two outcomes.
    EXPECT_FALSE(splice_entry_edits(R"({"a":{"b":1}})",
                                    edits_of(R"([{"path":["a","b","c"],"removeEntry":"x"}])")));
    EXPECT_FALSE(splice_entry_edits(R"({"a":1})", edits_of(R"([{"path":["a"],"remove":true}])")));
    // The array form of a record, with the path first and then the value. Here the path would go
    // through the list `a`, and in the next check through the number 3.
    EXPECT_FALSE(splice_entry_edits(R"({"a":[{"id":"x"}]})", edits_of(R"([[["a","x"],2]])")));
    EXPECT_FALSE(splice_entry_edits(R"({"a":{"b":3}})", edits_of(R"([[["a","b","c"],2]])")));
    EXPECT_FALSE(splice_entry_edits(R"({"a":[1]})", edits_of(R"([{"path":["a"],"addItem":2}])")));
    // The root is a list, which has no members to set. The two checks after it have an object
    // root, but one has text after its closing brace and the other ends before its list and root
    // are closed.
    EXPECT_FALSE(splice_entry_edits(R"([1])", edits_of(R"([[["a"],2]])")));
    EXPECT_FALSE(splice_entry_edits(R"({"a":1} x)", edits_of(R"([[["a"],2]])")));
    EXPECT_FALSE(splice_entry_edits(R"({"a":[{"id":"x"})", edits_of(R"([[["a"],2]])")));
}

// Runs `edit_json` through the command dispatch on a temporary data folder. A test puts a document
// on disk with `store`, uses the fingerprint it returns in `call`, and reads the outcome with
// `folded_bytes`.
class EditJson : public ::testing::Test {
protected:
    CommandResult call(const Json &args) { return m_dispatch.run_parsed("edit_json", args); }
    fs::path file(const std::string &key) const { return *json_key_path(m_dir.path(), key); }
    // The document's file once the edits in its log are folded into it.
    std::string folded_bytes(const std::string &key) {
        // An accepted edit waits in a log beside the document, so the file alone would still show
        // the old bytes. The check is an EXPECT because ASSERT returns without a value, which a
        // function returning a string can't do.
        EXPECT_TRUE(fold_edit_logs());
        return read_file_bytes(file(key));
    }
    // Writes the file directly, without a command, as a writer outside the host would, and returns
    // the SHA-256 of exactly the bytes written. That is the fingerprint `edit_json` compares with.
    std::string store(const std::string &key, const Json &document) {
        const std::string bytes = *dump_pretty(document);
        // The folder is made here so that a document can be stored before any command has run.
        fs::create_directories(file(key).parent_path());
        write_file_bytes(file(key), bytes);
        return sha256_hex(bytes);
    }

    // Declared before the dispatch, which is built from its path. Members are destroyed in reverse
    // order, so the dispatch is gone before the folder is.
    TempDir m_dir;
    CommandDispatch m_dispatch{m_dir.path()};
};

// Shared by the tests below. It replaces trade b where the list has one and appends it where not,
// so a document with trade a alone ends up with two trades.
const Json put_b = Json::parse(R"([{"path":["trades"],"putEntry":{"id":"b","pair":"GBPUSD"}}])");

TEST_F(EditJson, WritesOverTheBytesItWasToldOfAndAnswersTheNewFingerprint) {
    const Json before = Json::parse(R"({"trades":[{"id":"a"},{"id":"b"}],"sections":[]})");
    const std::string fingerprint = store("profile_p1", before);

    auto reply =
        call({{"key", "profile_p1"}, {"updates", put_b}, {"expectedFingerprint", fingerprint}});

    ASSERT_TRUE(reply) << reply.error();
    const std::string bytes = folded_bytes("profile_p1");
    EXPECT_EQ(Json::parse(bytes)["trades"][1], Json::parse(R"({"id":"b","pair":"GBPUSD"})"));
    // The answer was given while the edit was still in the log, yet it must be the hash of the
    // file after the fold. The writer can go on using it whether or not a fold came in between.
    EXPECT_EQ((*reply)["fingerprint"], sha256_hex(bytes));
    EXPECT_FALSE(fs::exists(document_temp_path(file("profile_p1"))));
}

TEST_F(EditJson, AChangedMissingOrUnspliceableDocumentIsStaleAndUntouched) {
    // The list is empty, so an edit that landed by mistake would add a trade and change the bytes
    // compared at the end.
    const std::string fingerprint = store("profile_p1", Json::parse(R"({"trades":[]})"));
    const std::string bytes = read_file_bytes(file("profile_p1"));
    // `trades` is a list and can't hold a member `x`. The fingerprint sent with this edit is the
    // right one, so here the edit itself is what makes the call stale.
    const Json nested = Json::parse(R"([[["trades","x"],1]])");
    // Three reasons for the same answer: 64 zeros, which are not the hash of the stored bytes; a
    // profile that has no file; and an edit that can't be spliced. The writer gets the same code
    // and text for each.
    for (const auto &[key, updates, expected] :
         {std::tuple{"profile_p1", put_b, std::string(64, '0')},
          std::tuple{"profile_p2", put_b, fingerprint},
          std::tuple{"profile_p1", nested, fingerprint}}) {
        auto reply = call({{"key", key}, {"updates", updates}, {"expectedFingerprint", expected}});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code, ErrorCode::Stale);
        EXPECT_EQ(reply.error(), stale_document_text);
    }
    EXPECT_EQ(read_file_bytes(file("profile_p1")), bytes);
    // The refused edit of the missing profile must not have created it.
    EXPECT_FALSE(fs::exists(file("profile_p2")));
}

// The first part chains two edits through the fingerprints answered. The second shows that such a
// chain ends as soon as the file underneath is replaced, even when the fingerprint sent is the one
// last answered.
TEST_F(EditJson, EditsInARowBuildOnEachOtherUntilAnotherWriterReplacesTheFile) {
    const std::string first = store("profile_p1", Json::parse(R"({"trades":[{"id":"a"}]})"));
    const Json put_a =
        Json::parse(R"([{"path":["trades"],"putEntry":{"id":"a","pair":"EURUSD"}}])");
    auto once = call({{"key", "profile_p1"}, {"updates", put_b}, {"expectedFingerprint", first}});
    ASSERT_TRUE(once) << once.error();
    // Uses the fingerprint from the first answer, not the one of the stored file: the first edit
    // has not been folded yet, so this names the document with its logged edit applied.
    auto twice = call({{"key", "profile_p1"},
                       {"updates", put_a},
                       {"expectedFingerprint", (*once)["fingerprint"]}});
    ASSERT_TRUE(twice) << twice.error();
    const std::string bytes = folded_bytes("profile_p1");
    // Compares the exact bytes. Trade a is replaced in its place and b stays behind it, although b
    // was put first.
    EXPECT_EQ(bytes, *dump_pretty(Json::parse(
                         R"({"trades":[{"id":"a","pair":"EURUSD"},{"id":"b","pair":"GBPUSD"}]})")));
    EXPECT_EQ((*twice)["fingerprint"], sha256_hex(bytes));

    // Another writer, renaming a new file into place or rewriting this one in place: the next
    // edit over what the last edit wrote finds the file changed.
    const Json replaced = Json::parse(R"({"trades":[{"id":"a","pair":"XAUUSD"}]})");
    const std::function<void()> writers[] = {
        [&] { store("profile_p1", replaced); },
        [&] {
            // Truncates and rewrites the existing file. The stream closes when the lambda returns,
            // so the bytes are on disk before the next edit looks at the file.
            std::ofstream in_place(file("profile_p1"), std::ios::binary | std::ios::trunc);
            in_place << *dump_pretty(replaced);
        },
    };
    for (const auto &write : writers) {
        // Each round starts from a newly stored document and an edit that landed, so that the
        // fingerprint sent after `write` was valid until then.
        const std::string stored = store("profile_p1", Json::parse(R"({"trades":[{"id":"a"}]})"));
        auto edited =
            call({{"key", "profile_p1"}, {"updates", put_b}, {"expectedFingerprint", stored}});
        ASSERT_TRUE(edited) << edited.error();
        write();
        auto stale = call({{"key", "profile_p1"},
                           {"updates", put_a},
                           {"expectedFingerprint", (*edited)["fingerprint"]}});
        ASSERT_FALSE(stale);
        EXPECT_EQ(stale.error().code, ErrorCode::Stale);
        // The other writer's document must stand as written, with neither the waiting edit nor the
        // stale one in it.
        EXPECT_EQ(read_file_bytes(file("profile_p1")), *dump_pretty(replaced));
    }
}

// A SHA-256 fingerprint is 64 hex digits, so the shortest prefix accepted is 32. Lengths 64, 40
// and 32 land; 31, the empty string, and 65 digits do not, nor does a 32-digit prefix with a wrong
// last digit.
TEST_F(EditJson, TheStoredBytesAreNamedByTheirFingerprintOrAtLeastItsFirstHalf) {
    const Json before = Json::parse(R"({"trades":[{"id":"a"}]})");
    const std::string fingerprint = store("profile_p1", before);
    std::string other = fingerprint.substr(0, 32);
    // Index 31 is the last of the 32 digits. Swapping between '0' and '1' makes sure it differs
    // whatever the hash holds, so a comparison that stopped a digit early would accept it.
    other[31] = other[31] == '0' ? '1' : '0';
    for (const auto &[expected, takes] :
         {std::pair{fingerprint, true}, std::pair{fingerprint.substr(0, 40), true},
          std::pair{fingerprint.substr(0, 32), true}, std::pair{fingerprint.substr(0, 31), false},
          std::pair{std::string(), false}, std::pair{other, false},
          std::pair{fingerprint + "0", false}}) {
        // Stored anew in each round, because an edit that lands leaves a second trade and another
        // fingerprint behind.
        store("profile_p1", before);
        auto reply =
            call({{"key", "profile_p1"}, {"updates", put_b}, {"expectedFingerprint", expected}});
        EXPECT_EQ(bool(reply), takes) << expected;
        if (!reply) {
            EXPECT_EQ(reply.error().code, ErrorCode::Stale) << expected;
        }
        // Folding first puts a landed edit into the file: trade a and the new b make 2, a refused
        // edit leaves 1. It also leaves no log waiting when the next round stores its document.
        EXPECT_EQ(Json::parse(folded_bytes("profile_p1"))["trades"].size(), takes ? 2U : 1U);
    }
}

// The fingerprint "x" could not match either, yet the answer is Refused and not Stale. A caller
// therefore learns that the key is the wrong kind, and not that it should reload and try again.
TEST_F(EditJson, OtherDocumentsAreRefused) {
    auto reply = call({{"key", "global"}, {"updates", put_b}, {"expectedFingerprint", "x"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::Refused);
}

} // namespace
} // namespace quillmark
