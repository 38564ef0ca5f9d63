// Something other than a regular file where a document, an image or a data file belongs (a FIFO
// someone made there): the command that reads it is refused with `io` at once and never waits
// on it, so the commands queued behind it, and the quit, still run.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct FifoCase {
    std::string name;
    std::string fifo; // inside the data folder
    std::string command;
    std::string args;
};

void PrintTo(const FifoCase &c, std::ostream *out) { *out << c.name; }

class NonRegularFiles : public ::testing::TestWithParam<FifoCase> {
protected:
    fs::path root() const { return m_dir.path() / "app"; }

    TempDir m_dir;
};

TEST_P(NonRegularFiles, AreRefusedWithIoWithoutWaitingOnThem) {
    const FifoCase &c = GetParam();
    const fs::path fifo = root() / c.fifo;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CommandDispatch call(root());

    auto answer = std::async(std::launch::async, [&] { return call(c.command, c.args); });
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << c.command << " waited on the FIFO";
        // A writer that comes and goes lets the waiting reader on, so the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    const CommandResult result = answer.get();
    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(result.error().code, ErrorCode::Io) << result.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NonRegularFiles,
    ::testing::Values(FifoCase{"ReadDocument", "data/global.json", "read_json",
                               R"({"key":"global"})"},
                      FifoCase{"ReadDocumentWithItsFingerprint", "data/profiles/p1.json",
                               "read_json", R"({"key":"profile_p1","withFingerprint":true})"},
                      FifoCase{"WriteDocumentOverIt", "data/global.json", "write_json",
                               R"({"key":"global","value":{"a":1},"expected":{"a":0}})"},
                      FifoCase{"EditDocument", "data/global.json", "patch_json",
                               R"({"key":"global","updates":[{"path":["a"],"value":1}]})"},
                      FifoCase{"ReadImage", "screenshots/p1/t1/a.png", "read_image_bytes",
                               R"({"relPath":"p1/t1/a.png"})"},
                      FifoCase{"ReadMarkdown", "memory/p1/trader-profile.md",
                               "read_profile_markdown", R"({"profileId":"p1"})"},
                      FifoCase{"ChartPreferences", "data/quillmark_chart_preferences_v1.json",
                               "patch_chart_preferences",
                               R"({"updates":[{"path":["chartType"],"value":"bars"}]})"},
                      FifoCase{"ReadTicks", "market_data/ticks/ds1.bin", "read_tick_minute_bars",
                               R"({"datasetId":"ds1","fromMs":0,"toMs":1})"}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quillmark
