// Backup export and import through the host: the file byte for byte as the page wrote it, its
// images staged and stored as the new profile's files, cancels and bad files that leave nothing.
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/reply.hpp"
#include "bridge/settings.hpp"
#include "main/backup_commands.hpp"
#include "platform/file_descriptor.hpp"
#include "storage/backup_file.hpp"
#include "support/command_call.hpp"
#include "support/large_backup.hpp"
#include "support/null_shell.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::as_sent;
using testing_support::CommandCaller;
using testing_support::read_file_bytes;
using testing_support::TempDir;

const std::filesystem::path fixture = QUILLMARK_BACKUP_FIXTURE;

// Every file below `folder`, as relative paths.
std::vector<std::string> files_below(const std::filesystem::path &folder) {
    std::vector<std::string> found;
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::ranges::sort(found);
    return found;
}

// A shell that keeps the download or upload it is offered.
class OfferShell final : public testing_support::NullShell {
public:
    CommandResult offer_download(DownloadOffer offer) override {
        offered = std::move(offer);
        return Json{{"url", "/offered"}};
    }
    CommandResult offer_upload(UploadOffer offer) override {
        upload = std::move(offer);
        return Json{{"url", "/upload"}};
    }
    std::optional<DownloadOffer> offered;
    std::optional<UploadOffer> upload;
};

class BackupTest : public ::testing::Test {
protected:
    BackupTest() {
        std::filesystem::copy(fixture / "data", dir.path() / "data",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(fixture / "screenshots", dir.path() / "screenshots",
                              std::filesystem::copy_options::recursive);
    }

    // Imports `text` as a page in a browser sends it: the run's upload takes it in pieces of
    // `piece` bytes, and answers the reply as the shell gets it. Stops after `sent` bytes when
    // given, as a page whose upload breaks off.
    CommandResult upload_text(const std::string &run, std::string_view text,
                              std::size_t piece = 65536,
                              std::size_t sent = std::string_view::npos) {
        OfferShell shell;
        Settings settings;
        AppContext app{shell, settings, dir.path()};
        Args args;
        args.set("runId", run);
        CallContext ctx{app, "main", {}};
        auto offered = offer_backup_import(args, ctx);
        if (!offered)
            return offered;
        EXPECT_EQ((*offered)["url"], "/upload");
        auto receiver = std::move(shell.upload->receiver);
        text = text.substr(0, sent);
        for (std::size_t at = 0; at < text.size(); at += piece)
            if (auto taken = receiver->take(text.substr(at, piece)); !taken)
                return std::unexpected(taken.error());
        if (sent != std::string_view::npos)
            return reject(ErrorCode::Cancelled, "the upload broke off");
        return receiver->finish();
    }

    // The same, answering the value the page reads.
    CommandResult import_text(const std::string &run, std::string_view text,
                              std::size_t piece = 65536,
                              std::size_t sent = std::string_view::npos) {
        return as_sent(upload_text(run, text, piece, sent));
    }

    std::filesystem::path staging() const { return dir.path() / "backup-staging"; }

    TempDir dir;
    CommandCaller call{dir.path()};
};

// Every byte an open file holds, read from its start.
std::string bytes_of(const FileDescriptor &file) {
    std::string bytes;
    std::array<char, 65536> piece{};
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(file.get(), piece.data(), piece.size(), at);
        if (got <= 0)
            return bytes;
        bytes.append(piece.data(), static_cast<std::size_t>(got));
        at += got;
    }
}

TEST_F(BackupTest, ExportWritesTheFileThePageWrote) {
    const Json request = Json::parse(read_file_bytes(fixture / "request.json"));
    auto answer = call(export_backup,
                       {{"runId", "r1"}, {"backup", request}, {"withoutMissingImages", nullptr}});
    ASSERT_TRUE(answer) << answer.error();
    const std::string written = read_file_bytes(staging() / "export-r1.json.tmp");
    EXPECT_EQ(written, read_file_bytes(fixture / "backup.json"));
    EXPECT_EQ((*answer)["bytes"], written.size());

    // A browser page gets a download of the staged file, which leaves the folder at once.
    OfferShell shell;
    Settings settings;
    AppContext app{shell, settings, dir.path()};
    Args args;
    args.set("runId", "r1");
    args.set("name", "quillmark-backup.json");
    CallContext ctx{app, "main", {}};
    auto offered = offer_backup_export(args, ctx);
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_EQ((*offered)["url"], "/offered");
    ASSERT_TRUE(shell.offered);
    EXPECT_EQ(shell.offered->name, "quillmark-backup.json");
    EXPECT_EQ(shell.offered->size, written.size());
    EXPECT_EQ(bytes_of(shell.offered->file), written);
    EXPECT_TRUE(files_below(staging()).empty());

    // Offered once: the run's file is gone.
    auto again = offer_backup_export(args, ctx);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::NotFound);
}

