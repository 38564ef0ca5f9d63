// The document store: key paths, reading, compare-and-save, conflict copies, deleting, listing.
#include "storage/json_store_commands.hpp"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "bridge/reply.hpp"
#include "platform/sha256.hpp"
#include "platform/utf8.hpp"
#include "storage/document_save.hpp"
#include "storage/identifiers.hpp"
#include "storage/json_store.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Exercises the store that keeps each key as a JSON file, running its commands against a temporary
// data folder. A key is turned into a path, a read answers the document with or without the
// SHA-256 of its bytes, and a write may name what it expects to find, either as a value or as that
// fingerprint. Tests place the stored bytes themselves, run one or more commands, then check the
// answer, the bytes left on disk, and any conflict copy or temporary file. A value that does not
// match leads to a conflict copy; a fingerprint that does not match is refused without one.
const std::string conflict_start = "Another window saved this profile. Your pending changes were "
                                   "preserved in ";
const std::string conflict_end = ". Reopen the profile before retrying.";

class StoreTest : public ::testing::Test {
protected:
    fs::path data() const { return dir.path() / "data"; }
    fs::path profile_file(const std::string &id) const {
        return data() / "profiles" / (id + ".json");
    }

    // A save guarded by value. JSON null as `expected` means that nothing is expected, and the
    // null fingerprint arguments leave that kind of guard and answer out.
    CommandResult write(const std::string &key, const Json &value, const Json &expected = nullptr) {
        return call(write_json, {{"key", key},
                                 {"value", value},
                                 {"expected", expected},
                                 {"expectedFingerprint", nullptr},
                                 {"withFingerprint", nullptr}});
    }
    // A write that names the stored document by `fingerprint` and asks for the new one.
    CommandResult write_over(const std::string &key, const Json &value, const Json &fingerprint) {
        return call(write_json, {{"key", key},
                                 {"value", value},
                                 {"expected", nullptr},
                                 {"expectedFingerprint", fingerprint},
                                 {"withFingerprint", true}});
    }
    // The reply passes through as_sent, so tests compare the document as a JSON value even though
    // a read may carry the stored text itself.
    CommandResult read(const std::string &key, bool with_fingerprint = false) {
        return as_sent(call(read_json, {{"key", key}, {"withFingerprint", with_fingerprint}}));
    }

    std::vector<fs::path> conflict_copies() const {
        std::vector<fs::path> found;
        // Searches the whole temporary folder and not just profiles, so a copy written to the
        // wrong place is counted too.
        for (const auto &entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.path().filename().string().find(".conflict-") != std::string::npos)
                found.push_back(entry.path());
        }
        return found;
    }

    TempDir dir;
    // Declared after `dir`, whose path it needs when it is built.
    CommandCaller call{dir.path()};
};

struct KeyCase {
    std::string name;
    std::string key;
    std::string path; // relative to the data folder
};

void PrintTo(const KeyCase &c, std::ostream *out) { *out << c.name; }

class KeyPaths : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyPaths, MapToTheirFile) {
    // The root need not exist, as the mapping is compared purely as a path.
    auto path = json_key_path(fs::path("/app"), GetParam().key);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fs::path("/app") / GetParam().path);
}

// The "profile_" prefix picks the profiles folder and what follows it is cleaned, so "profile_a.b"
// becomes data/profiles/ab.json. Different keys can therefore share a file: "glo.bal" and "global"
// both lead to data/global.json. An id with nothing left becomes "unnamed".
INSTANTIATE_TEST_SUITE_P(
    Table, KeyPaths,
    ::testing::Values(KeyCase{"ProfileWithDot", "profile_a.b", "data/profiles/ab.json"},
                      KeyCase{"ProfilePrefixAlone", "profile_", "data/profiles/unnamed.json"},
                      KeyCase{"Empty", "", "data/unnamed.json"},
                      KeyCase{"Climbing", "../../x", "data/x.json"},
                      KeyCase{"Global", "global", "data/global.json"},
                      KeyCase{"GlobalIsCaseSensitive", "Global", "data/Global.json"},
                      KeyCase{"GlobalAfterSanitising", "glo.bal", "data/global.json"},
                      KeyCase{"ProfileClimbing", "profile_../../p1", "data/profiles/p1.json"},
                      KeyCase{"Flat", "trade_draft", "data/trade_draft.json"},
                      KeyCase{"NonAscii", "profile_p\xc3\xa9 1", "data/profiles/p1.json"}),
    [](const auto &info) { return info.param.name; });

TEST(Identifiers, KeepOnlyLettersDigitsDashAndUnderscore) {
    EXPECT_EQ(sanitize_identifier("a-b_C9"), "a-b_C9");
    // The accented letter is two bytes in UTF-8, and neither is an ASCII letter, so both are
    // dropped along with the dots, slashes, space and backslash.
    EXPECT_EQ(sanitize_identifier("../a b/\\c.d\xc3\xa9"), "abcd");
    EXPECT_EQ(sanitize_identifier(""), "unnamed");
    EXPECT_EQ(sanitize_identifier("..//"), "unnamed");
}

