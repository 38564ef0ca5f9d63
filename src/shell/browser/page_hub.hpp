// The windows of the browser backend: pages and token-holding agents, their labels, the events
// queued for each, and the replies that waiting requests are handed. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/json.hpp"

namespace quillmark {

enum class ClientKind {
    Page,     // a browser page: a window, the only kind that has_page and page_labels see
    Agent,    // a token holder acting as a window (qm-call, tests); not a window itself
    Observer, // an agent that also receives every event sent to any window
};

using ClientId = std::uint64_t;

struct Client {
    ClientId id;
    std::string label;
    ClientKind kind;
    bool closed = false;   // told to close before its page connected: only its stream is served
    bool released = false; // a page that went: its last commands are still taken, nothing else
};

struct Grant {
    std::string label;
    std::string token; // the page token the client presents with every request
};

// One request's reply, handed from the main thread to the HTTP thread that waits for it.
struct PendingReply {
    ClientId client;
    std::optional<CommandResult> result;
    bool dropped = false; // the calling client went away before the reply came
};

enum class ReplyOutcome { Delivered, Dropped, ShuttingDown };

using StreamMessages = std::vector<std::shared_ptr<const std::string>>;

class PageHub {
public:
    using Clock = std::chrono::steady_clock;

    // How long a page may go without an event stream before it counts as closed: a page that
    // never connected one (it may be loading), and one whose stream broke (it may be reloading).
    static constexpr auto unconnected_page_grace = std::chrono::seconds(30);
    static constexpr auto disconnected_page_grace = std::chrono::seconds(5);
    static constexpr auto idle_agent_lifetime = std::chrono::seconds(60);
    // How long a page that released itself still has its commands run: the saves a page sends as
    // it goes leave beside its release, on other connections, and may reach the host after it.
    static constexpr auto released_page_grace = std::chrono::seconds(2);
    static constexpr std::size_t max_clients = 256;
    static constexpr std::size_t max_queued_messages = 10'000;

    // A new page. Without a label it becomes `main` while no `main` page exists, else "page-<n>".
    // A label held by a live page is refused (kind Conflict) unless `replaces` is that page's
    // token (a reload). Past max_clients a new client is refused with kind Busy.
    [[nodiscard]] std::expected<Grant, Error> open_page(std::optional<std::string> label,
                                                        std::optional<std::string> replaces);

    // A client acting as window `label` (kind Agent or Observer).
    [[nodiscard]] std::expected<Grant, Error> open_agent(std::string label, ClientKind kind);

    // The page of a window another page is about to open; it counts as a window at once, and
    // events sent to it wait until it connects. `title` is handed to it as its first message.
    [[nodiscard]] std::expected<Grant, Error> reserve_page(std::string label,
                                                           std::optional<std::string> title);

    // The client holding `token` (compared in constant time), marking it active. A page told to
    // close is still found (`closed`) until its stream has carried the order.
    [[nodiscard]] std::optional<Client> find(std::string_view token);

    // The client is gone (its page unloaded, or the tool is done). A page is no longer a window
    // at once (its label is free, it gets no events or stream), but its token still carries
    // commands for released_page_grace.
    void release(ClientId id);

    // Tells the page labelled `label` to close and forgets it as a window; false when there is
    // none. A page that has not connected yet gets the order when it does, instead of taking
    // its label again as a new window.
    bool close_page(std::string_view label);

    void set_intercept_close(ClientId id, bool enabled);
    [[nodiscard]] bool intercepts_close(std::string_view label) const;

    // An event to every page, or to the pages labelled `target`; observers see all of them.
    // `source` is the sending window's label, none for the host.
    void publish(std::string_view event, const Json &payload,
                 std::optional<std::string_view> source, std::optional<std::string_view> target);

    // A window operation for the page labelled `label` to carry out; false when there is none.
    bool send_shell_op(std::string_view label, const Json &message);

    // Starts a new event stream of `id`, ending any earlier one; none when `id` is gone.
    [[nodiscard]] std::optional<std::uint64_t> attach_stream(ClientId id);
    // Waits up to `timeout` for queued messages: empty when none came (time for a heartbeat),
    // none when the stream must end (client gone, superseded, or shutting down).
    [[nodiscard]] std::optional<StreamMessages> next_messages(ClientId id, std::uint64_t generation,
                                                              Clock::duration timeout);
    void detach_stream(ClientId id, std::uint64_t generation);

    [[nodiscard]] std::vector<std::string> page_labels() const;
    [[nodiscard]] bool has_page(std::string_view label) const;

    // Forgets pages and agents whose time ran out (see the constants above); answers the labels of
    // the windows that went with them (a closed or released page's window went before).
    [[nodiscard]] std::vector<std::string> sweep();

    [[nodiscard]] std::shared_ptr<PendingReply> begin_reply(ClientId id);
    // Hands `result` to the waiting request, or drops it when the client is gone.
    void finish_reply(PendingReply &reply, CommandResult result);
    [[nodiscard]] ReplyOutcome wait_reply(PendingReply &reply);

    // Wakes every waiting request and stream for good.
    void shut_down();

private:
    struct Entry {
        std::string token;
        std::string label;
        ClientKind kind;
        std::deque<std::shared_ptr<const std::string>> queue;
        std::uint64_t stream_generation = 0;
        bool streaming = false;
        bool ever_streamed = false;
        bool intercept_close = false;
        bool closed = false;   // told to close: no longer a window, its stream ends after the order
        bool released = false; // the page went: only its commands are taken, until its grace ends
        int in_flight = 0;
        Clock::time_point last_activity;
    };

    [[nodiscard]] std::expected<Grant, Error>
    add(std::string label, ClientKind kind, std::deque<std::shared_ptr<const std::string>> queue);
    [[nodiscard]] const Entry *live_page(std::string_view label) const;
    void enqueue(Entry &entry, const std::shared_ptr<const std::string> &message);
    void remove(std::map<ClientId, Entry>::iterator it);

    mutable std::mutex m_lock; // guards everything below; never held while calling out
    std::condition_variable m_changed;
    std::map<ClientId, Entry> m_clients;
    ClientId m_next_id = 1;
    unsigned m_next_page_number = 2;
    bool m_stopping = false;
};

// Frames one JSON text as a server-sent event.
[[nodiscard]] std::string sse_frame(std::string_view json_text);

} // namespace quillmark