// A shell whose save dialog chose `target` under the handle "chosen".
class ChosenFileShell final : public testing_support::NullShell {
public:
    explicit ChosenFileShell(std::filesystem::path target) : m_target(std::move(target)) {}
    std::expected<std::filesystem::path, CommandError>
    take_chosen_file(std::string_view label, std::string_view handle) override {
        if (label != "main" || handle != "chosen" || m_taken)
            return Shell::take_chosen_file(label, handle);
        m_taken = true;
        return m_target;
    }

private:
    std::filesystem::path m_target;
    bool m_taken = false;
};

TEST_F(BackupTest, TheDesktopSavesTheExportWhereTheDialogChose) {
    TempDir elsewhere;
    ChosenFileShell shell(elsewhere.path() / "backup.json");
    Settings settings;
    AppContext app{shell, settings, dir.path()};
    const auto run = [&](CommandBody body, std::initializer_list<testing_support::NamedArg> named) {
        Args args;
        for (const auto &[name, value] : named)
            args.set(name, value);
        CallContext ctx{app, "main", {}};
        return body(args, ctx);
    };
    const Json request = Json::parse(read_file_bytes(fixture / "request.json"));
    for (const char *handle : {"chosen", "chosen"}) {
        ASSERT_TRUE(run(export_backup,
                        {{"runId", "d1"}, {"backup", request}, {"withoutMissingImages", nullptr}}));
        auto saved = run(save_backup_export, {{"runId", "d1"}, {"handle", handle}});
        if (!std::filesystem::exists(elsewhere.path() / "backup.json.spent")) {
            // The first save: the file is where the dialog chose, byte for byte.
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(read_file_bytes(elsewhere.path() / "backup.json"),
                      read_file_bytes(fixture / "backup.json"));
            std::filesystem::rename(elsewhere.path() / "backup.json",
                                    elsewhere.path() / "backup.json.spent");
        } else {
            // The handle is spent: nothing is written and the staged file goes.
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().code, ErrorCode::NotFound);
            EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "backup.json"));
        }
        EXPECT_TRUE(files_below(staging()).empty());
    }
    // A cancelled dialog drops the staged file.
    ASSERT_TRUE(run(export_backup,
                    {{"runId", "d2"}, {"backup", request}, {"withoutMissingImages", nullptr}}));
    ASSERT_TRUE(run(save_backup_export, {{"runId", "d2"}, {"handle", nullptr}}));
    EXPECT_TRUE(files_below(staging()).empty());
}