TEST_F(StoreTest, EveryOperationNeedsTheDataFolder) {
    // This caller holds an error where the data folder would be, and each command must pass that
    // text on unchanged.
    CommandCaller without(std::unexpected(std::string("Could not resolve app data directory")));
    // The commands are split into groups by the arguments they take: a key, a key with a value, or
    // none.
    for (CommandBody body : {read_json, delete_json}) {
        auto result = without(body, {{"key", "global"}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Could not resolve app data directory");
    }
    auto written = without(write_json, {{"key", "global"}, {"value", 1}, {"expected", nullptr}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Could not resolve app data directory");
    for (CommandBody body : {list_json_keys, get_data_dir_path}) {
        auto result = without(body);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Could not resolve app data directory");
    }
}

TEST_F(StoreTest, WritesPrettyWithMemberOrderAndNoTrailingNewline) {
    // The members are deliberately out of alphabetical order, so a store that sorted them would
    // fail both comparisons below.
    const Json value = Json::parse(R"({"z":1,"a":[true,null],"m":{"y":2.5,"b":"t"}})");
    ASSERT_TRUE(write("quillmark_ui_settings_v1", value));
    // Comparing with dump(2) fixes the format to the byte: two-space indentation and nothing after
    // the closing brace. Fingerprints are taken over these bytes, so a change of format would
    // change them.
    EXPECT_EQ(read_file_bytes(data() / "quillmark_ui_settings_v1.json"), value.dump(2));
    EXPECT_FALSE(fs::exists(data() / "quillmark_ui_settings_v1.json.tmp"));
    auto back = read("quillmark_ui_settings_v1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dump(), value.dump()); // member order survives the round trip
}

TEST_F(StoreTest, ReadingAMissingOrNullDocumentAnswersNull) {
    auto missing = read("profile_nobody");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is_null());
    // A stored literal null cannot be told from a missing document in a plain read; both answer
    // null and neither is an error.
    write_file_bytes(data() / "trade_draft.json", "null");
    auto null_document = read("trade_draft");
    ASSERT_TRUE(null_document);
    EXPECT_TRUE(null_document->is_null());
}

TEST_F(StoreTest, AFailedReadOrWriteKeepsItsKindIo) {
    // A folder where the document's file belongs: reading it fails, as does renaming over it.
    fs::create_directories(data() / "profiles" / "p1.json" / "inside");
    // Both forms of reading are tried, since each must report the failure as Io and not as a
    // damaged document.
    for (const bool fingerprinted : {false, true}) {
        auto read = call(read_json, {{"key", "profile_p1"}, {"withFingerprint", fingerprinted}});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, ErrorCode::Io) << read.error();
    }
    fs::create_directories(data() / "settings_doc.json" / "inside");
    // Calls the storing function directly, without the compare step, so the failure is that of
    // putting the file in place.
    EXPECT_EQ(store_document(dir.path(), data() / "settings_doc.json", Json::object()).error().code,
              ErrorCode::Io);
}

struct BadDocument {
    std::string name;
    std::string bytes;
    std::string error_part;
};

void PrintTo(const BadDocument &c, std::ostream *out) { *out << c.name; }

// Combines the store's fixture with a parameter; WithParamInterface adds no second testing::Test
// base.
class BadDocuments : public StoreTest, public ::testing::WithParamInterface<BadDocument> {};

TEST_P(BadDocuments, AnswerAClearErrorAndAreNeverOverwrittenByAProfileWrite) {
    write_file_bytes(profile_file("p1"), GetParam().bytes);
    auto result = read("profile_p1");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(GetParam().error_part), std::string::npos)
        << result.error();
    // The text reaches the page inside a JSON reply, so it must be valid UTF-8 itself; a stored
    // document that does not read is damaged.
    EXPECT_TRUE(is_valid_utf8(result.error().message)) << result.error();
    // The whole envelope is compared, so the code "damaged" and the order of the members are part
    // of what the page can rely on.
    EXPECT_EQ(reply_envelope(result),
              Json({{"ok", false}, {"error", result.error().message}, {"code", "damaged"}}).dump());

    // Nothing is expected here, yet a profile write still reads the stored document first. Failing
    // on a damaged one is what keeps its bytes from being replaced before someone has set it
    // aside.
    auto written = write("profile_p1", Json{{"a", 1}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), result.error());
    EXPECT_EQ(read_file_bytes(profile_file("p1")), GetParam().bytes);
}

// Offsets count bytes from zero. In {"a": "\xff"} the text's opening quote is byte 6, so the bad
// byte is at 7; in the "caf" case the accented letter takes bytes 10 and 11 and the space 12, so
// the cut-off sequence starts at 13. The two cases with a NUL give their length, 4 and 12, because
// a string built from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, BadDocuments,
    ::testing::Values(BadDocument{"Torn", R"({"a": [1, 2)", "unexpected end of input"},
                      BadDocument{"LoneSurrogate", R"({"a": "\ud800"})", "surrogate"},
                      BadDocument{"Overflow", R"({"a": 1e400})", "number overflow"},
                      BadDocument{"TooDeep", std::string(600, '[') + std::string(600, ']'),
                                  "nested too deeply"},
                      BadDocument{"InvalidUtf8", "{\"a\": \"\xff\"}",
                                  "ill-formed UTF-8 byte; invalid UTF-8 byte 0xFF at offset 7"},
                      BadDocument{"InvalidUtf8AfterText", "{\"a\": \"caf\xc3\xa9 \xe2\x82\"}",
                                  "invalid UTF-8 byte 0xE2 at offset 13"},
                      BadDocument{"InvalidUtf8OutsideAString", "{\"a\": \xc0\xaf}",
                                  "invalid literal; invalid UTF-8 byte 0xC0 at offset 6"},
                      BadDocument{"UnexpectedCharacter", "{\"a\": \xc3\xa9}",
                                  "invalid literal; unexpected character '\xc3\xa9' at offset 6"},
                      BadDocument{"LoneLowSurrogate", R"({"a": "x\udc00"})", "surrogate U+DC00"},
                      BadDocument{"NumberThenNul", std::string("123\0", 4),
                                  "unexpected NUL byte (0x00) at offset 3"},
                      BadDocument{"NulByteAndWhatFollows", std::string("{\"v\":1}\0\"],x", 12),
                                  "unexpected NUL byte (0x00) at offset 7"}),
    [](const auto &info) { return info.param.name; });

struct StoredText {
    std::string name;
    std::string bytes;
    bool sent_as_stored; // false: the text went through the tree
};

void PrintTo(const StoredText &c, std::ostream *out) { *out << c.name; }

class StoredTexts : public StoreTest, public ::testing::WithParamInterface<StoredText> {};

// What the parser accepts travels as stored, inside the reply's text; the page parses the same
// value either way, with or without its fingerprint.
TEST_P(StoredTexts, ReachThePageAsTheSameValue) {
    const StoredText &c = GetParam();
    write_file_bytes(profile_file("p1"), c.bytes);
    // Parsed on its own from the same bytes, as the value that both forms of the reply must amount
    // to.
    const Json value = Json::parse(c.bytes);
    for (bool fingerprinted : {false, true}) {
        auto reply = call(read_json, {{"key", "profile_p1"}, {"withFingerprint", fingerprinted}});
        ASSERT_TRUE(reply) << reply.error();
        const std::string text = reply_envelope(std::move(reply));
        const Json sent = Json::parse(text);
        EXPECT_EQ(sent["ok"], true);
        // A fingerprinted reply nests the document one level deeper, beside its fingerprint.
        EXPECT_EQ(fingerprinted ? sent["value"]["value"] : sent["value"], value) << text;
        if (fingerprinted) {
            // The hash covers the bytes on disk, even where the reply carries a rewritten text,
            // because a later write is compared with the file.
            EXPECT_EQ(sent["value"]["fingerprint"], sha256_hex(c.bytes));
        }
        // Looks for the stored bytes as one unbroken run in the reply, and the reverse case must
        // hold too: a text marked as rewritten may not appear as stored.
        EXPECT_EQ(text.find(c.bytes) != std::string::npos, c.sent_as_stored) << text;
    }
}

// Passing the text through keeps spellings that a parsed tree would lose, such as 1.50 or
// 18446744073709551616, which is 2^64 and no longer fits an unsigned 64-bit integer. A byte order
// mark is accepted at the start of a document but is not valid in the middle of a reply, so that
// one is written anew.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredTexts,
    ::testing::Values(
        StoredText{"Pretty", "{\n  \"v\": 1,\n  \"t\": [\n    true\n  ]\n}", true},
        StoredText{
            "NumbersAndEscapesAsWritten",
            R"({"a":1.50,"b":1e2,"c":-0,"d":"caf\u00e9 \ud83d\ude00","e":18446744073709551616})",
            true},
        StoredText{"ScalarWithSpaceAround", " \"text\"\n", true}, StoredText{"Null", "null", true},
        StoredText{"ByteOrderMark", "\xEF\xBB\xBF{\"v\":1}", false}),
    [](const auto &info) { return info.param.name; });

