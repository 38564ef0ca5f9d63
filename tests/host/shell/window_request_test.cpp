// Reading the window operations pages ask for: every member's rules and the texts of refusals.
#include "shell/window_request.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

// Builds a request as a page would send it. `kind` and `op` are written last, so they win over
// members of the same name. `members` may also be null, which is what a bare `{}` argument makes:
// the first key written turns it into an object.
Json shell_op(std::string op, Json members = Json::object()) {
    members["kind"] = "shell";
    members["op"] = std::move(op);
    return members;
}

// Windows and events share one alphabet but not one length limit: 64 characters for a label, 128
// for an event name. Each limit is tried at its last accepted length and one past it.
TEST(WindowRequest, LabelsAndEventNamesAreLettersDigitsDashUnderscoreColonAndSlash) {
    for (std::string_view label : {"main", "backtest-charts", "page_2", "suite:child/1", "a"}) {
        EXPECT_TRUE(is_valid_window_label(label)) << label;
        EXPECT_TRUE(is_valid_event_name(label)) << label;
    }
    EXPECT_TRUE(is_valid_window_label(std::string(64, 'a')));
    EXPECT_TRUE(is_valid_event_name(std::string(128, 'a')));
    // Needs no rule of its own: the colon and slashes of the scheme are already in the alphabet.
    EXPECT_TRUE(is_valid_event_name("quillmark://close-requested"));
    // Slash is allowed but the dot is not, and that is what keeps "../main" out. "é" shows that
    // letters means ASCII letters, and the empty text is refused as well.
    for (std::string_view bad : {"", "a b", "../main", "a.b", "é", "a\nb", "a#b", "a?b"}) {
        EXPECT_FALSE(is_valid_window_label(bad)) << bad;
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    }
    EXPECT_FALSE(is_valid_window_label(std::string(65, 'a')));
    EXPECT_FALSE(is_valid_event_name(std::string(129, 'a')));
}

// One message that must be refused, with the exact text and code expected. `code` comes last with
// a default, so a case names it only when the refusal is not InvalidArgs.
struct RefusalCase {
    const char *name;
    Json message;
    const char *text;
    ErrorCode code = ErrorCode::InvalidArgs;
};

class WindowRequestRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The assertion has to stop the test here: reading `error()` of a result that holds a value is
// undefined.
TEST_P(WindowRequestRefusal, NamesTheProblem) {
    auto read = read_window_request(GetParam().message);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, GetParam().text);
    EXPECT_EQ(read.error().code, GetParam().code);
}

// Kept as plain pointers to fit `RefusalCase::text`. They are compared as C strings, so the
// characters of both constants must end in a null.
const char *const label_text = invalid_window_label_text.data();
const char *const event_text = invalid_event_name_text.data();

// The first case is written out by hand because `shell_op` would add the `op` it has to lack. Only
// the unknown operation expects NotFound. A member of the wrong type gets the same text as a
// missing one: a number as `title` and a null `url` are both "needs the text". The case name
// becomes part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRequestRefusal,
    ::testing::Values(
        RefusalCase{"NoOperation", {{"kind", "shell"}}, "a shell message needs the text `op`"},
        RefusalCase{"UnknownOperation", shell_op("exec"), "unknown shell operation `exec`",
                    ErrorCode::NotFound},
        RefusalCase{"LabelWithPath", shell_op("create", {{"label", "../main"}}), label_text},
        RefusalCase{"LabelTooLong", shell_op("show", {{"label", std::string(65, 'a')}}),
                    label_text},
        RefusalCase{"EmptyLabel", shell_op("close", {{"label", ""}}), label_text},
        RefusalCase{"QueryLeavingThePage", shell_op("create", {{"label", "w"}, {"query", "a#b"}}),
                    "A window query is printable ASCII without spaces or \"#\"."},
        RefusalCase{"QueryWithSpace", shell_op("create", {{"label", "w"}, {"query", "a b"}}),
                    "A window query is printable ASCII without spaces or \"#\"."},
        RefusalCase{"TitleNotText", shell_op("create", {{"label", "w"}, {"title", 3}}),
                    "shell operation `create` needs the text `title`"},
        RefusalCase{"EventName", shell_op("emit", {{"event", "a b"}}), event_text},
        RefusalCase{"EventMissing", shell_op("emit"),
                    "shell operation `emit` needs the text `event`"},
        RefusalCase{"EmitTargetNotText", shell_op("emit", {{"event", "e"}, {"target", 3}}),
                    "shell operation `emit` needs the text `target` or null"},
        RefusalCase{"EmitTargetLabel", shell_op("emit", {{"event", "e"}, {"target", "a b"}}),
                    label_text},
        RefusalCase{"CloseWithoutLabel", shell_op("close"),
                    "shell operation `close` needs the text `label`"},
        RefusalCase{"TitleWithoutText", shell_op("title", {{"label", "main"}, {"title", 42}}),
                    "shell operation `title` needs the text `title`"},
        RefusalCase{"InterceptWithoutFlag", shell_op("intercept_close", {{"enabled", "yes"}}),
                    "shell operation `intercept_close` needs the yes/no `enabled`"},
        RefusalCase{
            "FilterPattern",
            shell_op("save_dialog", {{"filters", {{{"name", "x"}, {"extensions", {"j*"}}}}}}),
            "filter extensions are letters and digits only"},
        RefusalCase{"WriteWithoutText", shell_op("write_chosen_file", {{"handle", "h"}}),
                    "shell operation `write_chosen_file` needs the text `text`"},
        RefusalCase{"LinkWithoutAddress", shell_op("open_link", {{"url", nullptr}}),
                    "shell operation `open_link` needs the text `url`"}),
    [](const auto &info) { return std::string(info.param.name); });

