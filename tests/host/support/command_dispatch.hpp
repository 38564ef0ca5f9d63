// Calling commands by name through the product's command table and dispatcher, with a test
// folder as the data folder.
#pragma once

#include <filesystem>
#include <future>
#include <string>

#include "bridge/bytes_request.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/settings.hpp"
#include "main/command_table.hpp"
#include "platform/base64.hpp"
#include "support/command_call.hpp"

namespace quillmark::testing_support {

class CommandDispatch {
public:
    explicit CommandDispatch(std::filesystem::path data_dir, Settings settings = {})
        : m_settings(std::move(settings)), m_app{m_shell, m_settings, std::move(data_dir)} {}

    // Runs `command` with the JSON text `args` (parsed, as a shell does) and waits for its answer.
    // A member "requestBytesBase64" becomes the request's bytes, as a shell attaches a bytes
    // request's (so a table of cases can hold a command that takes bytes).
    CommandResult operator()(std::string_view command, std::string_view args) {
        Json parsed = Json::parse(args);
        if (auto carried = parsed.find("requestBytesBase64"); carried != parsed.end()) {
            auto bytes = base64_decode(carried->get<std::string>());
            parsed.erase(carried);
            attach_request_bytes(parsed, bytes.value());
        }
        return run_parsed(command, std::move(parsed));
    }

    // The same with the arguments as a shell hands them on after parsing.
    CommandResult run_parsed(std::string_view command, Json args) {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        m_dispatcher.dispatch(command, std::move(args), "main",
                              [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        return future.get();
    }

private:
    NullShell m_shell;
    Settings m_settings;
    AppContext m_app;
    TaskRunner m_tasks;
    Dispatcher m_dispatcher{command_table(), m_app, m_tasks, m_app.shell};
};

} // namespace quillmark::testing_support