// The staging folder and a run's import folder are private to the user, however the staging
// folder was made before.
TEST_F(BackupTest, TheStagingFoldersArePrivate) {
    const auto mode = [](const std::filesystem::path &path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    std::filesystem::create_directories(staging());
    std::filesystem::permissions(staging(), std::filesystem::perms(0755));
    const Json request = Json::parse(read_file_bytes(fixture / "request.json"));
    ASSERT_TRUE(call(export_backup,
                     {{"runId", "r1"}, {"backup", request}, {"withoutMissingImages", nullptr}}));
    EXPECT_EQ(mode(staging()), 0700u);
    std::filesystem::permissions(staging(), std::filesystem::perms(0755));
    ASSERT_TRUE(import_text("i1", read_file_bytes(fixture / "backup.json")));
    EXPECT_EQ(mode(staging()), 0700u);
    EXPECT_EQ(mode(staging() / "import-i1"), 0700u);
}

TEST_F(BackupTest, ExportWithAMissingImageOrProfileWritesNothing) {
    struct Case {
        const char *what;
        std::function<void(Json &)> spoil;
        std::string_view message;
    };
    const Case cases[] = {
        {"missing profile", [](Json &request) { request["profiles"][1]["id"] = "gone"; },
         "Could not read profile Back test for backup: Error: Saved profile file is missing."},
        {"missing image",
         [&](Json &) { std::filesystem::remove(dir.path() / "screenshots/p1/t1/executed-aa.png"); },
         "Screenshot file missing in profile \"Journal «one»\", trade EURUSD 2024-03-01 (id t1)."},
        {"image past the limit (a sparse file, never read)",
         [&](Json &) {
             const auto image = dir.path() / "screenshots/p1/t1/executed-aa.png";
             std::ofstream(image).put('x');
             std::filesystem::resize_file(image, max_screenshot_bytes + 1);
         },
         "The screenshot \"p1/t1/executed-aa.png\" is larger than 64 MB, the most a screenshot "
         "may take."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Json request = Json::parse(read_file_bytes(fixture / "request.json"));
        c.spoil(request);
        auto answer =
            call(export_backup,
                 {{"runId", "r2"}, {"backup", request}, {"withoutMissingImages", nullptr}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, c.message);
        EXPECT_TRUE(files_below(staging()).empty());
    }
}

TEST_F(BackupTest, ExportWithoutMissingImagesLeavesTheirPlacesEmptyAndKeepsTheRest) {
    std::filesystem::remove(dir.path() / "screenshots/p1/t1/executed-aa.png");
    const Json request = Json::parse(read_file_bytes(fixture / "request.json"));
    ASSERT_TRUE(call(export_backup,
                     {{"runId", "r3"}, {"backup", request}, {"withoutMissingImages", true}}));
    Json written = Json::parse(read_file_bytes(staging() / "export-r3.json.tmp"));
    Json expected = Json::parse(read_file_bytes(fixture / "backup.json"));
    EXPECT_TRUE(written["profiles"][0]["trades"][0]["charts"]["executed"]["img"].is_null());
    // Everything else is the full backup's, byte for byte in value.
    expected["profiles"][0]["trades"][0]["charts"]["executed"]["img"] = nullptr;
    EXPECT_EQ(written, expected);
}

TEST_F(BackupTest, ImportStagesImagesAndStoresThemAsTheNewProfilesFiles) {
    const std::string text = read_file_bytes(fixture / "backup.json");
    auto read = import_text("i1", text);
    ASSERT_TRUE(read) << read.error();
    const auto staged = files_below(staging() / "import-i1");
    // However the file is cut on its way, it reads the same, into the same files.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        auto again = import_text("pieces", text, piece);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, *read);
        EXPECT_EQ(files_below(staging() / "import-pieces"), staged);
    }
    EXPECT_EQ((*read)["images"], 6);
    const Json original = Json::parse(text);
    Json data = (*read)["data"];
    // Only images were replaced: the data URL already embedded in a hand-made place is staged too.
    EXPECT_TRUE(data["profiles"][0]["trades"][0]["charts"]["executed"]["img"]
                    .get<std::string>()
                    .starts_with(staged_image_prefix));
    EXPECT_EQ(data["profiles"][0]["trades"][0]["mainConf"],
              original["profiles"][0]["trades"][0]["mainConf"]);

    // Every profile stored under a new id: the trades then read as the original stored documents,
    // and every image file holds the original bytes.
    const char *new_ids[] = {"n1", "n2"};
    const char *old_ids[] = {"p1", "p2"};
    for (std::size_t p = 0; p < 2; ++p) {
        auto stored = call(store_backup_images, {{"runId", "i1"},
                                                 {"profileId", new_ids[p]},
                                                 {"trades", data["profiles"][p]["trades"]}});
        ASSERT_TRUE(stored) << stored.error();
        const Json document = Json::parse(
            read_file_bytes(dir.path() / "data/profiles" / (std::string(old_ids[p]) + ".json")));
        std::string expected_text = document["trades"].dump();
        std::string stored_text = stored->dump();
        // The new profile's files are named by their bytes, the fixture's by hand.
        for (const auto &file : files_below(dir.path() / "screenshots" / new_ids[p])) {
            const auto folder = std::filesystem::path(file).parent_path().string();
            const auto section = std::filesystem::path(file).filename().string();
            const auto cut = section.find('-');
            for (const auto &old_file : files_below(dir.path() / "screenshots" / old_ids[p])) {
                const auto old_name = std::filesystem::path(old_file).filename().string();
                if (std::filesystem::path(old_file).parent_path().string() != folder ||
                    old_name.substr(0, old_name.find('-')) != section.substr(0, cut))
                    continue;
                EXPECT_EQ(read_file_bytes(dir.path() / "screenshots" / new_ids[p] / file),
                          read_file_bytes(dir.path() / "screenshots" / old_ids[p] / old_file));
                const std::string from = std::string(old_ids[p]) + "/" + old_file;
                const std::string to = std::string(new_ids[p]) + "/" + file;
                for (auto at = expected_text.find(from); at != std::string::npos;
                     at = expected_text.find(from, at + to.size()))
                    expected_text.replace(at, from.size(), to);
            }
        }
        if (p == 0) {
            // The data URL the stored trade kept embedded is a file of the new profile now.
            const Json trades = *stored;
            const std::string embedded = trades[0]["charts"]["embedded"]["img"];
            EXPECT_TRUE(embedded.starts_with("file:n1/t1/embedded-"));
            Json expected = Json::parse(expected_text);
            expected[0]["charts"]["embedded"]["img"] = embedded;
            expected[0]["charts"]["embedded"]["persistedPath"] = embedded.substr(5);
            expected_text = expected.dump();
        }
        // The stored paths come last in their objects, as the page's own save of an image puts
        // them.
        EXPECT_EQ(nlohmann::json::parse(stored_text), nlohmann::json::parse(expected_text));
    }
    EXPECT_TRUE(files_below(staging() / "import-i1").empty());
    ASSERT_TRUE(call(end_backup_run, {{"runId", "i1"}}));
    EXPECT_FALSE(std::filesystem::exists(staging() / "import-i1"));
}

TEST_F(BackupTest, TheDesktopReadsTheFileTheDialogChoseAsAnUploadIsRead) {
    TempDir elsewhere;
    std::filesystem::copy_file(fixture / "backup.json", elsewhere.path() / "backup.json");
    ChosenFileShell shell(elsewhere.path() / "backup.json");
    Settings settings;
    AppContext app{shell, settings, dir.path()};
    CallContext ctx{app, "main", {}};
    Args args;
    args.set("runId", "d1");
    args.set("handle", "chosen");
    auto read = as_sent(read_backup_import(args, ctx));
    ASSERT_TRUE(read) << read.error();
    auto uploaded = import_text("u1", read_file_bytes(fixture / "backup.json"));
    ASSERT_TRUE(uploaded) << uploaded.error();
    EXPECT_EQ(*read, *uploaded);
    EXPECT_EQ(files_below(staging() / "import-d1"), files_below(staging() / "import-u1"));

    // The handle is spent: the page cannot read that file, or any other, again.
    auto again = read_backup_import(args, ctx);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::NotFound);
    ASSERT_TRUE(call(end_backup_run, {{"runId", "d1"}}));
    ASSERT_TRUE(call(end_backup_run, {{"runId", "u1"}}));
    EXPECT_TRUE(files_below(staging()).empty());
}

// Replaces every `from` in `text` by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(BackupTest, EscapesInKeysAndImagesReadAsTheSameBackup) {
    const std::string good = read_file_bytes(fixture / "backup.json");
    auto plain = import_text("plain", good);
    ASSERT_TRUE(plain) << plain.error();
    const auto plain_files = files_below(staging() / "import-plain");
    // JSON may write "/" as "\/" and any letter as "\u00XX", and a file may begin with a byte
    // order mark, which the parser skips: the same images are staged from the same places, as the
    // same files, and the page reads the same value.
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"escaped keys",
         replaced(replaced(good, "\"trades\"", "\"tr\\u0061des\""), "\"img\"", "\"\\u0069mg\"")},
        {"escaped images", replaced(good, "data:image/", "data:image\\/")},
        {"a byte order mark", "\xEF\xBB\xBF" + good},
    };
    for (const Case &c : cases) {
        for (std::size_t piece : {std::size_t{65536}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
            ASSERT_NE(c.text, good);
            auto read = import_text("escaped", c.text, piece);
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *plain);
            EXPECT_EQ(files_below(staging() / "import-escaped"), plain_files);
            for (const auto &file : plain_files)
                EXPECT_EQ(read_file_bytes(staging() / "import-escaped" / file),
                          read_file_bytes(staging() / "import-plain" / file));
        }
    }
}

