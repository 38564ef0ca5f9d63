// Calling command bodies directly: a shell that does nothing, an application context whose data
// folder is a test folder, and argument building from name/value pairs.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "bridge/command.hpp"
#include "bridge/settings.hpp"
#include "shell/shell.hpp"

namespace quillmark::testing_support {

class NullShell final : public Shell {
public:
    std::expected<void, std::string> run(Dispatcher &, ShellHooks) override { return {}; }
    void post_to_main(std::function<void()> task) override { task(); }
    void emit(std::string_view, const Json &, std::optional<std::string_view>) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    void hide_window(std::string_view) override {}
    void unminimize_show_focus(std::string_view) override {}
    void quit_after_reply(int) override {}
};

using NamedArg = std::pair<std::string, Json>;

// Runs `body` as the `main` window would, with exactly the arguments given (an optional one
// that is left out must be passed as null, as the dispatcher would).
class CommandCaller {
public:
    explicit CommandCaller(std::expected<std::filesystem::path, std::string> data_dir)
        : m_app{m_shell, m_settings, std::move(data_dir)} {}

    CommandResult operator()(CommandBody body, std::initializer_list<NamedArg> named = {}) {
        Args args;
        for (const auto &[name, value] : named)
            args.set(name, value);
        CallContext ctx{m_app, "main", {}};
        return body(args, ctx);
    }

private:
    NullShell m_shell;
    Settings m_settings;
    AppContext m_app;
};

} // namespace quillmark::testing_support
