// A backup the host wrote goes back in through a browser's upload address, however large its
// screenshots make it: the body is streamed into the import, never held, and no body limit
// meant for commands applies to it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "main/command_table.hpp"
#include "platform/file_descriptor.hpp"
#include "shell/running_browser_shell.hpp"
#include "support/large_backup.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::RunningBrowserShell;
using testing_support::TempDir;

// The value of a command's reply envelope; fails the test on a refusal.
Json value_of(const std::pair<int, std::string> &reply) {
    // GoogleTest's ASSERT macros work only in functions that return void, so this one records the
    // failure and goes on.
    EXPECT_EQ(reply.first, 200) << reply.second;
    const Json envelope = Json::parse(reply.second);
    EXPECT_EQ(envelope["ok"], true) << reply.second;
    // A reply without a value gives null, so commands that answer nothing can pass through here
    // too.
    return envelope.value("value", Json());
}

// Sends `message` as the client holding `page`, waiting as long as a large backup's export takes.
std::pair<int, std::string> send_slow(const RunningBrowserShell &host, const std::string &page,
                                      const Json &message) {
    httplib::Client client("127.0.0.1", host.port);
    client.set_read_timeout(std::chrono::seconds(600));
    auto reply =
        client.Post("/_qm/request", {{"X-Quillmark-Token", host.token}, {"X-Quillmark-Page", page}},
                    message.dump(), "application/json");
    // A request that got no HTTP answer comes back as status 0 with httplib's text, so value_of
    // fails on it and prints the reason.
    if (!reply)
        return {0, httplib::to_string(reply.error())};
    return {reply->status, reply->body};
}

TEST(BackupUpload, ABackupWithMoreThan600MBOfScreenshotsIsRestoredThroughTheUploadAddress) {
    if (testing_support::under_sanitizers)
        GTEST_SKIP() << "640 MB of screenshots: run by the plain build";
    TempDir dir;
    constexpr std::size_t trades = 160;
    // 160 images of 4 MiB are 671,088,640 bytes, more than the 600 MiB (629,145,600) the export
    // has to exceed below.
    constexpr std::size_t image_bytes = std::size_t{4} << 20; // 640 MiB of screenshots
    const Json request = testing_support::write_large_profile(dir.path(), trades, image_bytes);
    RunningBrowserShell host(dir.path());
    ASSERT_TRUE(host.start(command_table()));
    const std::string page = host.agent("main");

    const Json exported = value_of(send_slow(
        host, page,
        RunningBrowserShell::invoke("export_backup", {{"runId", "e1"}, {"backup", request}})));
    // The run id given to the export is part of the staged file's name. The run is ended only at
    // the bottom of the test, after the upload has read the file.
    const auto file = dir.path() / "backup-staging" / "export-e1.json.tmp";
    const std::size_t size = exported["bytes"].get<std::size_t>();
    ASSERT_GT(size, std::size_t{600} << 20);
    ASSERT_EQ(std::filesystem::file_size(file), size);

    // The offer answers a one-run address; the body then goes there by plain HTTP and not as a
    // command.
    const Json offered = value_of(
        host.send(page, RunningBrowserShell::invoke("offer_backup_import", {{"runId", "i1"}})));
    FileDescriptor backup(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(backup.valid());
    httplib::Client client("127.0.0.1", host.port);
    client.set_read_timeout(std::chrono::seconds(300));
    // Writing gets a long limit as well, because the host may stop reading the socket for a while
    // as it works through what it has.
    client.set_write_timeout(std::chrono::seconds(300));
    // The only buffer on the sending side: the test holds 1 MiB of the backup at a time, whatever
    // the file's size.
    std::vector<char> piece(std::size_t{1} << 20);
    // With the size given beforehand httplib sends it as the content length and calls the lambda
    // again and again, with the offset reached so far, until that many bytes are out.
    auto reply = client.Post(
        offered["url"].get<std::string>(),
        {{"X-Quillmark-Token", host.token},
         {"X-Quillmark-Page", page},
         {"Sec-Fetch-Site", "same-origin"}},
        size,
        [&](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            // pread takes the offset from the call, so no file position has to be kept in step.
            // The length is cut to the buffer, as httplib may ask for all that remains.
            const ssize_t got = ::pread(backup.get(), piece.data(), std::min(length, piece.size()),
                                        static_cast<off_t>(offset));
            // False breaks the upload off. An early end of the file or a read error therefore ends
            // it, where true without any bytes would have the lambda called forever.
            return got > 0 && sink.write(piece.data(), static_cast<std::size_t>(got));
        },
        "application/octet-stream");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    const Json read = value_of({reply->status, reply->body});
    EXPECT_EQ(read["images"], trades);
    ASSERT_EQ(read["data"]["profiles"].size(), 1u);
    EXPECT_EQ(read["data"]["profiles"][0]["trades"].size(), trades);
    // Whichever file the iterator gives first will do, since the images are written at one size.
    // Exactly 4 MiB shows that the import stored the image's own bytes and not an encoded form.
    EXPECT_EQ(std::filesystem::file_size(
                  dir.path() / "backup-staging" / "import-i1" /
                  std::filesystem::directory_iterator(dir.path() / "backup-staging" / "import-i1")
                      ->path()
                      .filename()),
              image_bytes);
    // Both runs are ended through the host, and value_of turns a refusal of either into a failure.
    value_of(host.send(page, RunningBrowserShell::invoke("end_backup_run", {{"runId", "i1"}})));
    value_of(host.send(page, RunningBrowserShell::invoke("end_backup_run", {{"runId", "e1"}})));
}

} // namespace
} // namespace quillmark