TEST_F(BackupTest, BadBackupFilesAreRefusedAndLeaveNothing) {
    const std::string good = read_file_bytes(fixture / "backup.json");
    std::string bad_image = good;
    bad_image.replace(bad_image.find(";base64,") + 8, 4, "!!!!");
    std::string tab_in_image = good;
    tab_in_image.insert(tab_in_image.find(";base64,") + 8, "\t");
    struct Case {
        const char *what;
        std::string text;
        std::string_view message;
    };
    const Case cases[] = {
        {"not JSON", "this is no backup", "That file is not a valid backup — could not read it"},
        {"cut short", good.substr(0, good.size() / 2),
         "That file is not a valid backup — could not read it"},
        {"nested too deep", std::string(5000, '[') + std::string(5000, ']'),
         "That file is not a valid backup — could not read it"},
        {"broken image", bad_image, "Malformed image data"},
        {"a raw tab in an image's text", tab_in_image,
         "That file is not a valid backup — could not read it"},
    };
    const auto screenshots_before = files_below(dir.path() / "screenshots");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto read = import_text("bad", c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, ErrorCode::InvalidArgs);
        EXPECT_EQ(read.error().message, c.message);
        EXPECT_TRUE(files_below(staging()).empty());
        EXPECT_EQ(files_below(dir.path() / "screenshots"), screenshots_before);
    }
}

