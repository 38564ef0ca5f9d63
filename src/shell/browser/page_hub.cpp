// The windows of the browser backend: pages and token-holding agents, their labels, the events
// queued for each, and the replies that waiting requests are handed.
#include "shell/browser/page_hub.hpp"

#include <cstdio>

#include "shell/random_token.hpp"

namespace quillmark {
namespace {

// Encodes a message once into a shared, constant frame, so one copy can sit in many clients'
// queues. Null means it could not be encoded, which each caller has to check before queueing it.
std::shared_ptr<const std::string> framed(const Json &message) {
    auto text = dump_compact(message);
    if (!text) {
        std::fprintf(stderr, "an event could not be encoded and was dropped: %s\n",
                     text.error().message.c_str());
        return nullptr;
    }
    return std::make_shared<const std::string>(sse_frame(*text));
}

} // namespace

// Builds one server-sent event: the blank line ends it, so {"a":1} becomes data: {"a":1} followed
// by two newlines. The text must hold no raw line break, because what follows one would be read as
// a new field.
std::string sse_frame(std::string_view json_text) {
    std::string frame = "data: ";
    frame.append(json_text);
    frame.append("\n\n");
    return frame;
}

// Callers hold m_lock. The limit counts every entry still in m_clients, including closed and
// released pages that sweep() has not yet dropped.
std::expected<Grant, Error> PageHub::add(std::string label, ClientKind kind,
                                         std::deque<std::shared_ptr<const std::string>> queue) {
    if (m_clients.size() >= max_clients) {
        return reject(ErrorCode::Busy, "too many Quillmark windows are open");
    }
    QUILLMARK_TRY(token, random_token_hex());
    Entry entry{.token = token,
                .label = label,
                .kind = kind,
                .queue = std::move(queue),
                .last_activity = Clock::now()};
    // Ids count up and are not reused, so a stream or reply that still names a removed client
    // finds no entry rather than someone else's.
    m_clients.emplace(m_next_id++, std::move(entry));
    return Grant{std::move(label), std::move(token)};
}

// The caller holds m_lock and uses the pointer only while holding it, since the entry may be
// erased afterwards. Closed and released pages are passed over, which frees their label for a new
// page while the old entry lingers.
const PageHub::Entry *PageHub::live_page(std::string_view label) const {
    for (const auto &[id, entry] : m_clients) {
        if (entry.kind == ClientKind::Page && !entry.closed && !entry.released &&
            entry.label == label)
            return &entry;
    }
    return nullptr;
}

std::expected<Grant, Error> PageHub::open_page(std::optional<std::string> label,
                                               std::optional<std::string> replaces) {
    std::lock_guard lock(m_lock);
    // Without a label the page becomes "main" if no live page has that name. Otherwise numbers are
    // tried from the running counter: with the counter at 3 and "page-3" live, the result is
    // "page-4" and the counter stands at 5.
    if (!label) {
        label = "main";
        while (live_page(*label))
            label = "page-" + std::to_string(m_next_page_number++);
        return add(std::move(*label), ClientKind::Page, {});
    }
    std::deque<std::shared_ptr<const std::string>> carried;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->second.kind != ClientKind::Page || it->second.closed || it->second.released ||
            it->second.label != *label) {
            continue;
        }
        // Taking over a live label needs the token of the page that holds it; the label alone is
        // not enough.
        if (!replaces || !tokens_equal(*replaces, it->second.token)) {
            return reject(ErrorCode::Conflict, "a window labelled " + *label + " is already open");
        }
        // A reload: what was queued for the old page is still meant for this window.
        carried = std::move(it->second.queue);
        // Removed before add() runs, so a reload does not count twice against max_clients. The
        // erased iterator must not be advanced, hence the break.
        remove(it);
        break;
    }
    return add(std::move(*label), ClientKind::Page, std::move(carried));
}

std::expected<Grant, Error> PageHub::open_agent(std::string label, ClientKind kind) {
    std::lock_guard lock(m_lock);
    return add(std::move(label), kind, {});
}

