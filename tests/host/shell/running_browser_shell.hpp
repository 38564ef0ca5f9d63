// A real browser backend on loopback for tests and benchmarks: started on its own thread (the
// caller's "main thread") with a table of commands, and called over HTTP.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

#include "bridge/dispatcher.hpp"
#include "bridge/settings.hpp"
#include "shell/browser/browser_shell.hpp"
#include "storage/image_files.hpp"

namespace quillmark::testing_support {

class RunningBrowserShell {
public:
    using Setup = std::function<std::expected<void, Error>()>;

    // The commands see `data_dir` as the application-data folder; its stored images are served.
    explicit RunningBrowserShell(std::filesystem::path data_dir = "/nonexistent")
        : m_data_dir(std::move(data_dir)) {}
    ~RunningBrowserShell() { stop(); }

    // Starts the shell and waits for its address; false when it announced none (failed run) or
    // not in the form the shell prints.
    bool start(std::span<const CommandSpec> table, Setup setup = {}) {
        auto announced = std::make_shared<std::promise<std::string>>();
        auto address = announced->get_future();
        BrowserShellOptions options{
            .port = 0,
            .announce =
                [announced](std::string_view line) { announced->set_value(std::string(line)); },
            .stop = m_stop.get_token()};
        m_shell = make_browser_shell(std::move(options));
        m_app.emplace(*m_shell, m_settings, m_data_dir);
        m_tasks.emplace();
        m_dispatcher.emplace(table, *m_app, *m_tasks, *m_shell);
        m_runner = std::jthread([this, setup = std::move(setup), announced] {
            main_thread = std::this_thread::get_id();
            run_result = m_shell->run(
                *m_dispatcher, ShellHooks{.setup = setup,
                                          .close_requested = {},
                                          .second_instance = {},
                                          .charts_url = {},
                                          .open_image =
                                              [this](std::string_view relative) {
                                                  return open_stored_image(m_data_dir, relative);
                                              },
                                          .window_gone = window_gone});
            if (!run_result)
                announced->set_value("");
        });
        std::string line = address.get();
        if (line.empty())
            return false;
        const std::string prefix = "Quillmark listening on http://127.0.0.1:";
        if (!line.starts_with(prefix) || line.find("token=") == std::string::npos)
            return false;
        port = std::stoi(line.substr(prefix.size()));
        token = line.substr(line.find("token=") + 6);
        return true;
    }

    // Ends run(), then the dispatcher, then the command workers: a command on the dispatcher's
    // sequence hands its spent arguments to the workers after it has answered, so the workers
    // must outlive the sequence (as in the app, where the dispatcher is destroyed first).
    void stop() {
        m_stop.request_stop();
        wait_until_run_ends();
        m_dispatcher.reset();
        m_tasks.reset();
    }

    void wait_until_run_ends() {
        if (m_runner.joinable())
            m_runner.join();
    }

    // A session acting as window `label`; answers its page token (empty when refused).
    std::string agent(const std::string &label, bool observe = false) const {
        httplib::Client client("127.0.0.1", port);
        auto reply =
            client.Post("/_qm/session", {{"X-Quillmark-Token", token}},
                        Json{{"agent", true}, {"label", label}, {"observe", observe}}.dump(),
                        "application/json");
        if (!reply || reply->status != 200)
            return {};
        return Json::parse(reply->body)["page"].get<std::string>();
    }

    // Sends `body` as the client holding `page`; answers status and body (status 0: no reply).
    std::pair<int, std::string> send_text(const std::string &page, const std::string &body,
                                          const std::string &type = "application/json") const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(60));
        auto reply = client.Post(
            "/_qm/request", {{"X-Quillmark-Token", token}, {"X-Quillmark-Page", page}}, body, type);
        if (!reply)
            return {0, httplib::to_string(reply.error())};
        return {reply->status, reply->body};
    }

    std::pair<int, std::string> send(const std::string &page, const Json &message) const {
        return send_text(page, message.dump());
    }

    static Json invoke(std::string cmd, Json args = Json::object()) {
        return Json{{"kind", "invoke"}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
    }

    // Hears the windows that go (set before start; called on any thread).
    std::function<void(std::string_view label)> window_gone;

    int port = 0;
    std::string token;
    std::thread::id main_thread;
    std::expected<void, Error> run_result;

private:
    std::filesystem::path m_data_dir;
    std::stop_source m_stop;
    Settings m_settings;
    std::unique_ptr<Shell> m_shell;
    std::optional<AppContext> m_app;
    std::optional<TaskRunner> m_tasks;
    std::optional<Dispatcher> m_dispatcher;
    std::jthread m_runner;
};

} // namespace quillmark::testing_support