TEST_F(BackupTest, AnImportCancelledHalfWayLeavesNothing) {
    // Many images, so that the read is still going when the cancel comes.
    Json trades = Json::array();
    const std::string image = "data:image/png;base64," + std::string(4000, 'A');
    for (int i = 0; i < 3000; ++i)
        trades.push_back(
            {{"id", "t" + std::to_string(i)}, {"charts", {{"executed", {{"img", image}}}}}});
    const std::string text = Json{{"trades", trades}}.dump();
    const auto screenshots_before = files_below(dir.path() / "screenshots");

    CommandResult read = Json(nullptr);
    std::thread reader([&] { read = import_text("c1", text); });
    while (files_below(staging() / "import-c1").empty())
        std::this_thread::yield();
    ASSERT_TRUE(call(end_backup_run, {{"runId", "c1"}}));
    reader.join();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::Cancelled);
    EXPECT_TRUE(files_below(staging()).empty());
    EXPECT_EQ(files_below(dir.path() / "screenshots"), screenshots_before);
    EXPECT_EQ(files_below(dir.path() / "data"),
              (std::vector<std::string>{"profiles/p1.json", "profiles/p2.json"}));

    // An upload that breaks off half-way (the page went, the connection dropped) leaves nothing.
    ASSERT_FALSE(import_text("c2", text, 65536, text.size() / 2));
    EXPECT_TRUE(files_below(staging()).empty());
    EXPECT_EQ(files_below(dir.path() / "screenshots"), screenshots_before);
}

// The file-call table's hooks for a cancel that comes while an image is being staged: the test's
// cancel runs once, from inside the call that creates or writes the chosen image's file.
enum class StageMoment { Create, Write };
struct StageCancel {
    StageMoment moment = StageMoment::Create;
    int image = 0; // which staged image (counted from 0)
    int seen = 0;  // staged images whose file was created so far
    int fd = -1;   // the chosen image's file, once created
    bool done = false;
    std::function<void()> cancel;
} stage_cancel;

// Staged images are opened beneath the data folder, by their path from it.
bool is_staged_image(const char *path) {
    return std::string_view(path).find("backup-staging/import-") != std::string_view::npos;
}

void cancel_once() {
    if (!std::exchange(stage_cancel.done, true))
        stage_cancel.cancel();
}

