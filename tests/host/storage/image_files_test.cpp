// Trade image files: confined paths, content names, MIME types, damaged files, deletion.
#include "storage/image_files.hpp"

#include <gtest/gtest.h>

#include "bridge/bytes_request.hpp"
#include "platform/base64.hpp"
#include "platform/sha256.hpp"
#include "storage/image_paths.hpp"
#include "support/command_call.hpp"
#include "support/png_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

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
    CommandResult save(const std::string &url, const std::string &section = "h1",
                       const std::string &trade = "t1") {
        return call(save_image, {{"profileId", "p1"},
                                 {"tradeId", trade},
                                 {"sectionKey", section},
                                 {"base64DataUrl", url}});
    }
    fs::path screenshots() const { return dir.path() / "screenshots"; }

    TempDir dir;
    CommandCaller call{dir.path()};
};

struct ImagePathCase {
    std::string name;
    std::string relative;
    std::string resolved; // under screenshots; empty: "Invalid image path"
};

void PrintTo(const ImagePathCase &c, std::ostream *out) { *out << c.name; }

class ImagePaths : public ::testing::TestWithParam<ImagePathCase> {};

TEST_P(ImagePaths, StayInsideScreenshots) {
    auto path = image_path(fs::path("/app"), GetParam().relative);
    if (GetParam().resolved.empty()) {
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), "Invalid image path");
        return;
    }
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, fs::path("/app/screenshots") / GetParam().resolved);
}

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
    EXPECT_EQ(sanitize_path_segment("..."), "unnamed");
    EXPECT_EQ(sanitize_path_segment(".hidden"), "hidden");
    EXPECT_EQ(sanitize_path_segment("a b\\c.png"), "abc.png");
}

TEST_F(ImageFilesTest, TheSameDataUrlTwiceGivesOnePathAndNoRewrite) {
    const std::string url = "data:image/png;base64," + base64_encode(png_bytes);
    auto first = save(url);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "p1/t1/h1-" + sha256_hex(png_bytes) + ".png");
    const fs::path file = screenshots() / first->get<std::string>();
    EXPECT_EQ(read_file_bytes(file), png_bytes);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old_time);

    auto second = save(url);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(fs::last_write_time(file), old_time);
    EXPECT_EQ(files_under(screenshots()), 1u);
}

TEST_F(ImageFilesTest, BytesAreStoredUnderTheSameNameAsTheirDataUrlAndReadBackAsBytes) {
    struct Case {
        std::string mime;
        std::string header;
    };
    const Case cases[] = {{"image/png", "data:image/png;base64"},
                          {"image/webp", "data:image/webp;base64"},
                          {"image/gif", "data:image/gif;base64"}};
    const std::string bytes(png_bytes.begin(), png_bytes.end());
    for (const Case &c : cases) {
        Args args;
        for (const auto &[name, value] : std::initializer_list<NamedArg>{
                 {"profileId", "p1"}, {"tradeId", "t1"}, {"sectionKey", "h1"}, {"mime", c.mime}})
            args.set(name, value);
        Json carried = Json::object();
        attach_request_bytes(carried, bytes);
        args.set(request_bytes_arg, carried.at(request_bytes_arg));
        auto saved = call.with(save_image_bytes, std::move(args));
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved, save(c.header + "," + base64_encode(png_bytes))) << c.mime;

        const std::string envelope = reply_envelope(call(read_image_bytes, {{"relPath", *saved}}));
        EXPECT_EQ(reply_content_type(envelope), "application/octet-stream");
        EXPECT_EQ(envelope, std::string(bytes_reply_head) + bytes);
    }
    EXPECT_EQ(files_under(screenshots()), 3u);
    auto missing = call(read_image_bytes, {{"relPath", "p1/t1/none.png"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Image file not found");
}

TEST_F(ImageFilesTest, TwoSectionsGiveTwoFiles) {
    const std::string url = "data:image/png;base64," + base64_encode(png_bytes);
    ASSERT_TRUE(save(url, "annotated_0"));
    ASSERT_TRUE(save(url, "entry_evidence"));
    EXPECT_EQ(files_under(screenshots()), 2u);
}

struct MimeCase {
    std::string name;
    std::string header;
    std::string extension;
    std::string read_back_mime;
};

void PrintTo(const MimeCase &c, std::ostream *out) { *out << c.name; }

class ImageMimeTypes : public ImageFilesTest, public ::testing::WithParamInterface<MimeCase> {};

TEST_P(ImageMimeTypes, ChooseTheExtensionAndReadBack) {
    const std::string payload = base64_encode(png_bytes);
    auto saved = save(GetParam().header + "," + payload);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->get<std::string>().ends_with("." + GetParam().extension)) << *saved;
    auto back = call(read_image_as_base64, {{"relPath", *saved}});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, "data:" + GetParam().read_back_mime + ";base64," + payload);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageMimeTypes,
    ::testing::Values(MimeCase{"Webp", "data:image/webp;base64", "webp", "image/webp"},
                      MimeCase{"Png", "data:image/png;base64", "png", "image/png"},
                      MimeCase{"GifIsStoredAsJpg", "data:image/gif;base64", "jpg", "image/jpeg"},
                      MimeCase{"Jpeg", "data:image/jpeg;base64", "jpg", "image/jpeg"},
                      MimeCase{"NoBase64Marker", "data:image/png", "png", "image/png"},
                      MimeCase{"CaseMatters", "data:image/PNG;base64", "jpg", "image/jpeg"},
                      MimeCase{"NoDataPrefix", "whatever", "jpg", "image/jpeg"},
                      MimeCase{"EmptyHeader", "", "jpg", "image/jpeg"}),
    [](const auto &info) { return info.param.name; });