TEST_F(StoreTest, ReadingAFolderAnswersTheSystemText) {
    // The folder sits exactly where the profile's file belongs, so it exists and can be found but
    // cannot be read as a document.
    fs::create_directories(profile_file("p1"));
    auto result = read("profile_p1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Is a directory");
}

// Unchanged is a success that leaves the file's bytes alone, because the stored profile already
// equals the value by the profile rules.
enum class Outcome { Written, Conflict, Unchanged };

struct SaveCase {
    std::string name;
    std::string key;
    std::string stored; // empty: no file
    // The text null means that the writer expects nothing in particular, not that it expects the
    // file to be missing.
    std::string expected;
    std::string value;
    Outcome outcome;
};

void PrintTo(const SaveCase &c, std::ostream *out) { *out << c.name; }

class CompareAndSave : public StoreTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(CompareAndSave, DecidesLikeTheTable) {
    const SaveCase &c = GetParam();
    const fs::path file = *json_key_path(dir.path(), c.key);
    // The stored text is brought into the store's own format first, so the bytes can be compared
    // exactly afterwards.
    const std::string before = c.stored.empty() ? "" : Json::parse(c.stored).dump(2);
    if (!c.stored.empty())
        write_file_bytes(file, before);
    const Json value = Json::parse(c.value);

