// Trade image files: confined paths, content names, MIME types, damaged files, serving by address,
// deletion.
#include "storage/image_files.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge/bytes_request.hpp"
#include "platform/sha256.hpp"
#include "storage/image_paths.hpp"
#include "support/command_call.hpp"
#include "support/png_fixture.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Exercises the commands that save, read back, serve and delete screenshots, with a fresh
// temporary folder as the data folder of the disk tests. A save sends bytes beside its named
// arguments and answers a path relative to the screenshots folder; the tests then hand that path
// to reading, serving or deletion, so the answered text is what ties the operations together. The
// rules for paths, MIME types and addresses are tables of cases, the addresses checked against a
// folder prepared with links and decoys. Counting the regular files beneath a folder, zero if it
// does not exist, shows whether a command left too many or too few.
std::size_t files_under(const fs::path &folder) {
    std::size_t count = 0;
    if (!fs::exists(folder))
        return 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

class ImageFilesTest : public ::testing::Test {
protected:
    // Runs the save command with defaults for everything but the MIME type, so a test spells out
    // just the argument it varies. Note the order: section, then trade, then profile, the reverse
    // of their order in the answered path.
    CommandResult save(const std::string &mime, const std::string &section = "h1",
                       const std::string &trade = "t1", const std::string &profile = "p1",
                       std::string_view bytes = png_bytes) {
        Args args;
        for (const auto &[name, value] : std::initializer_list<NamedArg>{{"profileId", profile},
                                                                         {"tradeId", trade},
                                                                         {"sectionKey", section},
                                                                         {"mime", mime}})
            args.set(name, value);
        // The image bytes are not an ordinary named value: they are attached to a scratch object
        // first, and the entry made there is copied into the arguments under the same name.
        Json carried = Json::object();
        attach_request_bytes(carried, bytes);
        args.set(request_bytes_arg, carried.at(request_bytes_arg));
        return call.with(save_image_bytes, std::move(args));
    }
    // The served image's bytes, read through its descriptor as a backend sends them.
    static std::string served_bytes(const ServedFile &served) {
        // The buffer takes its length from the size the served file reports, so a reported size
        // larger than the file shows up as a short read below.
        std::string bytes(served.size, '\0');
        // pread reads from offset 0 without moving the descriptor's own position, so the result
        // does not depend on earlier reads.
        EXPECT_EQ(::pread(served.file.get(), bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
        return bytes;
    }
    fs::path screenshots() const { return dir.path() / "screenshots"; }

    TempDir dir;
    // Must stay below `dir`: members are built in declaration order, and this one takes its path
    // from the folder.
    CommandCaller call{dir.path()};
};

struct ImagePathCase {
    // Also becomes part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    std::string name;
    std::string relative;
    std::string resolved; // under screenshots; empty: "Invalid image path"
};

// GoogleTest finds this by argument type and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const ImagePathCase &c, std::ostream *out) { *out << c.name; }

class ImagePaths : public ::testing::TestWithParam<ImagePathCase> {};

TEST_P(ImagePaths, StayInsideScreenshots) {
    auto path = image_path(fs::path("/app"), GetParam().relative);
    // An empty expectation stands for a refusal, so there is no path to compare and the test ends
    // here.
    if (GetParam().resolved.empty()) {
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), "Invalid image path");
        return;
    }
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, fs::path("/app/screenshots") / GetParam().resolved);
}

// Cleaning works segment by segment. In "../../data/global.json" both ".." segments keep nothing
// and vanish, which leaves data/global.json beneath screenshots instead of climbing.
// "..\\..\\x.png" is a single segment, as a backslash separates nothing, and comes out as x.png.
// In "a..b...png." the runs of dots shrink to one and the last dot goes, giving a.b.png. Only a
// path with no segment left is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ImagePaths,
    ::testing::Values(ImagePathCase{"ClimbingToADocument", "../../data/global.json",
                                    "data/global.json"},
                      ImagePathCase{"BackslashesAreNoSeparators", "..\\..\\x.png", "x.png"},
                      ImagePathCase{"DotSegments", "a/./b/...png", "a/b/png"},
                      ImagePathCase{"OnlySlashes", "////", ""}, ImagePathCase{"Empty", "", ""},
                      ImagePathCase{"OnlyDots", "../..", ""},
                      ImagePathCase{"Regular", "p1/t1/h1-ab12.png", "p1/t1/h1-ab12.png"},
                      ImagePathCase{"DotRunsInTheName", "p1/t1/a..b...png.", "p1/t1/a.b.png"},
                      ImagePathCase{"AbsoluteLooking", "/etc/passwd", "etc/passwd"},
                      ImagePathCase{"AnUnnamedFolderIsKept", "unnamed/unnamed/h1-ab.png",
                                    "unnamed/unnamed/h1-ab.png"},
                      ImagePathCase{"NothingKeptIsDropped", "!!/t1/h1-ab.png", "t1/h1-ab.png"}),
    [](const auto &info) { return info.param.name; });

