// minisign keys and signatures made by Debian's minisign, checked by our reader.
#include "app_updates/minisign.hpp"
#include "app_updates/package_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/base64.hpp"
#include "support/minisign_tool.hpp"

namespace quillmark {
namespace {

using testing_support::MinisignKey;
using testing_support::TempDir;

// Whether `bytes`, written to a file, carry `signature_file` by `key_file`.
std::expected<void, Error> verify_bytes(const std::string &bytes, const std::string &signature_file,
                                        const std::string &key_file) {
    TempDir folder;
    testing_support::write_file_bytes(folder.path() / "package", bytes);
    FileDescriptor file(::open((folder.path() / "package").c_str(), O_RDONLY | O_CLOEXEC));
    auto key = parse_minisign_public_key(key_file);
    auto signature = parse_minisign_signature(signature_file);
    // When neither file parses, the key's error is the one returned.
    if (!key || !signature)
        return std::unexpected(!key ? key.error() : signature.error());
    return verify_minisign_file(file, *signature, *key);
}

// One key signs the same bytes in both forms. The reader has to tell from the signature itself
// which form it was given, since nothing else passes that on.
TEST(Minisign, AcceptsBothFormsOfAGoodSignature) {
    MinisignKey key;
    const std::string package(300'000, 'q');
    for (bool legacy : {false, true}) {
        const std::string signature = key.sign(package, "version:1.0.65", legacy);
        auto parsed = parse_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        // The legacy form signs the file's bytes directly, the newer one signs a hash of them.
        // Confusing the two would make a good signature fail.
        EXPECT_EQ(parsed->form, legacy ? SignedForm::Plain : SignedForm::Prehashed);
        EXPECT_EQ(parsed->trusted_comment, "version:1.0.65");
        auto verified = verify_bytes(package, signature, key.public_file());
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST(Minisign, RefusesAChangedFileAnotherKeyAndAChangedComment) {
    MinisignKey key;
    MinisignKey other;
    std::string package(100'000, 'q');
    const std::string signature = key.sign(package, "version:1.0.65");

    // A single differing byte, with the length unchanged, has to be enough for a refusal.
    std::string changed = package;
    changed[5000] = 'r';
    EXPECT_EQ(verify_bytes(changed, signature, key.public_file()).error(),
              "the package's signature does not match it");
    // The other key's signature is valid for these very bytes, so the refusal can come from the
    // key alone.
    EXPECT_EQ(
        verify_bytes(package, other.sign(package, "version:1.0.65"), key.public_file()).error(),
        "the package was signed by another key");

    std::string forged = signature;
    // Both texts are 14 characters long, so nothing else in the file moves. The package's own
    // signature still holds. What fails is minisign's second signature, which also covers the
    // trusted comment.
    forged.replace(forged.find("version:1.0.65"), 14, "version:9.9.99");
    EXPECT_EQ(verify_bytes(package, forged, key.public_file()).error(),
              "the signature's trusted comment does not match it");
}

TEST(Minisign, RefusesOtherAlgorithmsAndMalformedFiles) {
    MinisignKey key;
    const std::string signature = key.sign("abc", "version:1.0.65");
    // `line` is where the second line starts and `end` is its newline, so `end - line` is the
    // length of the base64 signature without the line break.
    const std::size_t line = signature.find('\n') + 1;
    const std::size_t end = signature.find('\n', line);
    std::string raw = *base64_decode(signature.substr(line, end - line));
    // A minisign signature starts with a two-byte algorithm mark. Changing its first byte gives a
    // mark that fits neither form, while the length and the base64 stay valid.
    raw[0] = 'X';
    std::string other_algorithm = signature;
    other_algorithm.replace(line, end - line, base64_encode(raw));
    EXPECT_EQ(parse_minisign_signature(other_algorithm).error(),
              "the signature's algorithm is not Ed25519");
    // Cutting at `end` leaves two lines, without the trusted comment and the signature over it.
    EXPECT_FALSE(parse_minisign_signature(signature.substr(0, end)));
    // An extra line in front shifts the others down by one, so the signature is no longer on the
    // second line.
    EXPECT_FALSE(parse_minisign_signature("trusted comment: a\n" + signature));
    EXPECT_FALSE(parse_minisign_public_key("RWQ"));
    // Dropping the first line leaves the key without its comment, which is accepted as well.
    auto bare =
        parse_minisign_public_key(key.public_file().substr(key.public_file().find('\n') + 1));
    EXPECT_TRUE(bare) << bare.error();
}

// Two rules are checked: the signed version must equal the offered one, and it must be newer than
// the running one. A release signed for 1.0.65 but offered as 1.0.66 breaks the first, although
// both are newer than 1.0.64. An equal version counts as not newer.
TEST(Minisign, TheReleaseMustBeSignedForItsOwnNewerVersion) {
    MinisignKey key;
    auto public_key = *parse_minisign_public_key(key.public_file());
    // A fixed running version keeps the cases independent of the version this build carries.
    const auto running = *parse_release_version("1.0.64");
    struct Case {
        std::string comment;
        std::string offered;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {"timestamp:1\tfile:q\tversion:1.0.65", "1.0.65", ""},
        {"version:1.0.65", "1.0.66", "the signature is for version 1.0.65, not 1.0.66"},
        {"version:1.0.63", "1.0.63", "the signed version 1.0.63 is not newer than the running one"},
        {"version:1.0.64", "1.0.64", "the signed version 1.0.64 is not newer than the running one"},
        {"timestamp:1", "1.0.65", "the signature names no version"},
    };
    for (const Case &item : cases) {
        UpdateRelease release;
        release.version = item.offered;
        // The check below receives the release, the key and the running version but no package, so
        // the bytes signed here play no part in it.
        release.signature = key.sign("package", item.comment);
        auto checked = check_release_signature(release, public_key, running);
        if (item.error.empty())
            EXPECT_TRUE(checked) << checked.error();
        else
            EXPECT_EQ(checked.error(), item.error) << item.comment;
    }
}

// The threshold is 65,536 bytes and each piece is 1,000, so a report goes out at the 66th piece
// with 66,000 bytes. Fifteen of those make 990,000, and the flush reports the remaining 10,000.
// The one-hour interval keeps elapsed time from causing a report.
TEST(ProgressCoalescer, ReportsPiecesThatAddUpToEverything) {
    std::uint64_t reported = 0;
    int reports = 0;
    ProgressCoalescer progress(
        [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
            reported += bytes;
            ++reports;
            EXPECT_EQ(total, std::optional<std::uint64_t>(1'000'000));
        },
        64 * 1024, std::chrono::hours(1));
    for (int i = 0; i < 1000; ++i)
        progress.add(1000, 1'000'000);
    // Without the flush the last 10,000 bytes would stay unreported and the sum would end at
    // 990,000.
    progress.flush();
    EXPECT_EQ(reported, 1'000'000u);
    EXPECT_EQ(reports, 16); // 15 full pieces of 66,000 bytes and the rest
}

} // namespace
} // namespace quillmark
