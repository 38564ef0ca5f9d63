// The edit log beside a profile document: what an edit appends, what a read sees, what a fold, a
// start, a whole save or a deletion leave, and which edits over older bytes still land.
#include "storage/edit_log.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sha256.hpp"
#include "storage/data_folders.hpp"
#include "storage/document_edit.hpp"
#include "storage/json_store.hpp"
#include "support/command_call.hpp"
#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

PathEdits edits_from(const std::string &records) {
    PathEdits out;
    for (const Json &record : Json::parse(records))
        out.push_back(*read_path_edit(record));
    return out;
}

// Writes edits back as an array of records, so that two lists of edits can be compared as JSON and
// a mismatch prints readably. Expected values go through the same conversion, which makes the
// short array form and the object form of a record compare alike.
Json records_json(const PathEdits &edits) {
    Json out = Json::array();
    for (const PathEdit &edit : edits)
        out.push_back(path_edit_record(edit));
    return out;
}

// Puts trade a as a whole entry, so it replaces whatever the stored trade a held. The week edits
// beside it touch two other members, and so neither gets in the way of the other.
const std::string star_a = R"([{"path":["trades"],"putEntry":{"id":"a","star":true}}])";
const std::string week_edits = R"([[["weeklyReflections","w1"],"calm"],[["last"],"EURUSD"]])";

// A drawing of one market's chart put or removed, as the backtest save sends its undo step.
std::string drawing(const std::string &symbol, const std::string &put_or_remove) {
    // `put_or_remove` is the rest of the record as JSON text, key included. For instance
    // "removeEntry":"d2" for EURUSD gives one record with the path backtest, chartTools, bySymbol,
    // EURUSD, drawings.
    return R"([{"path":["backtest","chartTools","bySymbol",")" + symbol + R"(","drawings"],)" +
           put_or_remove + "}]";
}
// The fixture's document has drawings d1 and d2 on EURUSD, so d3 is a new drawing, while `move_d1`
// replaces one that is there.
const std::string put_d3 = drawing("EURUSD", R"("putEntry":{"id":"d3","points":[3]})");
const std::string move_d1 = drawing("EURUSD", R"("putEntry":{"id":"d1","points":[9]})");

TEST(EditLogFormat, RecordsReadBackInOrderAndTheFirstThatIsNotWholeEndsThem) {
    // The fingerprint of the document the log belongs to. The format compares it as text, so any
    // 64 characters do here.
    const std::string base = std::string(64, 'a');
    const std::string head = edit_log_head(base);
    const std::string first = *edit_log_record(edits_from(star_a));
    const std::string second = *edit_log_record(edits_from(week_edits));
    const std::string log = head + first + second;

    const EditLogRead whole = read_edit_log(log, base);
    ASSERT_TRUE(whole.over_base);
    ASSERT_EQ(whole.records.size(), 2U);
    EXPECT_EQ(records_json(whole.records[0]), records_json(edits_from(star_a)));
    EXPECT_EQ(records_json(whole.records[1]), records_json(edits_from(week_edits)));
    // The count of bytes up to the end of the last whole record, which for an undamaged log is its
    // full length.
    EXPECT_EQ(whole.whole_bytes, log.size());

    // Killed anywhere in the second record's write: the first alone is read.
    for (std::size_t cut = head.size() + first.size(); cut < log.size(); ++cut) {
        // The cuts run from no byte of the second record up to all but its last. In each case the
        // first record must survive, and the whole bytes must end right behind it, not at the cut.
        const EditLogRead torn = read_edit_log(log.substr(0, cut), base);
        ASSERT_EQ(torn.records.size(), 1U) << cut;
        EXPECT_EQ(torn.whole_bytes, head.size() + first.size()) << cut;
    }
    for (std::size_t at :
         {head.size() + first.size() + 2, head.size() + first.size() + 6, log.size() - 3}) {
        std::string damaged = log;
        // Flips a single bit, which keeps the length the same. The record has to be found bad from
        // its contents, whether the damage is near its start or its end.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        EXPECT_EQ(read_edit_log(damaged, base).records.size(), 1U) << at;
    }
    // A log over another document says nothing about this one.
    const EditLogRead other = read_edit_log(log, std::string(64, 'b'));
    EXPECT_FALSE(other.over_base);
    EXPECT_TRUE(other.records.empty());
}