// Enters a page before any browser has connected for it. The title message waits in the queue for
// the page's first stream; if it cannot be encoded, the page is still reserved, without it.
std::expected<Grant, Error> PageHub::reserve_page(std::string label,
                                                  std::optional<std::string> title) {
    std::lock_guard lock(m_lock);
    if (live_page(label))
        return reject(ErrorCode::Conflict, "a window labelled " + label + " is already open");
    std::deque<std::shared_ptr<const std::string>> queue;
    if (title) {
        if (auto message = framed(Json{{"type", "shell"}, {"op", "title"}, {"title", *title}})) {
            queue.push_back(std::move(message));
        }
    }
    return add(std::move(label), ClientKind::Page, std::move(queue));
}

// Looking a token up counts as activity and so postpones the client's removal by sweep(). Closed
// and released clients are found too, with their flags set, so the caller must check those. The
// result is a copy, usable without the lock.
std::optional<Client> PageHub::find(std::string_view token) {
    std::lock_guard lock(m_lock);
    std::optional<Client> found;
    // Every entry is compared, so the time taken does not depend on which one matches.
    for (auto &[id, entry] : m_clients) {
        if (tokens_equal(token, entry.token)) {
            if (!entry.released) // its grace runs from its release, however busy it is
                entry.last_activity = Clock::now();
            found = Client{id, entry.label, entry.kind, entry.closed, entry.released};
        }
    }
    return found;
}

// The caller holds m_lock. The wake-up lets a stream waiting in next_messages() notice that its
// entry is gone and end.
void PageHub::remove(std::map<ClientId, Entry>::iterator it) {
    m_clients.erase(it);
    m_changed.notify_all();
}

// Agents and observers go at once. A page stays in the map, marked released, so find() still knows
// its token until sweep() drops it after released_page_grace.
void PageHub::release(ClientId id) {
    std::lock_guard lock(m_lock);
    auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    Entry &entry = it->second;
    if (entry.kind != ClientKind::Page) {
        remove(it);
        return;
    }
    entry.released = true;
    entry.queue.clear();
    entry.last_activity = Clock::now();
    m_changed.notify_all(); // its stream, if still open, ends
}

bool PageHub::close_page(std::string_view label) {
    auto message = framed(Json{{"type", "shell"}, {"op", "close"}});
    std::lock_guard lock(m_lock);
    bool found = false;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        Entry &entry = it->second;
        if (entry.kind != ClientKind::Page || entry.closed || entry.released ||
            entry.label != label) {
            ++it;
            continue;
        }
        found = true;
        // A page that has a stream, or has not had one yet, is kept so that the close order can
        // reach it. One whose stream has come and gone is erased right away, as is any page when
        // the order could not be encoded.
        if ((entry.streaming || !entry.ever_streamed) && message) {
            // No longer a window at once; its stream, open or still to come, carries the order.
            entry.closed = true;
            // Replaces whatever was queued: the order to close is the last message this page gets,
            // and publish() and send_shell_op() skip closed pages.
            entry.queue.assign(1, message);
            ++it;
        } else {
            it = m_clients.erase(it);
        }
    }
    m_changed.notify_all();
    return found;
}

void PageHub::set_intercept_close(ClientId id, bool enabled) {
    std::lock_guard lock(m_lock);
    if (auto it = m_clients.find(id); it != m_clients.end())
        it->second.intercept_close = enabled;
}

bool PageHub::intercepts_close(std::string_view label) const {
    std::lock_guard lock(m_lock);
    const Entry *page = live_page(label);
    return page && page->intercept_close;
}

// The caller holds m_lock. When the queue is full the new message is the one dropped, so those
// already waiting keep their order.
void PageHub::enqueue(Entry &entry, const std::shared_ptr<const std::string> &message) {
    if (entry.queue.size() >= max_queued_messages) {
        std::fprintf(stderr, "window %s is not reading its events; one was dropped\n",
                     entry.label.c_str());
        return;
    }
    entry.queue.push_back(message);
}

