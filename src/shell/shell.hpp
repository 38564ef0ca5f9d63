// The Shell interface: what the host needs of a window system, implemented by each backend.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.hpp"

namespace quillmark {

class Dispatcher;

enum class CloseDecision { Allow, Prevent };

// Sent (payload null, no source) to a window whose page intercepts its own close, whenever that
// window's close is requested; the page then closes itself or stays (see docs/architecture.md).
inline constexpr std::string_view close_requested_event = "quillmark://close-requested";

// What app_main registers with the shell before running it.
struct ShellHooks {
    // Runs once on the main thread before any command is answered; its failure is fatal.
    std::function<std::expected<void, std::string>()> setup;
    // Every close request of every window; Prevent keeps the window open.
    std::function<CloseDecision(std::string_view label)> close_requested;
    // A second launch of the program handed over to this running instance.
    std::function<void()> second_instance;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Creates the configured `main` window, runs `hooks.setup` once before the first command is
    // answered, then runs the event loop on this thread until the process ends. Answers the
    // failure (setup's included) when the shell cannot be built or run.
    [[nodiscard]] virtual std::expected<void, std::string> run(Dispatcher &dispatcher,
                                                               ShellHooks hooks) = 0;

    // Queues `task` to run on the main thread. Safe from any thread.
    virtual void post_to_main(std::function<void()> task) = 0;

    // Sends an event to every page window, or to the one window labelled `target`.
    // Safe from any thread; a failure to deliver is ignored.
    virtual void emit(std::string_view event, const Json &payload,
                      std::optional<std::string_view> target = std::nullopt) = 0;

    // Window operations by label; main thread only. Failures are ignored, as the callers want.
    [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
    [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;
    virtual void hide_window(std::string_view label) = 0;
    // Leaves the minimised state, shows and focuses, each step tried even when one fails.
    virtual void unminimize_show_focus(std::string_view label) = 0;

    // Ends the process with `status` once the reply of the command running now has gone out to
    // its caller, waiting a short, bounded time at most. Main thread only; returns at once.
    virtual void quit_after_reply(int status) = 0;
};

} // namespace quillmark