    // The outcome depends on three documents: what is stored, what the writer believed was stored,
    // and what it wants to save.
    auto result = write(c.key, value, Json::parse(c.expected));

    switch (c.outcome) {
    case Outcome::Written:
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_file_bytes(file), value.dump(2));
        EXPECT_TRUE(conflict_copies().empty());
        break;
    case Outcome::Unchanged:
        ASSERT_TRUE(result) << result.error();
        // The file must keep its old bytes even where the value is written differently, such as
        // 2.0 against a stored 2.
        EXPECT_EQ(read_file_bytes(file), before);
        EXPECT_TRUE(conflict_copies().empty());
        break;
    case Outcome::Conflict:
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.starts_with(conflict_start)) << result.error();
        EXPECT_EQ(result.error().code, ErrorCode::Conflict);
        // A refused save leaves the stored document as it was; the writer's value goes to exactly
        // one copy beside it.
        EXPECT_EQ(read_file_bytes(file), before);
        EXPECT_EQ(conflict_copies().size(), 1u);
        break;
    }
    EXPECT_FALSE(fs::exists(document_temp_path(file))); // whatever the outcome
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareAndSave,
    ::testing::Values(
        SaveCase{"FlatExpectedMatches", "trade_draft", R"({"a":5})", R"({"a":5})", R"({"a":6})",
                 Outcome::Written},
        SaveCase{"FlatIntegerAgainstFloatConflicts", "trade_draft", R"({"a":5})", R"({"a":5.0})",
                 R"({"a":6})", Outcome::Conflict},
        SaveCase{"ProfileIntegerAgainstFloatMatches", "profile_p1", R"({"a":5})", R"({"a":5.0})",
                 R"({"a":6})", Outcome::Written},
        SaveCase{"FlatReorderedMembersMatch", "trade_draft", R"({"a":1,"b":{"c":2,"d":3}})",
                 R"({"b":{"d":3,"c":2},"a":1})", R"({"a":2})", Outcome::Written},
        SaveCase{"ProfileReorderedMembersMatch", "profile_p1", R"({"a":1,"b":2})",
                 R"({"b":2,"a":1})", R"({"a":2,"b":2})", Outcome::Written},
        SaveCase{"ArrayOrderCounts", "trade_draft", R"({"a":[1,2]})", R"({"a":[2,1]})",
                 R"({"a":[3]})", Outcome::Conflict},
        SaveCase{"ProfileIntegrityTimeIgnored", "profile_p1",
                 R"({"backtest":{"integrity":{"ok":true,"lastCheckedAt":1}},"n":1})",
                 R"({"backtest":{"integrity":{"ok":true,"lastCheckedAt":2}},"n":1})",
                 R"({"backtest":{"integrity":{"ok":true,"lastCheckedAt":3}},"n":2})",
                 Outcome::Written},
        SaveCase{"FlatIntegrityTimeCounts", "trade_draft",
                 R"({"backtest":{"integrity":{"lastCheckedAt":1}}})",
                 R"({"backtest":{"integrity":{"lastCheckedAt":2}}})", R"({"n":2})",
                 Outcome::Conflict},
        SaveCase{"ProfileOtherIntegrityMemberCounts", "profile_p1",
                 R"({"backtest":{"integrity":{"ok":true}}})",
                 R"({"backtest":{"integrity":{"ok":false}}})", R"({"n":2})", Outcome::Conflict},
        SaveCase{"ProfileNestedIntegrityTimeCounts", "profile_p1",
                 R"({"x":{"backtest":{"integrity":{"lastCheckedAt":1}}}})",
                 R"({"x":{"backtest":{"integrity":{"lastCheckedAt":2}}}})", R"({"n":2})",
                 Outcome::Conflict},
        SaveCase{"ProfileStoredAlreadyHoldsValue", "profile_p1", R"({"v":2})", R"({"v":1})",
                 R"({"v":2.0})", Outcome::Unchanged},
        SaveCase{"ProfileUnchangedButForIntegrityTime", "profile_p1",
                 R"({"v":1,"backtest":{"integrity":{"lastCheckedAt":1}}})",
                 R"({"v":1,"backtest":{"integrity":{"lastCheckedAt":1}}})",
                 R"({"v":1,"backtest":{"integrity":{"lastCheckedAt":9}}})", Outcome::Unchanged},
        SaveCase{"ProfileNonObjectValueNeedsExactMatch", "profile_p1", R"({"a":5})", R"({"a":5.0})",
                 R"([1])", Outcome::Conflict},
        SaveCase{"ExpectedButMissing", "profile_p1", "", R"({"a":1})", R"({"a":2})",
                 Outcome::Conflict},
        SaveCase{"FlatExpectedButMissing", "trade_draft", "", R"({"a":1})", R"({"a":2})",
                 Outcome::Conflict},
        SaveCase{"NothingExpectedOnAFlatKeyWrites", "trade_draft", R"({"a":1})", "null",
                 R"({"a":1})", Outcome::Written},
        SaveCase{"NothingExpectedOnAnUnchangedProfileSkips", "profile_p1", R"({"a":1})", "null",
                 R"({"a":1.0})", Outcome::Unchanged},
        SaveCase{"NegativeAndUnsignedIntegersDiffer", "trade_draft", R"({"a":-1})",
                 R"({"a":18446744073709551615})", R"({"a":0})", Outcome::Conflict},
        SaveCase{"ScalarDocuments", "global", R"("text")", R"("text")", R"(42)", Outcome::Written}),
    [](const auto &info) { return info.param.name; });