// Each of these can be written as a record but is not read back: a `remove`, an `addItem`, a path
// through `__proto__`, and a record without edits. What a log on disk holds is thus checked again
// when it is read.
TEST(EditLogFormat, OnlyEntryEditsWithSafePathsAreRead) {
    const std::string base = std::string(64, 'c');
    for (const std::string &records :
         {std::string(R"([{"path":["a"],"remove":true}])"),
          std::string(R"([{"path":["a"],"addItem":1}])"), std::string(R"([[["__proto__"],1]])"),
          std::string(R"([])")}) {
        const std::string log = edit_log_head(base) + *edit_log_record(edits_from(records));
        EXPECT_TRUE(read_edit_log(log, base).records.empty()) << records;
    }
}

// Works on one profile document and its log. `store` writes the document outside the commands,
// `edit` and `read` go through them, and a test compares three things: the file's bytes, the log's
// records and what a read answers.
class EditLog : public ::testing::Test {
protected:
    CommandResult run(std::string_view command, const Json &args) {
        return m_dispatch.run_parsed(command, args);
    }
    fs::path file() const { return *json_key_path(m_dir.path(), "profile_p1"); }
    fs::path log() const { return edit_log_path(file()); }
    // Replaces the document's bytes and does not touch a log that may lie beside it, which lets
    // tests build a log that no longer fits its document. Returns the fingerprint of the bytes
    // written.
    std::string store(const Json &document) {
        const std::string bytes = *dump_pretty(document);
        fs::create_directories(file().parent_path());
        write_file_bytes(file(), bytes);
        return sha256_hex(bytes);
    }
    // A successful answer holds the fingerprint of the document after the edit. A test passes that
    // one on to chain edits, or an older one to play a window that has not seen the latest edit.
    CommandResult edit(const std::string &updates, const std::string &fingerprint) {
        return run("edit_json", {{"key", "profile_p1"},
                                 {"updates", Json::parse(updates)},
                                 {"expectedFingerprint", fingerprint}});
    }
    // With `withFingerprint` the answer is an object that holds the document under `value` and its
    // hash under `fingerprint`. A failed read gives null.
    Json read() {
        return as_sent(run("read_json", {{"key", "profile_p1"}, {"withFingerprint", true}}))
            .value_or(Json());
    }

    TempDir m_dir;
    CommandDispatch m_dispatch{m_dir.path()};
    // The starting document for the tests below: two trades, no weeks, two drawings on EURUSD and
    // none on XAUUSD. It is constant, so tests make a copy and apply the edits to it to get the
    // expected document.
    const Json m_before =
        Json::parse(R"({"trades":[{"id":"a"},{"id":"b"}],"weeklyReflections":{},"last":"GBPUSD",)"
                    R"("backtest":{"replayCursorTime":1,"chartTools":{"bySymbol":{)"
                    R"("EURUSD":{"drawings":[{"id":"d1","points":[1]},{"id":"d2","points":[2]}]},)"
                    R"("XAUUSD":{"drawings":[]}}}}})");
};

TEST_F(EditLog, AnEditGoesToTheLogAndEveryReadSeesTheEditedDocument) {
    const std::string fingerprint = store(m_before);
    const std::string stored = read_file_bytes(file());
    auto first = edit(star_a, fingerprint);
    ASSERT_TRUE(first) << first.error();
    auto second = edit(week_edits, (*first)["fingerprint"]);
    ASSERT_TRUE(second) << second.error();

    Json edited = m_before;
    for (const auto *records : {&star_a, &week_edits}) {
        for (const PathEdit &edit : edits_from(*records))
            apply_path_edit(edited, edit);
    }
    const std::string text = *dump_pretty(edited);
    // The document's file is not written again; the log holds the two edits.
    EXPECT_EQ(read_file_bytes(file()), stored);
    // Both records are found over the fingerprint of the stored file, although the second edit was
    // sent with the fingerprint answered to the first. The log stays bound to the file on disk,
    // and its records build on one another.
    EXPECT_EQ(read_edit_log(read_file_bytes(log()), fingerprint).records.size(), 2U);
    const Json seen = read();
    EXPECT_EQ(seen["value"], edited);
    EXPECT_EQ(seen["fingerprint"], sha256_hex(text));
    EXPECT_EQ((*second)["fingerprint"], sha256_hex(text));

    // The fold writes the edited document into the file and removes the log. The fingerprint read
    // afterwards is the same as before it, so a window that holds it need not reload.
    ASSERT_TRUE(fold_edit_logs());
    EXPECT_EQ(read_file_bytes(file()), text);
    EXPECT_FALSE(fs::exists(log()));
    EXPECT_EQ(read()["fingerprint"], sha256_hex(text));
}

