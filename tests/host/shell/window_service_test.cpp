// Answering window operations in terms of a backend's primitives: the same rules and texts for
// every backend, close requests through the host's hook and the window's own page, chosen files.
#include "shell/window_service.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "support/null_shell.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::read_file_bytes;
using testing_support::TempDir;

// Windows by label, and every primitive called, in order, as "<primitive> <label>".
class WindowsShell final : public testing_support::NullShell {
public:
    // The set keeps labels sorted, so the list comes out in alphabetical order whatever the order
    // of opening.
    std::vector<std::string> window_labels() const override {
        return {windows.begin(), windows.end()};
    }
    bool has_window(std::string_view label) const override {
        return windows.contains(std::string(label));
    }
    // Registers the window before answering, so a second create with the same label finds it
    // through `has_window`. The answer is an object made up here, which lets a test see that the
    // service hands on the backend's own answer.
    CommandResult open_window(const WindowSpec &spec) override {
        windows.insert(spec.label);
        calls.push_back("open " + spec.label + " ?" + spec.query + " " +
                        spec.title.value_or("(no title)"));
        return Json{{"opened", spec.label}};
    }
    void destroy_window(std::string_view label) override {
        windows.erase(std::string(label));
        record("destroy", label);
    }
    void show_window(std::string_view label) override { record("show", label); }
    void hide_window(std::string_view label) override { record("hide", label); }
    void focus_window(std::string_view label) override { record("focus", label); }
    void maximize_window(std::string_view label) override { record("maximize", label); }
    void set_window_title(std::string_view label, const std::string &title) override {
        record("title", label);
        titles[std::string(label)] = title;
    }
    // Interception is remembered by the caller's label and not by its id, because
    // `intercepts_close` is asked with a label alone.
    void set_intercept_close(const WindowCaller &caller, bool enabled) override {
        if (enabled)
            intercepting.insert(caller.label);
        else
            intercepting.erase(caller.label);
    }
    bool intercepts_close(std::string_view label) const override {
        return intercepting.contains(std::string(label));
    }
    // An absent target or source is stored as null, so one JSON comparison checks all four parts
    // of an event.
    void emit(std::string_view event, const Json &payload, std::optional<std::string_view> target,
              std::optional<std::string_view> source) override {
        events.push_back(Json{{"event", event},
                              {"payload", payload},
                              {"target", target ? Json(*target) : Json(nullptr)},
                              {"source", source ? Json(*source) : Json(nullptr)}});
    }
    // Keeps the callback instead of calling it: a test plays the user by calling `pending_dialog`
    // when it wants the choice made. A later dialog replaces the callback of an earlier one.
    void choose_file_path(const WindowCaller &, const FileDialogRequest &,
                          FilePathChosen chosen) override {
        pending_dialog = std::move(chosen);
    }
    CommandResult open_external(const std::string &url) override {
        record("open_external", url);
        return Json(nullptr);
    }

    void record(std::string_view what, std::string_view label) {
        calls.push_back(std::string(what) + " " + std::string(label));
    }

    // Both windows exist from the start without an "open" entry, so `calls` holds only what a test
    // caused.
    std::set<std::string> windows{"main", "other"};
    std::set<std::string> intercepting;
    std::map<std::string, std::string> titles;
    std::vector<std::string> calls;
    std::vector<Json> events;
    // Empty until a dialog has been asked for; calling it before that would throw.
    FilePathChosen pending_dialog;
};

class WindowServiceTest : public ::testing::Test {
protected:
    // Answers `message` from `caller` and returns the answer, which must come at once.
    CommandResult ask(Json message, const WindowCaller &caller = {7, "main"}) {
        // The callback writes into this local by reference, so it must run before `ask` returns.
        // An operation that answers later, such as a dialog, has to call `service.answer` itself
        // with a variable that lives long enough.
        std::optional<CommandResult> answer;
        message["kind"] = "shell";
        service.answer(caller, message, [&answer](CommandResult result) { answer = result; });
        EXPECT_TRUE(answer) << "no answer to " << message;
        return answer.value_or(CommandResult(Json("no answer")));
    }

    // Declared ahead of `service`, which holds on to the shell and whose hook writes to
    // `hook_calls`. Members are destroyed in reverse order, so both outlive it.
    WindowsShell shell;
    std::vector<std::string> hook_calls;
    // The host's say in a close: `main` is kept open and other windows may go. Each question is
    // logged before it is answered, so tests can count them.
    WindowService service{shell, [this](std::string_view label) {
                              hook_calls.emplace_back(label);
                              return label == "main" ? CloseDecision::Prevent
                                                     : CloseDecision::Allow;
                          }};
};