TEST_F(StoreTest, AFingerprintedReadAnswersTheDocumentAndTheSha256OfItsBytes) {
    const std::string bytes = "{\n  \"v\": 1\n}";
    write_file_bytes(profile_file("p1"), bytes);
    auto read_back = read("profile_p1", true);
    ASSERT_TRUE(read_back) << read_back.error();
    // The fingerprint is that of the file's own bytes, spaces and line breaks included, not that
    // of the value in some other format.
    EXPECT_EQ(*read_back, (Json{{"value", {{"v", 1}}}, {"fingerprint", sha256_hex(bytes)}}));
    auto missing = read("profile_p2", true);
    ASSERT_TRUE(missing) << missing.error();
    // With no file there are no bytes to hash, so the fingerprint is null and not the hash of an
    // empty text.
    EXPECT_EQ(*missing, (Json{{"value", nullptr}, {"fingerprint", nullptr}}));
}

struct FingerprintCase {
    std::string name;
    std::string key;
    std::string stored;         // empty: no file
    // Kept apart from `stored` so that a case can model a writer whose last read is out of date.
    std::string fingerprint_of; // the bytes the writer saw
    std::string value;
    Outcome outcome; // Conflict here means: refused as stale
};

void PrintTo(const FingerprintCase &c, std::ostream *out) { *out << c.name; }

class FingerprintSave : public StoreTest, public ::testing::WithParamInterface<FingerprintCase> {};

TEST_P(FingerprintSave, WritesOnlyOverTheDocumentItNames) {
    const FingerprintCase &c = GetParam();
    const fs::path file = *json_key_path(dir.path(), c.key);
    const std::string before = c.stored.empty() ? "" : Json::parse(c.stored).dump(2);
    if (!c.stored.empty())
        write_file_bytes(file, before);
    const Json value = Json::parse(c.value);

    // Builds the fingerprint as the writer would have received it, by hashing the document it saw
    // in the store's own format.
    auto result = write_over(c.key, value, sha256_hex(Json::parse(c.fingerprint_of).dump(2)));

    switch (c.outcome) {
    case Outcome::Written:
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_file_bytes(file), value.dump(2));
        // The answer names the new bytes, so the next write can follow without another read.
        EXPECT_EQ(*result,
                  (Json{{"fingerprint", sha256_hex(value.dump(2))}, {"holdsValue", true}}));
        break;
    case Outcome::Unchanged:
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_file_bytes(file), before);
        // Nothing was written, so the fingerprint is still that of the stored bytes.
        EXPECT_EQ(*result, (Json{{"fingerprint", sha256_hex(before)}, {"holdsValue", true}}));
        break;
    case Outcome::Conflict:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), stale_document_text);
        // A document deleted since the read must not come back through a stale write.
        if (c.stored.empty())
            EXPECT_FALSE(fs::exists(file));
        else
            EXPECT_EQ(read_file_bytes(file), before);
        break;
    }
    EXPECT_TRUE(conflict_copies().empty()); // a stale writer reads and merges; it never clashed
    EXPECT_FALSE(fs::exists(document_temp_path(file)));
}

// Here the bytes decide, not the meaning. {"a":1,"b":2} and {"b":2,"a":1} would match as expected
// values but have different hashes, so the write is stale. The same goes for a profile in which
// just the integrity time has moved, which the comparison by value would let pass.
INSTANTIATE_TEST_SUITE_P(
    Table, FingerprintSave,
    ::testing::Values(FingerprintCase{"ProfileOverTheNamedDocument", "profile_p1", R"({"v":1})",
                                      R"({"v":1})", R"({"v":2})", Outcome::Written},
                      FingerprintCase{"FlatOverTheNamedDocument", "trade_draft", R"({"v":1})",
                                      R"({"v":1})", R"({"v":2})", Outcome::Written},
                      FingerprintCase{"ProfileChangedSince", "profile_p1", R"({"v":3})",
                                      R"({"v":1})", R"({"v":2})", Outcome::Conflict},
                      FingerprintCase{"OnlyTheIntegrityTimeChangedSince", "profile_p1",
                                      R"({"backtest":{"integrity":{"lastCheckedAt":2}}})",
                                      R"({"backtest":{"integrity":{"lastCheckedAt":1}}})",
                                      R"({"n":2})", Outcome::Conflict},
                      FingerprintCase{"SameDocumentOtherBytes", "profile_p1", R"({"a":1,"b":2})",
                                      R"({"b":2,"a":1})", R"({"n":2})", Outcome::Conflict},
                      FingerprintCase{"DeletedSince", "profile_p1", "", R"({"v":1})", R"({"v":2})",
                                      Outcome::Conflict},
                      FingerprintCase{"ProfileAlreadyHoldsTheValue", "profile_p1", R"({"v":2})",
                                      R"({"v":2})", R"({"v":2})", Outcome::Unchanged}),
    [](const auto &info) { return info.param.name; });