// Pages get the event if it has no target or names their label; observers get every event, with
// the target added. An event for "main" thus reaches the page "main" and all observers, but no
// other page. Clients of other kinds get nothing.
void PageHub::publish(std::string_view event, const Json &payload,
                      std::optional<std::string_view> source,
                      std::optional<std::string_view> target) {
    Json message = {{"type", "event"},
                    {"event", event},
                    {"payload", payload},
                    {"source", source ? Json(*source) : Json(nullptr)}};
    // Encoded before the lock is taken, so a large payload does not hold up the other clients.
    auto for_pages = framed(message);
    if (!for_pages)
        return;
    // Added after the pages' frame was made, so the target appears in the observers' frame alone.
    message["target"] = target ? Json(*target) : Json(nullptr);
    std::shared_ptr<const std::string> for_observers;

    std::lock_guard lock(m_lock);
    for (auto &[id, entry] : m_clients) {
        if (entry.closed || entry.released)
            continue;
        if (entry.kind == ClientKind::Page && (!target || entry.label == *target)) {
            enqueue(entry, for_pages);
        } else if (entry.kind == ClientKind::Observer) {
            // Made when the first observer turns up and then shared, so nothing is encoded a
            // second time when nobody observes.
            if (!for_observers)
                for_observers = framed(message);
            if (for_observers)
                enqueue(entry, for_observers);
        }
    }
    m_changed.notify_all();
}

// The answer tells whether a live page has the label, not whether the page has read the message.
bool PageHub::send_shell_op(std::string_view label, const Json &message) {
    auto text = framed(message);
    if (!text)
        return false;
    std::lock_guard lock(m_lock);
    bool found = false;
    for (auto &[id, entry] : m_clients) {
        if (entry.kind == ClientKind::Page && !entry.closed && !entry.released &&
            entry.label == label) {
            enqueue(entry, text);
            found = true;
        }
    }
    m_changed.notify_all();
    return found;
}

// Each new stream raises the generation, and the newest one wins: after a second attach returns 2,
// the stream holding 1 no longer matches and ends. A closed page may still attach, because its
// close order may be waiting in the queue.
std::optional<std::uint64_t> PageHub::attach_stream(ClientId id) {
    std::lock_guard lock(m_lock);
    auto it = m_clients.find(id);
    if (it == m_clients.end() || it->second.released || m_stopping)
        return std::nullopt;
    Entry &entry = it->second;
    ++entry.stream_generation;
    entry.streaming = true;
    entry.ever_streamed = true;
    m_changed.notify_all(); // an earlier stream of this client sees it was superseded
    return entry.stream_generation;
}

// Hands over everything queued in one go. An empty list means the timeout passed with nothing to
// send and the stream goes on; no value means the stream must end.
std::optional<StreamMessages> PageHub::next_messages(ClientId id, std::uint64_t generation,
                                                     Clock::duration timeout) {
    std::unique_lock lock(m_lock);
    // Looks the entry up anew each time, because the map may change while the wait has the lock
    // released and an older pointer could dangle.
    auto current = [&]() -> Entry * {
        auto it = m_clients.find(id);
        if (it == m_clients.end() || it->second.stream_generation != generation)
            return nullptr;
        return &it->second;
    };
    // All clients and pending replies share m_changed, so many wake-ups concern someone else; the
    // condition sends the thread back to waiting for those.
    m_changed.wait_for(lock, timeout, [&] {
        Entry *entry = current();
        return m_stopping || !entry || !entry->queue.empty() || entry->closed || entry->released;
    });
    Entry *entry = current();
    // A closed page gets its last message (the order to close) before its stream ends.
    if (m_stopping || !entry || entry->released || (entry->closed && entry->queue.empty()))
        return std::nullopt;
    StreamMessages messages(entry->queue.begin(), entry->queue.end());
    entry->queue.clear();
    return messages;
}