FileCalls cancelling_calls() {
    FileCalls calls = system_file_calls();
    calls.openat2 = [](int folder, const char *path, open_how *how, std::size_t size) {
        const bool chosen = (how->flags & O_CREAT) != 0 && is_staged_image(path) &&
                            stage_cancel.seen++ == stage_cancel.image;
        if (chosen && stage_cancel.moment == StageMoment::Create)
            cancel_once();
        const long fd = system_file_calls().openat2(folder, path, how, size);
        if (chosen)
            stage_cancel.fd = static_cast<int>(fd);
        return fd;
    };
    calls.write = [](int fd, const void *bytes, std::size_t size) -> ssize_t {
        if (fd >= 0 && fd == stage_cancel.fd && stage_cancel.moment == StageMoment::Write)
            cancel_once();
        return system_file_calls().write(fd, bytes, size);
    };
    return calls;
}

// A cancel while an image is being staged, at each moment of its staging and for the first and
// the last image of the file: the import says it was cancelled and leaves nothing. No thread and
// no timing: the cancel runs inside the staging's own file call.
TEST_F(BackupTest, AnImportCancelledWhileAnImageIsStagedSaysSoAndLeavesNothing) {
    const std::string image = "data:image/png;base64," + std::string(4000, 'A');
    Json trades = Json::array();
    for (int i = 0; i < 3; ++i)
        trades.push_back(
            {{"id", "t" + std::to_string(i)}, {"charts", {{"executed", {{"img", image}}}}}});
    const std::string text = Json{{"trades", trades}}.dump();
    const auto screenshots_before = files_below(dir.path() / "screenshots");
    struct Case {
        const char *name;
        StageMoment moment;
        int image;
    };
    const Case cases[] = {
        {"first image created", StageMoment::Create, 0},
        {"first image written", StageMoment::Write, 0},
        {"last image created", StageMoment::Create, 2},
        {"last image written", StageMoment::Write, 2},
    };
    for (const Case &c : cases) {
        const std::string run = std::string("k") + std::to_string(&c - cases);
        stage_cancel = {.moment = c.moment, .image = c.image, .cancel = [&] {
                            ASSERT_TRUE(call(end_backup_run, {{"runId", run}}));
                        }};
        file_calls() = cancelling_calls();
        auto read = import_text(run, text);
        file_calls() = system_file_calls();
        EXPECT_TRUE(stage_cancel.done) << c.name;
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().code, ErrorCode::Cancelled) << c.name << ": " << read.error();
        EXPECT_EQ(read.error().message, "The backup was cancelled.") << c.name;
        EXPECT_TRUE(files_below(staging()).empty()) << c.name;
        EXPECT_EQ(files_below(dir.path() / "screenshots"), screenshots_before) << c.name;
    }
}

TEST_F(BackupTest, TheDesktopRestoresABackupWithMoreThan600MBOfScreenshots) {
    if (testing_support::under_sanitizers)
        GTEST_SKIP() << "640 MB of screenshots: run by the plain build";
    constexpr std::size_t trades = 160;
    constexpr std::size_t image_bytes = std::size_t{4} << 20;
    const Json request = testing_support::write_large_profile(dir.path(), trades, image_bytes);
    TempDir elsewhere;
    ChosenFileShell shell(elsewhere.path() / "backup.json");
    Settings settings;
    AppContext app{shell, settings, dir.path()};
    CallContext ctx{app, "main", {}};
    Args exporting;
    exporting.set("runId", "e1");
    exporting.set("backup", request);
    exporting.set("withoutMissingImages", nullptr);
    ASSERT_TRUE(export_backup(exporting, ctx));
    Args saving;
    saving.set("runId", "e1");
    saving.set("handle", "chosen");
    ASSERT_TRUE(save_backup_export(saving, ctx));
    ASSERT_GT(std::filesystem::file_size(elsewhere.path() / "backup.json"), std::size_t{600} << 20);

    ChosenFileShell opening(elsewhere.path() / "backup.json");
    AppContext reading_app{opening, settings, dir.path()};
    CallContext reading{reading_app, "main", {}};
    Args args;
    args.set("runId", "d1");
    args.set("handle", "chosen");
    auto read = as_sent(read_backup_import(args, reading));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["images"], trades);
    EXPECT_EQ(files_below(staging() / "import-d1").size(), trades);
    ASSERT_TRUE(call(end_backup_run, {{"runId", "d1"}}));
}