TEST_F(StoreTest, AFingerprintedWriteThenAnotherOverItsAnswer) {
    write_file_bytes(profile_file("p1"), Json{{"v", 1}}.dump(2));
    auto first = read("profile_p1", true);
    ASSERT_TRUE(first) << first.error();
    // Each write uses the fingerprint from the answer before it, first from a read and then from a
    // write, so both kinds of answer must be usable in the same way.
    auto second = write_over("profile_p1", Json{{"v", 2}}, (*first)["fingerprint"]);
    ASSERT_TRUE(second) << second.error();
    auto third = write_over("profile_p1", Json{{"v", 3}}, (*second)["fingerprint"]);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(read_file_bytes(profile_file("p1")), Json({{"v", 3}}).dump(2));
    // The second answer's fingerprint was good until the third write replaced those bytes; using
    // it once more must fail.
    auto stale = write_over("profile_p1", Json{{"v", 4}}, (*second)["fingerprint"]);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), stale_document_text);
}

TEST_F(StoreTest, AnExpectedWriteAsksForTheFingerprintOfWhatStays) {
    const Json stored = {{"v", 1}, {"backtest", {{"integrity", {{"lastCheckedAt", 1}}}}}};
    write_file_bytes(profile_file("p1"), stored.dump(2));
    Json value = stored;
    // Only the integrity time differs, which is not reason enough to write a profile.
    value["backtest"]["integrity"]["lastCheckedAt"] = 2;
    auto unchanged = call(write_json, {{"key", "profile_p1"},
                                       {"value", value},
                                       {"expected", stored},
                                       {"expectedFingerprint", nullptr},
                                       {"withFingerprint", true}});
    ASSERT_TRUE(unchanged) << unchanged.error();
    // holdsValue is false because the file still says 1 where the value says 2. The fingerprint
    // describes what stays on disk, so the caller can tell that its own value is not exactly what
    // is stored.
    EXPECT_EQ(*unchanged,
              (Json{{"fingerprint", sha256_hex(stored.dump(2))}, {"holdsValue", false}}));
    // Naming the stored document in both ways at once is refused, even though both the value and
    // the fingerprint are right.
    auto both = call(write_json, {{"key", "profile_p1"},
                                  {"value", value},
                                  {"expected", stored},
                                  {"expectedFingerprint", sha256_hex(stored.dump(2))},
                                  {"withFingerprint", nullptr}});
    ASSERT_FALSE(both);
    EXPECT_EQ(read_file_bytes(profile_file("p1")), stored.dump(2));
}

TEST_F(StoreTest, FlatWriteWithNothingExpectedNeverReadsTheOldFile) {
    // The torn text would make a profile write fail. A flat key with nothing expected has nothing
    // to compare, so the damaged file is simply replaced.
    write_file_bytes(data() / "trade_draft.json", "{torn");
    ASSERT_TRUE(write("trade_draft", Json{{"a", 1}}));
    EXPECT_EQ(read_file_bytes(data() / "trade_draft.json"), Json({{"a", 1}}).dump(2));
}

TEST_F(StoreTest, AConflictWritesOneCopyHoldingTheValueAndNamesItInFull) {
    const std::string stored = Json{{"v", 1}}.dump(2);
    write_file_bytes(profile_file("p1"), stored);
    const Json value = {{"v", 3}, {"note", "mine"}};

    // The writer expected 2 and the file holds 1, and the value 3 matches neither, so there is no
    // way around the conflict.
    auto result = write("profile_p1", value, Json{{"v", 2}});

    ASSERT_FALSE(result);
    const auto copies = conflict_copies();
    ASSERT_EQ(copies.size(), 1u);
    // The message holds the full path between its two fixed parts, so the user can find the copy
    // from the text alone.
    EXPECT_EQ(result.error(), conflict_start + copies[0].string() + conflict_end);
    // The pattern fixes the name to the document's stem, ".conflict-", 19 digits and ".json". The
    // dot in the stem also keeps such copies out of the list of profiles.
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(),
                                 std::regex(R"(p1\.conflict-[0-9]{19}\.json)")));
    EXPECT_EQ(copies[0].parent_path(), data() / "profiles");
    EXPECT_EQ(read_file_bytes(copies[0]), value.dump(2));
    EXPECT_EQ(read_file_bytes(profile_file("p1")), stored);
}