TEST_F(EditLog, AStartFoldsTheWholeRecordsALeftLogHoldsAndDropsOneCutShort) {
    const std::string fingerprint = store(m_before);
    // A complete record without its last byte, as a write that was stopped just before its end
    // would leave it.
    const std::string cut = *edit_log_record(edits_from(R"([[["last"],"cut"]])"));
    write_file_bytes(log(), edit_log_head(fingerprint) + *edit_log_record(edits_from(star_a)) +
                                *edit_log_record(edits_from(week_edits)) +
                                cut.substr(0, cut.size() - 1));
    // The step a start runs: it folds any log it finds. The cut record is dropped, so `last` ends
    // up as "EURUSD" from the week edits and not as "cut".
    ASSERT_TRUE(ensure_data_folders(m_dir.path()));

    Json edited = m_before;
    for (const auto *records : {&star_a, &week_edits}) {
        for (const PathEdit &edit : edits_from(*records))
            apply_path_edit(edited, edit);
    }
    EXPECT_EQ(read_file_bytes(file()), *dump_pretty(edited));
    EXPECT_FALSE(fs::exists(log()));

    // A log over the document as it was before a whole write is removed, the document kept.
    write_file_bytes(log(), edit_log_head(fingerprint) + *edit_log_record(edits_from(week_edits)));
    ASSERT_TRUE(ensure_data_folders(m_dir.path()));
    EXPECT_EQ(read_file_bytes(file()), *dump_pretty(edited));
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(EditLog, AWholeSaveOverTheEditedDocumentAndADeletionTakeTheLogAlong) {
    auto edited = edit(star_a, store(m_before));
    ASSERT_TRUE(edited) << edited.error();
    ASSERT_TRUE(fs::exists(log()));
    const Json value = Json::parse(R"({"trades":[],"whole":true})");
    // The whole save gives the fingerprint of the edited document, which at this point exists just
    // as the old file plus its log. The save must therefore take the log into account when it
    // checks, and remove it afterwards, as its edits belong to the replaced document.
    auto saved = run("write_json", {{"key", "profile_p1"},
                                    {"value", value},
                                    {"expectedFingerprint", (*edited)["fingerprint"]},
                                    {"withFingerprint", true}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(Json::parse(read_file_bytes(file())), value);
    EXPECT_FALSE(fs::exists(log()));

    // The fingerprint answered to the whole save is a valid base for the next edit, which starts a
    // new log. The deletion then has one to take along.
    auto again = edit(star_a, (*saved)["fingerprint"]);
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(fs::exists(log()));
    ASSERT_TRUE(run("delete_json", {{"key", "profile_p1"}}));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(log()));
}

// Another program replacing the file while edits wait: its document is read and kept, and the log,
// which names the file it replaced, is dropped rather than folded over it.
TEST_F(EditLog, ADocumentReplacedByAnotherProgramIsKeptOverTheEditsWaiting) {
    auto edited = edit(star_a, store(m_before));
    ASSERT_TRUE(edited) << edited.error();
    const Json replaced = Json::parse(R"({"trades":[],"outside":true})");
    // Written past the host while the edit still waits in the log, whose head names the bytes this
    // overwrites.
    store(replaced);
    EXPECT_EQ(read()["value"], replaced);
    ASSERT_TRUE(fold_edit_logs());
    EXPECT_EQ(Json::parse(read_file_bytes(file())), replaced);
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(EditLog, TheLogIsFoldedOnceNoEditCameForAWhile) {
    // Shortened before the edit, so that the edit's own wait is the short one.
    set_idle_fold_delay(std::chrono::milliseconds(200));
    auto edited = edit(star_a, store(m_before));
    ASSERT_TRUE(edited) << edited.error();
    // An upper bound for a slow machine. The loop ends as soon as the log is gone, so a normal run
    // takes little more than the delay.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::exists(log()) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(log()));
    // Wrapped in Json because the answered fingerprint is a Json string. No fold was asked for
    // here, so the new bytes in the file come from the idle fold.
    EXPECT_EQ(Json(sha256_hex(read_file_bytes(file()))), (*edited)["fingerprint"]);
    // The delay is set by a free function and not kept in the fixture, so it is raised again for
    // the tests that run after this one in the same process.
    set_idle_fold_delay(std::chrono::minutes(1));
}

// Two batches of edits that are both sent over the same stored bytes, and whether the second is
// accepted after the first.
struct OverOlderCase {
    std::string name;
    std::string first;
    std::string second;
    bool lands;
};

void PrintTo(const OverOlderCase &c, std::ostream *out) { *out << c.name; }

class EditsOverOlderBytes : public EditLog, public ::testing::WithParamInterface<OverOlderCase> {};

// Two windows each edit over the bytes both last saw: the second edit lands unless the first
// moved what it changes.
TEST_P(EditsOverOlderBytes, LandUnlessWhatTheyChangeMoved) {
    const std::string fingerprint = store(m_before);
    auto first = edit(GetParam().first, fingerprint);
    ASSERT_TRUE(first) << first.error();
    // Sent with the fingerprint from before the first edit, as by a window that has not heard of
    // it.
    auto second = edit(GetParam().second, fingerprint);
    ASSERT_EQ(bool(second), GetParam().lands);
    Json expected = m_before;
    for (const auto *records : {&GetParam().first, &GetParam().second}) {
        // Compares addresses and not texts, which tells the second batch from the first even if
        // both held the same records. A refused batch must leave nothing in the document.
        if (records == &GetParam().second && !GetParam().lands)
            continue;
        for (const PathEdit &edit : edits_from(*records))
            apply_path_edit(expected, edit);
    }
    EXPECT_EQ(read()["value"], expected);
    if (!second) {
        EXPECT_EQ(second.error().code, ErrorCode::Stale);
        return;
    }
    // The answer says what came between, so the writer's copy becomes the document.
    EXPECT_EQ((*second)["over"], (*first)["fingerprint"]);
    EXPECT_EQ((*second)["between"],
              Json::array({{{"edits", records_json(edits_from(GetParam().first))},
                            {"fingerprint", (*first)["fingerprint"]}}}));
    EXPECT_EQ((*second)["fingerprint"], read()["fingerprint"]);
}

// What decides is whether one edit's target is, or lies inside, the other's. Trades a and b share
// a list but are separate entries, so both land; so do weeks w1 and w2. Setting
// `weeklyReflections`, the trade list, one chart or the whole backtest covers what lies below it,
// so a later edit in there is stale. The replay cursor and a drawing both sit under `backtest` but
// on separate branches, and both land.
INSTANTIATE_TEST_SUITE_P(
    Table, EditsOverOlderBytes,
    ::testing::Values(
        OverOlderCase{"DifferentTrades", star_a,
                      R"([{"path":["trades"],"putEntry":{"id":"b","star":true}}])", true},
        OverOlderCase{"ANewTradeBesideAnother", star_a,
                      R"([{"path":["trades"],"putEntry":{"id":"n"}}])", true},
        OverOlderCase{"ATradeAndAWeek", star_a, week_edits, true},
        OverOlderCase{"TwoWeeks", R"([[["weeklyReflections","w2"],"x"]])", week_edits, true},
        OverOlderCase{"TheSameTrade", star_a, R"([{"path":["trades"],"removeEntry":"a"}])", false},
        OverOlderCase{"TheSameWeek", R"([[["weeklyReflections","w1"],"x"]])", week_edits, false},
        OverOlderCase{"AWeekInsideTheWeeksSet", R"([[["weeklyReflections"],{"w9":"x"}]])",
                      week_edits, false},
        OverOlderCase{"TheTradeListSetWhole", R"([[["trades"],[]]])", star_a, false},
        OverOlderCase{"TwoDrawingsPlacedOnOneChart", put_d3,
                      drawing("EURUSD", R"("putEntry":{"id":"d4","points":[4]})"), true},
        OverOlderCase{"ADrawingMovedBesideAnotherRemoved", move_d1,
                      drawing("EURUSD", R"("removeEntry":"d2")"), true},
        OverOlderCase{"DrawingsOfTwoMarkets", put_d3,
                      drawing("XAUUSD", R"("putEntry":{"id":"x1","points":[]})"), true},
        OverOlderCase{"ADrawingAndTheReplayCursor", R"([[["backtest","replayCursorTime"],7]])",
                      put_d3, true},
        OverOlderCase{"ADrawingAndATrade", star_a, move_d1, true},
        OverOlderCase{"TheSameDrawing", move_d1, drawing("EURUSD", R"("removeEntry":"d1")"), false},
        OverOlderCase{"ADrawingOfAChartSetWhole",
                      R"([[["backtest","chartTools","bySymbol","EURUSD"],{"drawings":[]}]])",
                      put_d3, false},
        OverOlderCase{"ADrawingOfABacktestSetWhole", R"([[["backtest"],{}]])", move_d1, false}),
    [](const auto &info) { return info.param.name; });

// The records of several edits' records, one after another.
std::string joined(std::initializer_list<std::string> parts) {
    // Puts the records into one flat array, as a single batch needs them: `backtest_set` and
    // `put_d3` have one record each and give an array of two.
    Json out = Json::array();
    for (const std::string &part : parts) {
        for (const Json &record : Json::parse(part))
            out.push_back(record);
    }
    return out.dump();
}

// Replaces the whole backtest member: the cursor goes from 1 to 5, d1 is the only drawing left on
// EURUSD, and XAUUSD is gone. A batch applied in the wrong order or in part therefore shows in the
// document.
const std::string backtest_set =
    R"([[["backtest"],{"replayCursorTime":5,"chartTools":{"bySymbol":{)"
    R"("EURUSD":{"drawings":[{"id":"d1","points":[1]}]}}}}]])";
const std::string cursor_7 = R"([[["backtest","replayCursorTime"],7]])";

// `applied` holds the writes that landed, each one batch. `done` counts such batches and not
// single records, and it is left at 0 for cases that are refused.
struct CarriedCase {
    std::string name;
    std::vector<std::string> applied; // edits applied one after another over the stored document
    std::string batch;                // then sent over the stored document's bytes
    bool lands;
    std::size_t done = 0; // the records of `applied` the batch carries, when it lands
};

void PrintTo(const CarriedCase &c, std::ostream *out) { *out << c.name; }

class EditsCarryingTheEditsBefore : public EditLog,
                                    public ::testing::WithParamInterface<CarriedCase> {};

// A window sends again the edits of a write it had no answer to, then its next edits, all over the
// bytes that write was made over: the edits it carries that landed are done, and the rest is
// judged against the edits after them alone.
TEST_P(EditsCarryingTheEditsBefore, LandFromWhereTheyWereDone) {
    const CarriedCase &c = GetParam();
    const std::string fingerprint = store(m_before);
    std::vector<Json> answers;
    Json expected = m_before;
    for (const std::string &records : c.applied) {
        // The first write goes over the stored document and each later one over the answer to the
        // one before, so they form a chain with one log record apiece.
        auto reply =
            edit(records,
                 answers.empty() ? fingerprint : answers.back()["fingerprint"].get<std::string>());
        ASSERT_TRUE(reply) << reply.error();
        answers.push_back(*reply);
        for (const PathEdit &done : edits_from(records))
            apply_path_edit(expected, done);
    }
    // Sent over the stored document's fingerprint and not the last answer, since the window that
    // sends it never got an answer.
    auto carried = edit(c.batch, fingerprint);
    ASSERT_EQ(bool(carried), c.lands);
    const std::string logged = read_file_bytes(log());
    // No fold has happened, so the log still names the first fingerprint and holds a record per
    // accepted write.
    const auto records = read_edit_log(logged, fingerprint).records;
    if (!carried) {
        EXPECT_EQ(carried.error().code, ErrorCode::Stale);
        EXPECT_EQ(read()["value"], expected);
        // The refused batch must not have left a record of its own.
        EXPECT_EQ(records.size(), c.applied.size());
        return;
    }
    // Edits done again leave the document as it was; the log holds only what was not done.
    const PathEdits batch = edits_from(c.batch);
    for (const PathEdit &edit : batch)
        apply_path_edit(expected, edit);
    const Json seen = read();
    EXPECT_EQ(seen["value"], expected);
    EXPECT_EQ((*carried)["fingerprint"], seen["fingerprint"]);
    // Turns the count of batches done into a count of records, because one write may hold several.
    // The batch repeats those records at its front, so this is also where its new edits begin.
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < c.done; ++i)
        skipped += edits_from(c.applied[i]).size();
    const PathEdits fresh(batch.begin() + static_cast<std::ptrdiff_t>(skipped), batch.end());
    // The new edits go into the log as one further record. In NothingButTheWrite there are none,
    // so the log stays at one record although the batch was accepted.
    ASSERT_EQ(records.size(), c.applied.size() + (fresh.empty() ? 0 : 1));
    if (!fresh.empty()) {
        EXPECT_EQ(records_json(records.back()), records_json(fresh));
    }
    // The edits after those it carried are named, so the writer's copy becomes the document.
    Json between = Json::array();
    // Starts behind the writes the batch carried, since the writer knows those already. In
    // ATradeOfAnotherWindowAfterTheWrite two writes were applied and one was carried, so `between`
    // names just the trade.
    for (std::size_t i = c.done; i < c.applied.size(); ++i) {
        between.push_back({{"edits", records_json(edits_from(c.applied[i]))},
                           {"fingerprint", answers[i]["fingerprint"]}});
    }
    // The answer may leave `between` out when nothing came in between; the default makes that
    // equal to an empty list.
    EXPECT_EQ(carried->value("between", Json::array()), between);
    if (!between.empty()) {
        EXPECT_EQ((*carried)["over"], answers.back()["fingerprint"]);
    }
}

// A carried write counts as done when the batch repeats it whole, in order and with the same
// values. 5.0 for 5 is another value, though the numbers are equal. In PartOfTheWrite the write
// has three records and the batch repeats one, so it does not match. In ADrawingMovedAfterTheWrite
// the backtest set is recognised, but the removal of d1 meets the later move of d1 and the whole
// batch is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, EditsCarryingTheEditsBefore,
    ::testing::Values(
        CarriedCase{"TheBacktestSetWholeThenADrawing",
                    {backtest_set},
                    joined({backtest_set, put_d3}),
                    true,
                    1},
        CarriedCase{"TwoWritesThenADrawing",
                    {backtest_set, cursor_7},
                    joined({backtest_set, cursor_7, put_d3}),
                    true,
                    2},
        CarriedCase{"ATradeOfAnotherWindowAfterTheWrite",
                    {backtest_set, star_a},
                    joined({backtest_set, put_d3}),
                    true,
                    1},
        CarriedCase{"NothingButTheWrite", {backtest_set}, backtest_set, true, 1},
        CarriedCase{"AnotherValue",
                    {backtest_set},
                    joined({R"([[["backtest"],{"replayCursorTime":6}]])", put_d3}),
                    false},
        CarriedCase{"AnotherPath",
                    {backtest_set},
                    joined({R"([[["backtest","chartTools"],{"bySymbol":{}}]])", put_d3}),
                    false},
        CarriedCase{"AFloatForAnInteger",
                    {R"([[["backtest"],{"replayCursorTime":5}]])"},
                    joined({R"([[["backtest"],{"replayCursorTime":5.0}]])", put_d3}),
                    false},
        CarriedCase{"PartOfTheWrite",
                    {joined({backtest_set, week_edits})},
                    joined({backtest_set, put_d3}),
                    false},
        CarriedCase{"TheWritesInAnotherOrder",
                    {backtest_set, cursor_7},
                    joined({cursor_7, backtest_set, put_d3}),
                    false},
        CarriedCase{"ADrawingMovedAfterTheWrite",
                    {backtest_set, move_d1},
                    joined({backtest_set, drawing("EURUSD", R"("removeEntry":"d1")")}),
                    false}),
    [](const auto &info) { return info.param.name; });

// The batch that carries a write reaches the host before that write: it lands whole over the bytes
// both were made over, and the write, late, is stale.
TEST_F(EditLog, AWriteArrivingAfterTheBatchCarryingItIsStale) {
    const std::string fingerprint = store(m_before);
    const std::string batch = joined({backtest_set, put_d3});
    auto carried = edit(batch, fingerprint);
    ASSERT_TRUE(carried) << carried.error();
    // The batch that came first has set `backtest` already, so this set of the same member over
    // the older bytes conflicts. Landing it would wipe out drawing d3, which the batch placed.
    auto late = edit(backtest_set, fingerprint);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, ErrorCode::Stale);
    Json expected = m_before;
    for (const PathEdit &edit : edits_from(batch))
        apply_path_edit(expected, edit);
    EXPECT_EQ(read()["value"], expected);
    EXPECT_EQ(read()["fingerprint"], (*carried)["fingerprint"]);
}

TEST_F(EditLog, AnEditOverBytesThisHostDoesNotRememberIsStale) {
    store(m_before);
    // 64 zeros have the length of a fingerprint but name neither the stored document nor an
    // earlier state of it, so there is nothing to judge the edit against. It is refused before a
    // log is created.
    auto reply = edit(star_a, std::string(64, '0'));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::Stale);
    EXPECT_FALSE(fs::exists(log()));
}

} // namespace
} // namespace quillmark