TEST(SanitizePathSegment, KeepsOnePlainName) {
    // A lone segment of which nothing is kept becomes "unnamed", whereas image_path drops such a
    // segment from a longer path.
    EXPECT_EQ(sanitize_path_segment("..."), "unnamed");
    EXPECT_EQ(sanitize_path_segment(".hidden"), "hidden");
    EXPECT_EQ(sanitize_path_segment("a b\\c.png"), "abc.png");
}

TEST_F(ImageFilesTest, TheSameBytesTwiceGiveOnePathAndNoRewrite) {
    auto first = save("image/png");
    ASSERT_TRUE(first) << first.error();
    // The name is the section, a dash and the SHA-256 of the bytes, so equal bytes for one section
    // lead to the same file.
    EXPECT_EQ(*first, "p1/t1/h1-" + sha256_hex(png_bytes) + ".png");
    const fs::path file = screenshots() / first->get<std::string>();
    EXPECT_EQ(read_file_bytes(file), png_bytes);
    // Dating the file a day back makes a rewrite visible: a second save that wrote again would
    // move the time to now, even if the bytes came out the same.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old_time);

    auto second = save("image/png");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(fs::last_write_time(file), old_time);
    EXPECT_EQ(files_under(screenshots()), 1u);
}

TEST_F(ImageFilesTest, BytesAreReadBackAsBytes) {
    // A string copy, so it can be appended to the reply's head when the expected envelope is
    // built.
    const std::string bytes(png_bytes.begin(), png_bytes.end());
    for (const std::string mime : {"image/png", "image/webp", "image/gif"}) {
        auto saved = save(mime);
        ASSERT_TRUE(saved) << saved.error();
        const std::string envelope = reply_envelope(call(read_image_bytes, {{"relPath", *saved}}));
        EXPECT_EQ(reply_content_type(envelope), "application/octet-stream");
        // Comparing the whole envelope proves that the image follows the head directly, with
        // nothing escaped, added or cut.
        EXPECT_EQ(envelope, std::string(bytes_reply_head) + bytes);
    }
    // The three saves share section and bytes, hence the same hash; only the extensions png, webp
    // and jpg keep them apart.
    EXPECT_EQ(files_under(screenshots()), 3u);
    auto missing = call(read_image_bytes, {{"relPath", "p1/t1/none.png"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Image file not found");
}

// A screenshot past the limit is refused, naming it and the limit, before a byte of it is held:
// where it is saved and where it is read back (a sparse file, so the disk holds none of it).
TEST_F(ImageFilesTest, AScreenshotPastTheLimitIsNeitherSavedNorReadIntoMemory) {
    const fs::path big = screenshots() / "p1/t1/h1-big.png";
    fs::create_directories(big.parent_path());
    { std::ofstream(big).put('x'); }
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(big, max_screenshot_bytes + 1);
    // The baseline has to be taken right before the read, so that memory used earlier does not
    // count towards its growth.
    const long before = restart_peak_memory();
    auto read = call(read_image_bytes, {{"relPath", "p1/t1/h1-big.png"}});
    // The bound is in KiB: 16 * 1024 is 16 MiB, far less than the 64 MB file, so reading the file
    // into memory before refusing it would break it.
    EXPECT_LT(peak_growth_kib(before), 16 * 1024);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "The screenshot \"p1/t1/h1-big.png\" is larger than 64 MB, the "
                                    "most a screenshot may take.");
    EXPECT_EQ(read.error().code, ErrorCode::InvalidArgs);

    // Built after the memory check on purpose, since this string alone takes as much memory as the
    // limit allows. Exactly the limit is still accepted; one more byte is not.
    const std::string largest(max_screenshot_bytes, 'p');
    ASSERT_TRUE(save("image/png", "h2", "t1", "p1", largest));
    auto refused = save("image/png", "h3", "t1", "p1", largest + "p");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "The screenshot to save is larger than 64 MB, the most a screenshot may take.");
    // The two files are the oversized one placed by hand and the h2 save; the refused h3 save left
    // nothing.
    EXPECT_EQ(files_under(screenshots()), 2u);
}

// Both saves carry the same bytes and so the same hash; the section at the start of the name is
// what stops one from replacing the other's file.
TEST_F(ImageFilesTest, TwoSectionsGiveTwoFiles) {
    ASSERT_TRUE(save("image/png", "annotated_0"));
    ASSERT_TRUE(save("image/png", "entry_evidence"));
    EXPECT_EQ(files_under(screenshots()), 2u);
}

struct MimeCase {
    std::string name;
    std::string mime;
    std::string extension;
    std::string served_mime;
};

void PrintTo(const MimeCase &c, std::ostream *out) { *out << c.name; }

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ImageMimeTypes : public ImageFilesTest, public ::testing::WithParamInterface<MimeCase> {};

TEST_P(ImageMimeTypes, ChooseTheExtensionAndTheServedType) {
    auto saved = save(GetParam().mime);
    ASSERT_TRUE(saved) << saved.error();
    // The dot is part of the comparison, so the extension must match as a whole and not just as
    // the end of a longer one.
    EXPECT_TRUE(saved->get<std::string>().ends_with("." + GetParam().extension)) << *saved;
    auto served = open_stored_image(dir.path(), saved->get<std::string>());
    ASSERT_TRUE(served) << served.error();
    // The bytes are PNG in every case, yet the Webp case is served as image/webp: the type follows
    // the stored extension, not the content.
    EXPECT_EQ(served->mime, GetParam().served_mime);
    EXPECT_EQ(served->size, png_bytes.size());
    EXPECT_EQ(served_bytes(*served), png_bytes);
}

// Only the exact texts image/png and image/webp keep their own extension. GIF, the differently
// cased image/PNG and an empty type fall back to jpg, and are therefore served as image/jpeg.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageMimeTypes,
    ::testing::Values(MimeCase{"Webp", "image/webp", "webp", "image/webp"},
                      MimeCase{"Png", "image/png", "png", "image/png"},
                      MimeCase{"GifIsStoredAsJpg", "image/gif", "jpg", "image/jpeg"},
                      MimeCase{"Jpeg", "image/jpeg", "jpg", "image/jpeg"},
                      MimeCase{"CaseMatters", "image/PNG", "jpg", "image/jpeg"},
                      MimeCase{"Empty", "", "jpg", "image/jpeg"}),
    [](const auto &info) { return info.param.name; });