// The window is looked up before anything else happens. For `close` that means before the host's
// hook, which must not hear of a window that is not there; the empty `hook_calls` at the end
// proves it.
TEST_F(WindowServiceTest, OperationsOnAWindowThatDoesNotExistAreNotFoundAndTouchNothing) {
    for (const char *op : {"close", "show", "hide", "focus", "maximize"}) {
        auto answer = ask({{"op", op}, {"label", "gone"}});
        ASSERT_FALSE(answer) << op;
        EXPECT_EQ(answer.error().message, "window gone not found");
        EXPECT_EQ(answer.error().code, ErrorCode::NotFound);
    }
    auto title = ask({{"op", "title"}, {"label", "gone"}, {"title", "x"}});
    ASSERT_FALSE(title);
    // Compares code and message in one go.
    EXPECT_EQ(title.error(), CommandError(ErrorCode::NotFound, "window gone not found"));
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_TRUE(hook_calls.empty());
}

// Each request names `other` while the caller is `main`, so the log shows that the primitive gets
// the label from the message and not the caller's.
TEST_F(WindowServiceTest, EachOperationReachesItsPrimitive) {
    for (const char *op : {"show", "hide", "focus", "maximize"})
        EXPECT_EQ(ask({{"op", op}, {"label", "other"}}), Json(nullptr)) << op;
    EXPECT_EQ(ask({{"op", "title"}, {"label", "other"}, {"title", "Charts"}}), Json(nullptr));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show other", "hide other", "focus other",
                                                     "maximize other", "title other"}));
    EXPECT_EQ(shell.titles["other"], "Charts");
    EXPECT_EQ(ask({{"op", "list"}}), (Json{"main", "other"}));
    // `label` takes no argument: it answers the label of the window that asks, here caller 3.
    EXPECT_EQ(ask({{"op", "label"}}, {3, "other"}), Json("other"));
}

// The second create is refused by the service and never reaches the backend, so the log keeps a
// single "open" entry. In that entry "(no title)" is the fake's mark for a title that was left
// out.
TEST_F(WindowServiceTest, CreatingOpensTheWindowOnceAndAnswersWhatTheBackendAnswers) {
    EXPECT_EQ(ask({{"op", "create"}, {"label", "suite:child/1"}, {"query", "a=1"}}),
              (Json{{"opened", "suite:child/1"}}));
    auto again = ask({{"op", "create"}, {"label", "suite:child/1"}, {"title", "T"}});
    ASSERT_FALSE(again);
    // Conflict sets a label already in use apart from a malformed one, which is InvalidArgs.
    EXPECT_EQ(again.error(),
              CommandError(ErrorCode::Conflict, "a window labelled suite:child/1 already exists"));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open suite:child/1 ?a=1 (no title)"}));
}

// The hook is asked first, and its Allow leads to the destroy.
TEST_F(WindowServiceTest, ClosingAWindowAsksTheHostThenClosesItWhenAllowed) {
    EXPECT_EQ(ask({{"op", "close"}, {"label", "other"}}), Json(nullptr));
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"other"}));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"destroy other"}));

    // The host keeps `main` open (it starts the quit instead).
    EXPECT_EQ(ask({{"op", "close"}, {"label", "main"}}), Json(nullptr));
    // Prevent is not an error: the page still gets null, the window stays, and no event is sent
    // because `main` does not intercept its close.
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"other", "main"}));
    EXPECT_TRUE(shell.has_window("main"));
    EXPECT_TRUE(shell.events.empty());
}

// A close goes through two questions: first the host's hook, then whether the window intercepts.
// If it does, its page gets an event instead of the window being destroyed.
TEST_F(WindowServiceTest, AWindowThatInterceptsItsCloseIsAskedWhoeverClosesIt) {
    EXPECT_EQ(ask({{"op", "intercept_close"}, {"enabled", true}}, {9, "other"}), Json(nullptr));
    // The source is null even when a window asked for the close, so the page cannot tell from the
    // event who wants it gone.
    const Json request{{"event", close_requested_event},
                       {"payload", nullptr},
                       {"target", "other"},
                       {"source", nullptr}};
    // Another window closes it, it closes itself, the user closes it: each time its page decides.
    ask({{"op", "close"}, {"label", "other"}});
    ask({{"op", "close"}, {"label", "other"}}, {9, "other"});
    // The way in for a close that comes from the user and not from a message; it follows the same
    // steps and sends the same event.
    service.request_close("other");
    EXPECT_EQ(shell.events, (std::vector<Json>{request, request, request}));
    // The hook ran for each of the three closes, although its Allow did not destroy the window.
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"other", "other", "other"}));
    EXPECT_TRUE(shell.calls.empty());

    // `main` intercepting its close: the host's hook runs and the page is asked too.
    ask({{"op", "intercept_close"}, {"enabled", true}});
    // The hook answers Prevent for `main`, yet the event is still sent: the host's refusal does
    // not keep the page from hearing of the request.
    service.request_close("main");
    EXPECT_EQ(shell.events.back()["target"], "main");
    EXPECT_TRUE(shell.has_window("main"));

    // Once it stops intercepting, the close happens.
    ask({{"op", "intercept_close"}, {"enabled", false}}, {9, "other"});
    // With the flag cleared, the same request that sent an event before now destroys the window.
    // It is the first primitive logged in this test.
    ask({{"op", "close"}, {"label", "other"}}, {9, "other"});
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"destroy other"}));
}