// The directory part is cut at slashes and backslashes alike, whatever the platform: "C:\a\b.csv"
// leaves "b.csv". ".." names a folder and not a file, so nothing is left to suggest.
TEST(WindowRequest, SaveDialogKeepsOnlyTheFileNameOfTheSuggestedPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/etc/passwd", "passwd"},  {"../../x.json", "x.json"},
        {"C:\\a\\b.csv", "b.csv"},  {"..", ""},
        {"plain.txt", "plain.txt"},
    };
    for (const auto &[path, name] : cases) {
        // The braces around `filters` make an array holding one object, whose `extensions` is
        // again an array of one text.
        auto read = read_window_request(
            shell_op("save_dialog", {{"defaultPath", path},
                                     {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}));
        ASSERT_TRUE(read) << path;
        const auto &dialog = std::get<FileDialogRequest>(*read);
        EXPECT_EQ(dialog.suggested_name, name) << path;
        // Asserted, not just expected, because the next line indexes the first filter.
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"json"});
    }
}

// The same request type serves both dialogs and `action` tells them apart. A `defaultPath` sent
// with an open dialog is not an error; it is dropped, so the suggested name stays empty.
TEST(WindowRequest, TheOpenDialogPicksAFileToReadAndSuggestsNoName) {
    auto read = read_window_request(
        shell_op("open_dialog", {{"title", "Import backup"},
                                 {"defaultPath", "/etc/passwd"},
                                 {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}));
    ASSERT_TRUE(read);
    const auto &dialog = std::get<FileDialogRequest>(*read);
    EXPECT_EQ(dialog.action, FileDialogAction::Open);
    EXPECT_EQ(dialog.title, "Import backup");
    EXPECT_EQ(dialog.suggested_name, "");
    ASSERT_EQ(dialog.filters.size(), 1u);
    // No member is required for a save dialog: title, path and filters may all be missing.
    auto save = read_window_request(shell_op("save_dialog", {}));
    ASSERT_TRUE(save);
    EXPECT_EQ(std::get<FileDialogRequest>(*save).action, FileDialogAction::Save);
}

// Only `label` is required. Sizes out of range are pulled to the nearest bound and not refused, so
// a page asking for too much still gets its window.
TEST(WindowRequest, CreateTakesDefaultsAndBoundsTheSize) {
    auto plain = read_window_request(shell_op("create", {{"label", "trading-rules"}}));
    ASSERT_TRUE(plain);
    const auto &created = std::get<CreateRequest>(*plain);
    EXPECT_EQ(created.query, "");
    EXPECT_EQ(created.title, std::nullopt);
    EXPECT_EQ(created.width, 1000);
    EXPECT_EQ(created.height, 800);

    // Width 5 is raised to 100 and height 1e9 lowered to 16384. The height is written as a
    // floating-point number, so the reader must accept those as well as integers.
    auto sized = read_window_request(shell_op("create", {{"label", "w"},
                                                         {"query", "?window=backtest-charts"},
                                                         {"width", 5},
                                                         {"height", 1e9},
                                                         {"title", "Charts"}}));
    ASSERT_TRUE(sized);
    const auto &bounded = std::get<CreateRequest>(*sized);
    // One leading "?" is dropped, so the stored query is the bare text and whoever builds the
    // address adds the mark.
    EXPECT_EQ(bounded.query, "window=backtest-charts");
    EXPECT_EQ(bounded.title, "Charts");
    EXPECT_EQ(bounded.width, 100);
    EXPECT_EQ(bounded.height, 16384);
}

// A null `target` means every window and is read as an empty optional, while a text names one
// window.
TEST(WindowRequest, EmitToAllOrToOneWindow) {
    auto to_all = read_window_request(shell_op(
        "emit",
        {{"event", "quillmark-quit-ready"}, {"payload", {{"label", "x"}}}, {"target", nullptr}}));
    ASSERT_TRUE(to_all);
    EXPECT_FALSE(std::get<EmitRequest>(*to_all).target);
    // The parentheses keep the macro from taking the comma inside the braces as a separator
    // between its arguments.
    EXPECT_EQ(std::get<EmitRequest>(*to_all).payload, (Json{{"label", "x"}}));

    auto to_one = read_window_request(shell_op("emit", {{"event", "e"}, {"target", "main"}}));
    ASSERT_TRUE(to_one);
    EXPECT_EQ(std::get<EmitRequest>(*to_one).target, "main");
    // A missing payload is read as JSON null, so an event can be sent without one.
    EXPECT_TRUE(std::get<EmitRequest>(*to_one).payload.is_null());
}

} // namespace
} // namespace quillmark