// What a page's image address may name: only the very path a document holds, beneath the
// screenshots folder, of a stored image's kind, never through a link (out or inside).
struct AddressCase {
    std::string name;
    std::string address;
    // Refused is expected where the address meets a link; other bad addresses answer NotFound,
    // just like an image that does not exist.
    ErrorCode refusal;
};

void PrintTo(const AddressCase &c, std::ostream *out) { *out << c.name; }

class ImageAddresses : public ImageFilesTest, public ::testing::WithParamInterface<AddressCase> {
protected:
    // Puts real files behind the climbing and link addresses, so their refusal cannot be explained
    // by a target that is simply missing.
    void SetUp() override {
        const fs::path trade = screenshots() / "p1" / "t1";
        write_file_bytes(trade / "h1-ab.png", png_bytes);
        write_file_bytes(dir.path() / "profiles" / "p1.json", "{}");
        write_file_bytes(dir.path() / "secret.png", "outside");
        // A folder with an image's extension passes a check of the name alone, so the refusal has
        // to come from its not being a regular file.
        fs::create_directories(trade / "folder.png");
        fs::create_symlink(dir.path() / "secret.png", trade / "out.png");
        // Links a whole profile folder to the data folder, so in "p2/secret.png" the last part is
        // a real file and the link sits in the middle of the path.
        fs::create_directory_symlink(dir.path(), screenshots() / "p2");
        // Links that stay inside the data folder: to a document, and to another profile's folder.
        fs::create_symlink("../../../profiles/p1.json", trade / "in.png");
        // The target is relative to the screenshots folder, so "p3/t1/h1-ab.png" leads to the very
        // image that is served under p1; it is refused all the same, because a link is on the way.
        fs::create_directory_symlink("p1", screenshots() / "p3");
        write_file_bytes(trade / "note.txt", "text");
    }
};

TEST_P(ImageAddresses, AreRefused) {
    auto served = open_stored_image(dir.path(), GetParam().address);
    ASSERT_FALSE(served) << GetParam().address;
    EXPECT_EQ(served.error().code, GetParam().refusal) << served.error();
    // The stored image itself is served.
    auto stored = open_stored_image(dir.path(), "p1/t1/h1-ab.png");
    // Guards against a check that refuses everything: the plain path must still work in the same
    // prepared folder.
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(served_bytes(*stored), png_bytes);
}