struct BadUrl {
    std::string name;
    std::string url;
    std::string error;
};

void PrintTo(const BadUrl &c, std::ostream *out) { *out << c.name; }

class BadImageData : public ImageFilesTest, public ::testing::WithParamInterface<BadUrl> {};

TEST_P(BadImageData, AnswersTheReasonAndLeavesNothingOnDisk) {
    auto result = save(GetParam().url);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_FALSE(fs::exists(screenshots() / "p1"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadImageData,
    ::testing::Values(BadUrl{"NoComma", "data:image/png;base64", "Malformed image data"},
                      BadUrl{"BadPadding", "data:image/png;base64,iVBORw0KGgo", "Invalid padding"},
                      BadUrl{"ForeignSymbol", "data:image/png;base64,iVB*",
                             "Invalid symbol 42, offset 3."}),
    [](const auto &info) { return info.param.name; });

TEST_F(ImageFilesTest, ADamagedFileIsReplaced) {
    const std::string url = "data:image/png;base64," + base64_encode(png_bytes);
    const fs::path file = screenshots() / "p1" / "t1" / ("h1-" + sha256_hex(png_bytes) + ".png");
    write_file_bytes(file, png_bytes.substr(0, 5)); // torn by an earlier crash
    auto saved = save(url);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file_bytes(file), png_bytes);
    EXPECT_EQ(files_under(screenshots()), 1u);
}

TEST_F(ImageFilesTest, IdsBecomeTheirLettersAndDigits) {
    auto saved = save("data:image/png;base64," + base64_encode(png_bytes), "h1", "t 1/2.3");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->get<std::string>().starts_with("p1/t123/h1-"));
}

TEST_F(ImageFilesTest, AnImageOfIdsOfWhichNothingIsKeptIsFoundAgainAtItsAnsweredPath) {
    auto saved =
        call(save_image, {{"profileId", "!!!"},
                          {"tradeId", "***"},
                          {"sectionKey", "h1"},
                          {"base64DataUrl", "data:image/png;base64," + base64_encode(png_bytes)}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->get<std::string>().starts_with("unnamed/unnamed/h1-")) << *saved;
    auto read = call(read_image_as_base64, {{"relPath", *saved}});
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(call(delete_image, {{"relPath", *saved}}));
    EXPECT_EQ(files_under(screenshots()), 0u);
}

TEST_F(ImageFilesTest, ReadingAMissingImageSaysSo) {
    auto result = call(read_image_as_base64, {{"relPath", "p1/t1/none.png"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Image file not found");
}

TEST_F(ImageFilesTest, DeletingOneImageRemovesOnlyThatFile) {
    auto saved = save("data:image/png;base64," + base64_encode(png_bytes));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(call(delete_image, {{"relPath", *saved}}));
    EXPECT_EQ(files_under(screenshots()), 0u);
    EXPECT_TRUE(fs::is_directory(screenshots() / "p1" / "t1"));
    EXPECT_TRUE(call(delete_image, {{"relPath", *saved}})); // already gone: success

    auto folder = call(delete_image, {{"relPath", "p1/t1"}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(screenshots() / "p1" / "t1"));
}

TEST_F(ImageFilesTest, DeletingATradesImagesRemovesItsFolder) {
    ASSERT_TRUE(save("data:image/png;base64," + base64_encode(png_bytes)));
    ASSERT_TRUE(save("data:image/png;base64," + base64_encode(png_bytes), "h1", "t2"));
    ASSERT_TRUE(call(delete_trade_images, {{"profileId", "p1"}, {"tradeId", "t1"}}));
    EXPECT_FALSE(fs::exists(screenshots() / "p1" / "t1"));
    EXPECT_TRUE(fs::exists(screenshots() / "p1" / "t2"));
    auto never = call(delete_trade_images, {{"profileId", "p1"}, {"tradeId", "never"}});
    ASSERT_TRUE(never);
    EXPECT_TRUE(never->is_null());
}

} // namespace
} // namespace quillmark
