// patch_chart_preferences through the dispatcher and the product's command table.
#include "storage/chart_preferences_command.hpp"

#include <future>

#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"
#include "main/command_table.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::NullShell;
using testing_support::read_file_bytes;
using testing_support::TempDir;

class PatchChartPreferencesCommand : public ::testing::Test {
protected:
    // Waits for the answer, since a command may finish on a worker thread. The callback refers to
    // the local promise, so returning earlier would leave it dangling. There is no timeout: a
    // command that never answers hangs the test.
    CommandResult call(std::string args) {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        m_dispatcher.dispatch("patch_chart_preferences", Json::parse(args), "main",
                              [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        return future.get();
    }
    std::filesystem::path document() const {
        return m_dir.path() / "data" / "quillmark_chart_preferences_v1.json";
    }

    // The order matters: the context refers to the shell and settings, and the dispatcher to the
    // context and the workers. Destruction runs backwards, so the dispatcher ends before the
    // workers it uses.
    TempDir m_dir;
    NullShell m_shell;
    Settings m_settings;
    AppContext m_app{m_shell, m_settings, m_dir.path()};
    TaskRunner m_tasks;
    Dispatcher m_dispatcher{command_table(), m_app, m_tasks, m_app.shell};
};

TEST_F(PatchChartPreferencesCommand, StoresTheDocumentUnderItsKeyAndAnswersIt) {
    auto reply = call(R"({"updates":[{"path":["chartType"],"value":"bars"}]})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["chartType"], "bars");
    EXPECT_EQ((*reply)["revision"], 1);
    // Comparing the dumped texts also checks that the file and the answer have their members in
    // the same order.
    EXPECT_EQ(Json::parse(read_file_bytes(document())).dump(), reply->dump());
}

TEST_F(PatchChartPreferencesCommand, RefusesABadRecordAsAnArgument) {
    auto reply = call(R"({"updates":[{"path":["chartType"],"remove":1}]})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "invalid args `updates` for command `patch_chart_preferences`: "
                             "update 0: `remove` must be true or false");
    // The refusal comes before anything is written, so not even an empty document is left behind.
    EXPECT_FALSE(std::filesystem::exists(document()));
}

// The value alone, 500 arrays deep, would fit. Its path has 16 segments, so the document and the
// objects for the first 15 segments add 16 levels around it: 16 + 500 = 516, over the limit of
// 512.
TEST_F(PatchChartPreferencesCommand, RefusesAValueTooDeepToReadBackAndKeepsTheStoredDocument) {
    ASSERT_TRUE(call(R"({"updates":[{"path":["chartType"],"value":"bars"}]})"));
    const std::string stored = read_file_bytes(document());
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    auto reply = call(R"({"updates":[{"path":["preferences","1","2","3","4","5","6","7","8","9",)"
                      R"("10","11","12","13","14","15"],"value":)" +
                      deep + "}]}");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with("Refused: the document would nest arrays and "
                                                  "objects more than 512 levels deep"))
        << reply.error();
    EXPECT_EQ(read_file_bytes(document()), stored);
    // An edit without updates still has to read the stored document, so its success shows that the
    // document is readable.
    EXPECT_TRUE(call(R"({"updates":[]})"));
}

// An unreadable document is an error by default, so it is not silently replaced. With `startFresh`
// the seed takes its place and its revision 0 is raised to 1.
TEST_F(PatchChartPreferencesCommand, StartsFreshOnlyWhenAsked) {
    testing_support::write_file_bytes(document(), "not json");
    EXPECT_FALSE(call(R"({"updates":[]})"));
    auto reply = call(R"({"updates":[],"seed":{"revision":0},"startFresh":true})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"revision":1})");
}

TEST_F(PatchChartPreferencesCommand, AnswersTheDataFolderFailure) {
    // The context carries the failed folder lookup as a value; it surfaces only when a command
    // needs the folder, and then as that command's answer.
    AppContext app{m_shell, m_settings,
                   std::unexpected(std::string("Could not resolve app data directory"))};
    Dispatcher dispatcher{command_table(), app, m_tasks, app.shell};
    std::promise<CommandResult> promise;
    dispatcher.dispatch("patch_chart_preferences", Json::parse(R"({"updates":[]})"), "main",
                        [&promise](CommandResult r) { promise.set_value(std::move(r)); });
    auto reply = promise.get_future().get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Could not resolve app data directory");
}

} // namespace
} // namespace quillmark