// "p1/./t1/h1-ab.png", "p1//t1/h1-ab.png" and the one with a trailing slash are not cleaned up
// into the stored path, as image_path would do, but are refused for their spelling.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageAddresses,
    ::testing::Values(AddressCase{"ClimbingOut", "../secret.png", ErrorCode::NotFound},
                      AddressCase{"ClimbingToADocument", "p1/../../profiles/p1.json",
                                  ErrorCode::NotFound},
                      AddressCase{"DotSegment", "p1/./t1/h1-ab.png", ErrorCode::NotFound},
                      AddressCase{"EmptySegment", "p1//t1/h1-ab.png", ErrorCode::NotFound},
                      AddressCase{"EncodedDots", "p1/%2e%2e/t1/h1-ab.png", ErrorCode::NotFound},
                      AddressCase{"Absolute", "/etc/passwd", ErrorCode::NotFound},
                      AddressCase{"Empty", "", ErrorCode::NotFound},
                      AddressCase{"TrailingSlash", "p1/t1/h1-ab.png/", ErrorCode::NotFound},
                      AddressCase{"Missing", "p1/t1/h1-none.png", ErrorCode::NotFound},
                      AddressCase{"AFolder", "p1/t1/folder.png", ErrorCode::NotFound},
                      AddressCase{"NotAnImageKind", "p1/t1/note.txt", ErrorCode::NotFound},
                      AddressCase{"ALinkOut", "p1/t1/out.png", ErrorCode::Refused},
                      AddressCase{"AFolderLinkOut", "p2/secret.png", ErrorCode::Refused},
                      AddressCase{"ALinkInside", "p1/t1/in.png", ErrorCode::Refused},
                      AddressCase{"AFolderLinkInside", "p3/t1/h1-ab.png", ErrorCode::Refused}),
    [](const auto &info) { return info.param.name; });

TEST_F(ImageFilesTest, ADamagedFileIsReplaced) {
    // The name is that of the complete image, while the content is its first five bytes, so a save
    // that trusted an existing name would keep the torn file.
    const fs::path file = screenshots() / "p1" / "t1" / ("h1-" + sha256_hex(png_bytes) + ".png");
    write_file_bytes(file, png_bytes.substr(0, 5)); // torn by an earlier crash
    auto saved = save("image/png");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file_bytes(file), png_bytes);
    EXPECT_EQ(files_under(screenshots()), 1u);
}

TEST_F(ImageFilesTest, IdsBecomeTheirLettersAndDigits) {
    // The space, slash and dot are dropped, turning "t 1/2.3" into t123; the slash inside an id
    // does not create another folder level.
    auto saved = save("image/png", "h1", "t 1/2.3");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->get<std::string>().starts_with("p1/t123/h1-"));
}

TEST_F(ImageFilesTest, AnImageOfIdsOfWhichNothingIsKeptIsFoundAgainAtItsAnsweredPath) {
    // Nothing of "***" or "!!!" is kept, so both folders become "unnamed". Reading, serving and
    // deleting must accept that answer as it stands, or the image would be saved but out of reach.
    auto saved = save("image/png", "h1", "***", "!!!");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->get<std::string>().starts_with("unnamed/unnamed/h1-")) << *saved;
    auto read = call(read_image_bytes, {{"relPath", *saved}});
    ASSERT_TRUE(read) << read.error();
    auto served = open_stored_image(dir.path(), saved->get<std::string>());
    ASSERT_TRUE(served) << served.error();
    ASSERT_TRUE(call(delete_image, {{"relPath", *saved}}));
    EXPECT_EQ(files_under(screenshots()), 0u);
}

TEST_F(ImageFilesTest, ReadingAMissingImageSaysSo) {
    auto result = call(read_image_bytes, {{"relPath", "p1/t1/none.png"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Image file not found");
}

TEST_F(ImageFilesTest, DeletingOneImageRemovesOnlyThatFile) {
    auto saved = save("image/png");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(call(delete_image, {{"relPath", *saved}}));
    EXPECT_EQ(files_under(screenshots()), 0u);
    // Deleting an image leaves its trade folder in place even when it is now empty.
    EXPECT_TRUE(fs::is_directory(screenshots() / "p1" / "t1"));
    EXPECT_TRUE(call(delete_image, {{"relPath", *saved}})); // already gone: success

    // A path that names a folder is an error, so this command cannot take a trade's images along
    // with it.
    auto folder = call(delete_image, {{"relPath", "p1/t1"}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(screenshots() / "p1" / "t1"));
}

TEST_F(ImageFilesTest, DeletingATradesImagesRemovesItsFolder) {
    ASSERT_TRUE(save("image/png"));
    // The same section and bytes under a second trade, to show that removal stops at the trade's
    // own folder.
    ASSERT_TRUE(save("image/png", "h1", "t2"));
    ASSERT_TRUE(call(delete_trade_images, {{"profileId", "p1"}, {"tradeId", "t1"}}));
    EXPECT_FALSE(fs::exists(screenshots() / "p1" / "t1"));
    EXPECT_TRUE(fs::exists(screenshots() / "p1" / "t2"));
    // A trade without any images is not an error; the command answers null.
    auto never = call(delete_trade_images, {{"profileId", "p1"}, {"tradeId", "never"}});
    ASSERT_TRUE(never);
    EXPECT_TRUE(never->is_null());
}

} // namespace
} // namespace quillmark