// The text besides the images and the tree read from it are bounded, each with a refusal that
// names its limit; images weigh on neither, and a backup as the app writes it stays well inside.
TEST(BackupLimits, TheTextAndItsTreeAreBoundedAndImagesAreNot) {
    TempDir dir;
    const std::atomic<bool> stop{false};
    const BackupLimits limits{
        .text_bytes = std::size_t{1} << 20, .tree_per_text_byte = 4, .tree_floor_bytes = 64 << 10};
    const auto read = [&](const std::string &text) {
        std::filesystem::remove_all(dir.path() / "staged");
        std::filesystem::create_directories(dir.path() / "staged");
        BackupReader reader(dir.path(), dir.path() / "staged", stop, limits);
        for (std::size_t at = 0; at < text.size(); at += 65536)
            if (auto taken = reader.read(std::string_view(text).substr(at, 65536)); !taken)
                return std::expected<StagedBackup, CommandError>(std::unexpected(taken.error()));
        return reader.finish();
    };
    Json numbers = Json::array();
    for (int i = 0; i < 100000; ++i)
        numbers.push_back(i % 10);
    Json trades = Json::array();
    const std::string image = "data:image/png;base64," + std::string(400000, 'A');
    for (int i = 0; i < 8; ++i) // 3 MB of images, three times the text limit
        trades.push_back({{"id", "t" + std::to_string(i)}, {"charts", {{"h1", {{"img", image}}}}}});
    struct Case {
        const char *what;
        std::string text;
        std::string refusal; // empty: read
    };
    const Case cases[] = {
        {"images past the text limit", Json{{"trades", trades}}.dump(), ""},
        {"small numbers written as the app writes them", Json{{"numbers", numbers}}.dump(2), ""},
        {"small numbers packed", Json{{"numbers", numbers}}.dump(),
         backup_tree_too_large_text(4 * Json{{"numbers", numbers}}.dump().size())},
        {"text past the limit", Json{{"notes", std::string(std::size_t{1} << 20, 'n')}}.dump(),
         backup_text_too_large_text(limits)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = read(c.text);
        if (c.refusal.empty()) {
            ASSERT_TRUE(answer) << answer.error().message;
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, ErrorCode::InvalidArgs);
        EXPECT_EQ(answer.error().message, c.refusal);
    }
    EXPECT_EQ(backup_text_too_large_text(limits),
              "That backup is too large to restore: its text besides the screenshots passes 1 MB, "
              "more than this app reads into memory.");
}

// An image past the limit is refused, naming it and the limit, as soon as its text is longer
// than such an image's: before its string has ended, so it is never held whole. One with escapes,
// which only the parser reads, is refused when it is decoded.
TEST(BackupLimits, AnImagePastTheLimitIsRefusedByNameBeforeItIsHeld) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "staged");
    const std::atomic<bool> stop{false};
    const BackupLimits limits{.image_bytes = std::size_t{1} << 20};
    const std::string small = "data:image/png;base64," + std::string(4000, 'A');
    const std::string large = "data:image/png;base64," + std::string(std::size_t{3} << 20, 'A');
    struct Case {
        const char *what;
        std::string before; // the text up to the large image's string
        std::string named;
    };
    const Case cases[] = {
        {"a single profile's entry evidence", R"({"trades":[{"entryEvidence":{"image":")",
         "of trade 1 (entry evidence)"},
        {"a chart section", R"({"profiles":[{"trades":[{"id":"a"},{"charts":{"h1":{"img":")",
         "of trade 2 of profile 1 (chart section \"h1\")"},
        {"an annotated gallery",
         R"({"profiles":[{},{"trades":[{"charts":{"annotated":{"imgs":[")" + small + R"(",")",
         "of trade 1 of profile 2 (annotated image 2)"},
    };
    const std::string refusal_end = " is larger than 1 MB, the most a screenshot may take.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BackupReader reader(dir.path(), dir.path() / "staged", stop, limits);
        const std::string text = c.before + large;
        std::optional<CommandError> refused;
        std::size_t at = 0;
        for (; at < text.size() && !refused; at += 65536)
            if (auto taken = reader.read(std::string_view(text).substr(at, 65536)); !taken)
                refused = taken.error();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message, "The screenshot " + std::string(c.named) + refusal_end);
        EXPECT_EQ(refused->code, ErrorCode::InvalidArgs);
        EXPECT_LT(at, c.before.size() + (std::size_t{3} << 19)) << "refused only at " << at;
    }
    // Just past the limit, its text within the slack kept for a header: refused as it is decoded
    // when it ends, written with escapes or not.
    const std::string just_past((((std::size_t{1} << 20) + 2) / 3) * 4, 'A');
    for (const std::string slash : {"/", "\\/"}) {
        SCOPED_TRACE(slash);
        BackupReader reader(dir.path(), dir.path() / "staged", stop, limits);
        const std::string text = R"({"trades":[{"charts":{"h1":{"img":"data:image)" + slash +
                                 "png;base64," + just_past + R"("}}}]})";
        // Either the read or the finish refuses it, by the same text.
        auto read = reader.read(text);
        auto finished =
            read ? reader.finish()
                 : std::expected<StagedBackup, CommandError>(std::unexpected(read.error()));
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().message,
                  "The screenshot of trade 1 (chart section \"h1\")" + refusal_end);
    }
    EXPECT_EQ(BackupLimits{}.image_bytes, max_screenshot_bytes);
}

