// Calling command bodies directly: a shell that does nothing, an application context whose data
// folder is a test folder, and argument building from name/value pairs.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "bridge/command.hpp"
#include "bridge/reply.hpp"
#include "bridge/settings.hpp"
#include "support/null_shell.hpp"

namespace quillmark::testing_support {

// The reply's value as the page receives it: read back from the text the shells send, so a raw
// reply reads like any other.
inline CommandResult as_sent(CommandResult result) {
    if (!result)
        return result;
    return Json::parse(reply_envelope(std::move(result)))["value"];
}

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
        return with(body, std::move(args));
    }

    // Runs `body` with arguments already read (bytes among them).
    CommandResult with(CommandBody body, Args args) {
        CallContext ctx{m_app, "main", {}};
        return body(args, ctx);
    }

private:
    NullShell m_shell;
    Settings m_settings;
    AppContext m_app;
};

} // namespace quillmark::testing_support