// The source is taken from the caller and not from the message, so a page cannot send in another
// window's name. "x" is not among the fake's windows, and emitting does not require it to be.
TEST_F(WindowServiceTest, EventsCarryTheSendingWindowsLabel) {
    EXPECT_EQ(ask({{"op", "emit"}, {"event", "e"}, {"payload", 1}, {"target", nullptr}}, {4, "x"}),
              Json(nullptr));
    EXPECT_EQ(ask({{"op", "emit"}, {"event", "f"}, {"target", "main"}}, {4, "x"}), Json(nullptr));
    EXPECT_EQ(shell.events,
              (std::vector<Json>{
                  {{"event", "e"}, {"payload", 1}, {"target", nullptr}, {"source", "x"}},
                  {{"event", "f"}, {"payload", nullptr}, {"target", "main"}, {"source", "x"}}}));
}

TEST_F(WindowServiceTest, OnlyLinksThePolicyAllowsLeaveTheApplication) {
    for (const char *url : {"javascript:alert(1)", "file:///etc/passwd", "https://", "ftp://x"}) {
        auto answer = ask({{"op", "open_link"}, {"url", url}});
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(
            answer.error(),
            CommandError(ErrorCode::Refused,
                         "Only mailto:, tel:, http:// and https:// addresses can be opened."));
    }
    EXPECT_EQ(ask({{"op", "open_link"}, {"url", "https://example.com/a"}}), Json(nullptr));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open_external https://example.com/a"}));
}

// An error from reading the message becomes the answer with its code and text unchanged, and no
// primitive is called.
TEST_F(WindowServiceTest, ReadingRefusalsAreTheAnswer) {
    auto answer = ask({{"op", "create"}, {"label", "a b"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              CommandError(ErrorCode::InvalidArgs, std::string(invalid_window_label_text)));
    EXPECT_TRUE(shell.calls.empty());
}

// Pages never get a path. The service keeps the chosen path and answers a handle, which is bound
// to the window that chose and is good for one write.
TEST_F(WindowServiceTest, AChosenFileIsWrittenOnceByTheWindowThatChoseIt) {
    TempDir folder;
    const WindowCaller chooser{5, "other"};
    std::optional<CommandResult> handle;
    // Calls the service directly because the answer comes only when `pending_dialog` is run below;
    // `ask` would report it as missing.
    service.answer(chooser, {{"kind", "shell"}, {"op", "save_dialog"}},
                   [&handle](CommandResult result) { handle = result; });
    ASSERT_FALSE(handle) << "the dialog answers once the user has chosen";
    ASSERT_TRUE(shell.pending_dialog);
    shell.pending_dialog(std::optional(folder.path() / "out.json"));
    // Three layers are checked in order: the dialog has answered, the answer is not an error, and
    // its value is a text.
    ASSERT_TRUE(handle && *handle && (*handle)->is_string());
    const std::string token = (*handle)->get<std::string>();

    const Json write{{"op", "write_chosen_file"}, {"handle", token}, {"text", "{}"}};
    // Another window is told the same as for an unknown handle. Its attempt must not spend the
    // handle either, since the chooser's own write succeeds right after.
    auto foreign = ask(write, {6, "main"});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(),
              CommandError(ErrorCode::NotFound,
                           "The chosen file is no longer available. Choose it again."));
    EXPECT_EQ(ask(write, chooser), Json(nullptr));
    EXPECT_EQ(read_file_bytes(folder.path() / "out.json"), "{}");
    EXPECT_FALSE(ask(write, chooser)) << "a handle is spent by its write";

    // Cancelled: null. A window that has gone can no longer write what it chose.
    service.answer(chooser, {{"kind", "shell"}, {"op", "save_dialog"}},
                   [&handle](CommandResult result) { handle = result; });
    // An empty optional is how a backend reports that the user cancelled. `handle` still held the
    // first token, so the null below shows that a new answer came.
    shell.pending_dialog(std::optional<std::filesystem::path>());
    EXPECT_EQ(*handle, Json(nullptr));
    service.answer(chooser, {{"kind", "shell"}, {"op", "save_dialog"}},
                   [&handle](CommandResult result) { handle = result; });
    shell.pending_dialog(std::optional(folder.path() / "late.json"));
    // Handles are dropped by the caller's id, so the write is refused even though it comes with
    // the same id and label as the chooser.
    service.window_gone(chooser.id);
    // The first star opens the optional and the second the result, leaving the JSON text of the
    // handle.
    EXPECT_FALSE(ask({{"op", "write_chosen_file"}, {"handle", **handle}, {"text", "x"}}, chooser));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "late.json"));
}

} // namespace
} // namespace quillmark