// A backup of many small numbers costs the host at most a few times its text, its reply
// included: packed past the bound on its tree, it is refused, naming the bound, and leaves
// nothing; written as the app writes them, it is read. The tree is counted, never built, and the
// text goes to the page as it is.
TEST_F(BackupTest, ManySmallNumbersCostAtMostAFewTimesTheirText) {
    // Under the sanitizers the allocator keeps what is freed a while, so the peak tells nothing
    // of the reader: a smaller text there only checks the answers.
    const std::size_t text_bytes =
        testing_support::under_sanitizers ? std::size_t{2} << 20 : std::size_t{32} << 20;
    const auto numbers = [&](std::string_view between) {
        std::string digits;
        for (char digit = '0'; digit <= '9'; ++digit)
            digits.append(1, digit).append(between);
        std::string text = R"({"profiles":[],"numbers":[)";
        text.reserve(text_bytes + digits.size() + 64);
        while (text.size() < text_bytes)
            text += digits;
        return text + "0]}";
    };
    struct Case {
        const char *what;
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"packed", numbers(","), true},
        {"indented as the app writes them", numbers(",\n      "), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long before = testing_support::restart_peak_memory();
        const std::string reply = reply_envelope(upload_text("n1", c.text, std::size_t{1} << 20));
        const long grown_kib = testing_support::peak_growth_kib(before);
        if (c.refused) {
            const Json answer = Json::parse(reply);
            EXPECT_EQ(answer["ok"], false);
            EXPECT_EQ(answer["code"], error_code_name(ErrorCode::InvalidArgs));
            EXPECT_EQ(answer["error"], backup_tree_too_large_text(4 * c.text.size()));
            EXPECT_TRUE(files_below(staging()).empty());
        } else {
            // The text as it was, with no image to stage: the page parses it.
            EXPECT_TRUE(reply == R"({"ok":true,"value":{"data":)" + c.text + R"(,"images":0}})");
            ASSERT_TRUE(call(end_backup_run, {{"runId", "n1"}}));
        }
        if (!testing_support::under_sanitizers) {
            EXPECT_LT(grown_kib * 1024, static_cast<long>(4 * c.text.size()));
        }
    }
}

TEST_F(BackupTest, AStoreThatFailsRemovesTheImagesItWrote) {
    auto read = import_text("s1", read_file_bytes(fixture / "backup.json"));
    ASSERT_TRUE(read) << read.error();
    Json trades = (*read)["data"]["profiles"][0]["trades"];
    // The second trade names an image that is not there.
    trades[1]["charts"]["h1"] = {{"img", "file:p1/none/missing.png"}};
    auto stored =
        call(store_backup_images, {{"runId", "s1"}, {"profileId", "n9"}, {"trades", trades}});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message, "Image file not found");
    EXPECT_TRUE(files_below(dir.path() / "screenshots/n9").empty());
}

} // namespace
} // namespace quillmark