void PageHub::detach_stream(ClientId id, std::uint64_t generation) {
    std::lock_guard lock(m_lock);
    auto it = m_clients.find(id);
    // A superseded stream often ends after its successor has attached. Without the generation
    // check it would mark the client as not streaming while the new stream is open.
    if (it == m_clients.end() || it->second.stream_generation != generation)
        return;
    it->second.streaming = false;
    // The grace for reconnecting runs from here, not from the client's last request.
    it->second.last_activity = Clock::now();
}

std::vector<std::string> PageHub::page_labels() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> labels;
    for (const auto &[id, entry] : m_clients) {
        if (entry.kind == ClientKind::Page && !entry.closed && !entry.released)
            labels.push_back(entry.label);
    }
    return labels;
}

bool PageHub::has_page(std::string_view label) const {
    std::lock_guard lock(m_lock);
    return live_page(label) != nullptr;
}

// Erases clients whose time has run out and returns the labels of pages that were still live
// windows until now. How long a client may stay idle depends on its state, and released is tested
// before closed because a page can be both.
std::vector<std::string> PageHub::sweep() {
    std::vector<std::string> gone;
    std::lock_guard lock(m_lock);
    const auto now = Clock::now();
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        const Entry &entry = it->second;
        Clock::duration lifetime = unconnected_page_grace;
        if (entry.released) {
            lifetime = released_page_grace;
        } else if (entry.closed) {
            // A closed page that has streamed goes at the first sweep after its stream ends; one
            // that never connected gets time to come and fetch the close order.
            lifetime = entry.ever_streamed ? Clock::duration::zero() : unconnected_page_grace;
        } else if (entry.kind != ClientKind::Page) {
            lifetime = idle_agent_lifetime;
        } else if (entry.ever_streamed) {
            lifetime = disconnected_page_grace;
        }
        // An open stream keeps a client unless it was released. A command in flight keeps any
        // client, so finish_reply() still finds its entry.
        bool expired = (entry.released || !entry.streaming) && entry.in_flight == 0 &&
                       now - entry.last_activity >= lifetime;
        if (expired) {
            // A closed or released page went as a window when it was closed or released, and
            // its label may be another page's by now.
            if (entry.kind == ClientKind::Page && !entry.closed && !entry.released)
                gone.push_back(entry.label);
            it = m_clients.erase(it);
            m_changed.notify_all();
        } else {
            ++it;
        }
    }
    return gone;
}

// Each call must be matched by one finish_reply(), or the in_flight count stays up and sweep()
// never drops the client.
std::shared_ptr<PendingReply> PageHub::begin_reply(ClientId id) {
    std::lock_guard lock(m_lock);
    if (auto it = m_clients.find(id); it != m_clients.end())
        ++it->second.in_flight;
    return std::make_shared<PendingReply>(PendingReply{.client = id, .result = std::nullopt});
}

void PageHub::finish_reply(PendingReply &reply, CommandResult result) {
    {
        std::lock_guard lock(m_lock);
        auto it = m_clients.find(reply.client);
        // The client was removed while its command ran, so the result is discarded and the waiting
        // request is told it was dropped.
        if (it == m_clients.end()) {
            reply.dropped = true;
        } else {
            --it->second.in_flight;
            if (!it->second.released)
                it->second.last_activity = Clock::now();
            reply.result = std::move(result);
        }
    }
    m_changed.notify_all();
}

// Has no timeout: it returns after finish_reply() or shut_down(). The result is tested first, so a
// reply that is ready when the hub stops is still delivered.
ReplyOutcome PageHub::wait_reply(PendingReply &reply) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_stopping || reply.result || reply.dropped; });
    if (reply.result)
        return ReplyOutcome::Delivered;
    return reply.dropped ? ReplyOutcome::Dropped : ReplyOutcome::ShuttingDown;
}

// Ends all waits in next_messages() and wait_reply() and makes attach_stream() refuse new streams.
// The flag is set under the lock so that no waiter can miss it between testing its condition and
// going to sleep.
void PageHub::shut_down() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
}

} // namespace quillmark
