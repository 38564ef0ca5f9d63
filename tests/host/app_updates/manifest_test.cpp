// Release versions and the update service's manifest.
#include "app_updates/update_manifest.hpp"
#include "app_updates/version.hpp"

#include <gtest/gtest.h>

#include "platform/base64.hpp"

namespace quillmark {
namespace {

struct VersionCase {
    const char *text;
    bool valid;
};

// One to four numbers parse, a fifth is refused, and no part may be empty or carry a sign, space
// or suffix. The ten digits of "1234567890" would fit a 32-bit integer, so that case shows a limit
// tighter than the type's own.
TEST(ReleaseVersion, ReadsDotSeparatedWholeNumbersOnly) {
    const VersionCase cases[] = {
        {"1.0.64", true},     {"2", true},     {"0.0.0.1", true}, {"1.0.0.0.0", false},
        {"", false},          {"1..2", false}, {"1.", false},     {".1", false},
        {"1.0.0-rc1", false}, {"+1.0", false}, {" 1.0", false},   {"1234567890", false},
        {"v1.0", false},
    };
    for (const VersionCase &item : cases)
        EXPECT_EQ(parse_release_version(item.text).has_value(), item.valid) << item.text;
}

// Comparing as text would put "1.0.100" before "1.0.64", because '1' sorts before '6'. The "1.2"
// and "1.2.0" pair shows that missing trailing numbers count as zero.
TEST(ReleaseVersion, ComparesNumberByNumber) {
    // The result is dereferenced without a check, so pass this helper only text that parses.
    auto v = [](const char *text) { return *parse_release_version(text); };
    EXPECT_GT(v("1.0.100"), v("1.0.64"));
    EXPECT_GT(v("1.1"), v("1.0.64"));
    EXPECT_LT(v("0.9.99"), v("1.0.64"));
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    EXPECT_GT(v("10.0.0"), v("9.99.99"));
}

// The decoded text is not a real minisign signature. Reading a manifest undoes the base64 and
// leaves the signature's own form to a later step.
std::string signature_field() { return base64_encode("untrusted comment: x\nsig\n"); }

// With no "platforms" object, the address and signature come from the top level and the platform
// name selects nothing.
TEST(UpdateManifest, ReadsTheFlatForm) {
    const std::string text =
        R"({"version":"v1.0.65","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
        "url":"https://example.test/q","signature":")" +
        signature_field() + R"("})";
    auto release = parse_update_manifest(text, "linux-x86_64");
    ASSERT_TRUE(release) << release.error();
    // The leading "v" is dropped here, although parse_release_version itself refuses "v1.0".
    EXPECT_EQ(release->version, "1.0.65");
    EXPECT_EQ(release->notes, "Fixes");
    EXPECT_EQ(release->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(release->url, "https://example.test/q");
    EXPECT_EQ(release->signature, "untrusted comment: x\nsig\n");
}

// The Windows entry comes first, so taking the first entry would fail the address check. Plain
// http is accepted for the loopback address, while the refusal test below expects https for
// another host. The unknown "with_elevated_task" field is ignored, and absent notes and date
// become an empty string and no value.
TEST(UpdateManifest, ReadsThisPlatformsEntry) {
    const std::string text = R"({"version":"1.0.65","platforms":{
        "windows-x86_64":{"url":"https://example.test/w","signature":")" +
                             signature_field() +
                             R"("},
        "linux-x86_64":{"url":"http://127.0.0.1:9/l","signature":")" +
                             signature_field() + R"(","with_elevated_task":false}}})";
    auto release = parse_update_manifest(text, "linux-x86_64");
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->url, "http://127.0.0.1:9/l");
    EXPECT_EQ(release->notes, "");
    EXPECT_EQ(release->date, std::nullopt);
}

struct ManifestCase {
    std::string text;
    // The start of the expected message, not the whole of it.
    std::string error;
};

// The last case is nothing but spaces, one byte past the cap. It is not JSON either, so getting
// the size message shows that the size is judged first.
TEST(UpdateManifest, RefusesWhatItCannotUse) {
    const std::string sig = signature_field();
    const ManifestCase cases[] = {
        {"[]", "the manifest is not a JSON object"},
        {"{", "the manifest is not JSON"},
        {R"({"url":"https://e/q","signature":")" + sig + R"("})", "the manifest has no version"},
        {R"({"version":"1.0.x","url":"https://e/q","signature":")" + sig + R"("})",
         "the manifest's version is not a release version"},
        {R"({"version":"1.0.65","notes":5,"url":"https://e/q","signature":")" + sig + R"("})",
         "the manifest's notes is not text"},
        {R"({"version":"1.0.65","signature":")" + sig + R"("})", "the manifest has no url"},
        {R"({"version":"1.0.65","url":"http://example.test/q","signature":")" + sig + R"("})",
         "the package address must be https"},
        {R"({"version":"1.0.65","url":"file:///etc/passwd","signature":")" + sig + R"("})",
         "the package address must be https"},
        {R"({"version":"1.0.65","url":"https://e/q","signature":"**"})",
         "the manifest's signature is not base64"},
        {R"({"version":"1.0.65","platforms":{"windows-x86_64":{}}})",
         "the manifest has no package for linux-x86_64"},
        {R"({"version":"1.0.65","platforms":{"linux-x86_64":{"url":"https://e/q"}}})",
         "the manifest has no signature for linux-x86_64"},
        {std::string(max_manifest_bytes + 1, ' '), "the manifest is too large"},
    };
    for (const ManifestCase &item : cases) {
        auto release = parse_update_manifest(item.text, "linux-x86_64");
        // The text is cut to 80 characters because the oversized case would otherwise print its
        // whole body on a failure.
        ASSERT_FALSE(release) << item.text.substr(0, 80);
        EXPECT_TRUE(release.error().message.starts_with(item.error)) << release.error();
    }
}

} // namespace
} // namespace quillmark