// Larger than the save's 2 MiB blocks and its 64 KiB pieces, with escapes and multi-byte text.
Json large_profile(int revision) {
    // The revision changes the "pnl" of each trade and not just the first member, so a piece left
    // over from another revision would show up anywhere in the text.
    Json trades = Json::array();
    for (int i = 0; i < 32'000; ++i)
        trades.push_back({{"id", "t" + std::to_string(i)},
                          {"pnl", i * 0.37 - revision},
                          {"notes", "Grüße \"retest\" " + std::to_string(i) + "\n€"}});
    return {{"revision", revision}, {"trades", std::move(trades)}};
}

TEST_F(StoreTest, LargeProfilesSaveWholeAndConflictCopiesHoldEveryByte) {
    const Json first = large_profile(1);
    const Json second = large_profile(2);
    // Guards the test's own premise: 3 << 20 is 3 MiB, more than one 2 MiB block, so a smaller
    // fixture would no longer cross a block's edge.
    ASSERT_GT(first.dump(2).size(), std::size_t{3} << 20);
    ASSERT_TRUE(write("profile_p1", first));
    // Replacing the first revision while naming it as expected takes the compare step through a
    // document of the same size.
    ASSERT_TRUE(write("profile_p1", second, first));
    EXPECT_EQ(read_file_bytes(profile_file("p1")), second.dump(2));

    const Json third = large_profile(3);
    auto refused = write("profile_p1", third, first); // stale: the page never saw `second`
    ASSERT_FALSE(refused);
    const auto copies = conflict_copies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy is written from the refused value, so it has to be as complete as an ordinary save
    // of that size.
    EXPECT_EQ(read_file_bytes(copies[0]), third.dump(2));
    EXPECT_EQ(read_file_bytes(profile_file("p1")), second.dump(2));
    EXPECT_FALSE(fs::exists(document_temp_path(profile_file("p1"))));
}

TEST_F(StoreTest, AValueThatIsNotValidUtf8AnswersTheEncoderTextAndKeepsTheOldDocument) {
    const Json stored = large_profile(1);
    write_file_bytes(profile_file("p1"), stored.dump(2));
    Json value = large_profile(2);
    // 0xC3 starts a two-byte sequence that the text's end cuts short. It sits in trade 31,000 of
    // 32,000, so well over 2 MiB of good text comes before it and the failure strikes late in the
    // document.
    value["trades"][31'000]["notes"] = "broken \xc3";

    // The expectation matches what is stored, so the error comes from encoding the value and not
    // from a conflict.
    auto result = write("profile_p1", value, stored);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "incomplete UTF-8 string; last byte: 0xC3");
    EXPECT_EQ(read_file_bytes(profile_file("p1")), stored.dump(2));
    EXPECT_FALSE(fs::exists(document_temp_path(profile_file("p1"))));
    // The value cannot be encoded, so no conflict copy may appear either, not even a partial one.
    EXPECT_TRUE(conflict_copies().empty());
}

TEST_F(StoreTest, AnUnchangedProfileKeepsItsModificationTime) {
    const Json stored = {{"v", 1}, {"backtest", {{"integrity", {{"lastCheckedAt", 1}}}}}};
    write_file_bytes(profile_file("p1"), stored.dump(2));
    // A day-old time tells a skipped write from one that put identical bytes in place.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(profile_file("p1"), old_time);

    Json value = stored;
    value["backtest"]["integrity"]["lastCheckedAt"] = 2;
    // Skipping must work with a matching expectation and, in the next line, with none at all.
    ASSERT_TRUE(write("profile_p1", value, stored));
    ASSERT_TRUE(write("profile_p1", value));

    EXPECT_EQ(fs::last_write_time(profile_file("p1")), old_time);
    EXPECT_EQ(read_file_bytes(profile_file("p1")), stored.dump(2));
}

// Failed writes are covered call by call in save_faults_test.cpp.
TEST_F(StoreTest, AnythingUnderTheSharedTemporaryNameIsAnotherWritersAndLeftAlone) {
    write_file_bytes(profile_file("p1"), Json{{"v", 1}}.dump(2));
    // A folder under this name would make a save fail if it tried to open its temporary file
    // there.
    fs::create_directories(data() / "profiles" / "p1.json.tmp");
    // Bytes that a save using this name would overwrite or rename away, so finding them again
    // proves that it works under another name.
    write_file_bytes(data() / "global.json.tmp", "another host's bytes");

    ASSERT_TRUE(write("profile_p1", Json{{"v", 2}}, Json{{"v", 1}}));
    ASSERT_TRUE(write("global", Json{{"g", 1}}));

    EXPECT_EQ(read_file_bytes(profile_file("p1")), (Json{{"v", 2}}.dump(2)));
    EXPECT_EQ(read_file_bytes(data() / "global.json"), (Json{{"g", 1}}.dump(2)));
    EXPECT_TRUE(fs::is_directory(data() / "profiles" / "p1.json.tmp"));
    EXPECT_EQ(read_file_bytes(data() / "global.json.tmp"), "another host's bytes");
}

TEST_F(StoreTest, AFolderThatCannotBeCreatedAnswersTheSystemText) {
    // A plain file named "data" blocks the folder the store needs, so the save fails before there
    // is a place for a document.
    write_file_bytes(dir.path() / "data", "a file where the folder belongs");
    auto result = write("trade_draft", Json{{"a", 1}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory");
}

TEST_F(StoreTest, DeletingRemovesTheDocumentAndAcceptsAMissingOne) {
    ASSERT_TRUE(write("trade_draft", Json{{"a", 1}}));
    ASSERT_TRUE(call(delete_json, {{"key", "trade_draft"}}));
    EXPECT_FALSE(fs::exists(data() / "trade_draft.json"));
    // Deleting twice is a success with a null answer, so a caller need not check first whether the
    // document exists.
    auto again = call(delete_json, {{"key", "trade_draft"}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is_null());
}

TEST_F(StoreTest, DeletingNeverRemovesAFolder) {
    // The folder is left empty on purpose: std::filesystem::remove deletes an empty folder without
    // complaint, so one with content would not show the difference.
    fs::create_directories(data() / "trade_draft.json");
    auto result = call(delete_json, {{"key", "trade_draft"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(data() / "trade_draft.json"));
}

TEST_F(StoreTest, ListingNamesOnlyTheProfileDocuments) {
    // Only the first two are names that a key can lead to. The others have a further dot in the
    // stem, no stem at all, a character that cleaning drops, or another ending.
    for (const char *name : {"p1.json", "p-2_b.json", "p1.conflict-17.json", "p1.damaged-18.json",
                             "p1.json.tmp", "p1.json.4711-1.tmp", ".json", "p 3.json", "notes.md"})
        write_file_bytes(data() / "profiles" / name, "{}");
    // Right name but not a file: neither this folder nor the link below may be listed, although
    // the link leads to a real profile.
    fs::create_directories(data() / "profiles" / "folder.json");
    fs::create_symlink(data() / "profiles" / "p1.json", data() / "profiles" / "link.json");
    // A document outside the profiles folder, which the listing must leave out.
    write_file_bytes(data() / "global.json", "{}");
    auto keys = call(list_json_keys);
    ASSERT_TRUE(keys);
    std::vector<std::string> listed = keys->get<std::vector<std::string>>();
    // Folder entries come in no fixed order, so they are sorted before comparing.
    std::ranges::sort(listed);
    // The names come back with the "profile_" prefix, in the form the other commands take as a
    // key.
    EXPECT_EQ(listed, (std::vector<std::string>{"profile_p-2_b", "profile_p1"}));
}

TEST_F(StoreTest, ListingWithoutTheProfilesFolderIsEmpty) {
    auto keys = call(list_json_keys);
    ASSERT_TRUE(keys);
    // A new data folder has no profiles folder yet; that counts as no profiles and not as a
    // failure.
    EXPECT_EQ(*keys, Json::array());
}

TEST_F(StoreTest, SettingADamagedDocumentAsideKeepsItsBytesBesideAFreshStart) {
    // Both cut off and not valid UTF-8, so the bytes can survive only if they are moved or copied
    // without being parsed.
    const std::string damaged = "{\"trades\": [\xff";
    write_file_bytes(profile_file("p1"), damaged);
    auto kept = call(set_aside_json, {{"key", "profile_p1"}});
    ASSERT_TRUE(kept) << kept.error();
    // The answer is the full path of the kept file, so it can be opened directly.
    const fs::path kept_path = kept->get<std::string>();
    EXPECT_EQ(kept_path.parent_path(), data() / "profiles");
    EXPECT_TRUE(
        std::regex_match(kept_path.filename().string(), std::regex(R"(p1\.damaged-\d+\.json)")));
    EXPECT_EQ(read_file_bytes(kept_path), damaged);
    // The original name must be free afterwards; otherwise the next read or write of this profile
    // would meet the damaged bytes again.
    EXPECT_FALSE(fs::exists(profile_file("p1")));

    auto read_again = read("profile_p1");
    ASSERT_TRUE(read_again);
    EXPECT_TRUE(read_again->is_null());
    // This write succeeds now, whereas a profile write over damaged bytes is refused.
    ASSERT_TRUE(write("profile_p1", Json{{"trades", Json::array()}}));
    // Checked again after the new save, which must not touch the file that was set aside.
    EXPECT_EQ(read_file_bytes(kept_path), damaged);

    // With no document under the key there is nothing to keep, and the answer is null instead of a
    // path.
    auto nothing = call(set_aside_json, {{"key", "profile_missing"}});
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->is_null());
}

TEST_F(StoreTest, TheDataFolderIsAnsweredAsText) {
    auto path = call(get_data_dir_path);
    ASSERT_TRUE(path);
    // This is the root folder itself, not the "data" folder beneath it in which the documents are
    // kept.
    EXPECT_EQ(*path, dir.path().string());
}

TEST(StoreWriteLock, StaysBrokenAfterAHolderFailedInside) {
    PoisonableLock lock;
    {
        // The inner scope ends the guard in the ordinary way, so the next acquire shows that a
        // normal release does not break the lock.
        auto guard = lock.acquire();
        ASSERT_TRUE(guard);
    }
    ASSERT_TRUE(lock.acquire()); // released normally: still usable
    try {
        auto guard = lock.acquire();
        // The exception destroys the guard while the stack unwinds, and that is what the lock
        // takes as a failure of its holder.
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error &) {
    }
    // Acquiring afterwards answers an error instead of a guard, so later writers learn that a
    // holder failed midway and do not carry on as if nothing had happened.
    auto after = lock.acquire();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

} // namespace
} // namespace quillmark
