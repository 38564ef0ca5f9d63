// The account fake over cpp-httplib's server, bound to loopback only.
#include "account-fake/account_fake.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <httplib.h>

namespace quillmark::fakes {
namespace {

// Serves scripted HTTP answers on loopback and logs what was asked. The handler runs on the
// server's worker threads: under m_lock it logs the request, takes an answer through next_answer
// and notes the release round, then sleeps on m_changed for the answer's delay with the lock free.
// Tests call script, set_answer, wait_for and release_held from their own threads through the same
// lock. m_changed carries three kinds of news: a request logged, a release, and the fake's end.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

AccountAnswer json_answer(int status, std::string body) {
    return AccountAnswer{
        .status = status, .body = std::move(body), .delay = {}, .headers = {}, .reset = false};
}

std::string AccountRequestRecord::header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (same_name(key, name))
            return value;
    }
    return {};
}

AccountFake::AccountFake() : m_server(std::make_unique<httplib::Server>()) {
    // Large enough for an AI request with twenty screenshots of 3 MB.
    m_server->set_payload_max_length(96 * 1024 * 1024);
    m_server->set_keep_alive_max_count(100);
    // Held answers each keep a worker: enough for every AI request the host lets wait at once
    // and the account calls beside them.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Used for both GET and POST on every path, so a script is chosen by path alone, whatever the
    // method.
    auto handle = [this](const httplib::Request &request, httplib::Response &response) {
        AccountRequestRecord record{request.method, request.path, {}, request.body, steady_ms()};
        for (const auto &[name, value] : request.headers)
            record.headers.emplace_back(name, value);
        AccountAnswer answer;
        std::uint64_t round = 0;
        {
            // Logging, choosing the answer and reading the round form one step under the lock.
            // Once wait_for has seen a request, its round is already noted, so a release_held that
            // follows is sure to end it.
            std::lock_guard lock(m_lock);
            m_requests.push_back(std::move(record));
            answer = next_answer(request.path);
            round = m_release_round;
        }
        m_changed.notify_all();
        if (answer.delay.count() > 0) {
            std::unique_lock lock(m_lock);
            // Comparing rounds instead of testing a flag covers a release that comes before this
            // wait begins: noted round 4, now 5, so it returns at once.
            m_changed.wait_for(lock, answer.delay,
                               [&] { return m_stopping || m_release_round != round; });
        }
        response.status = answer.status;
        for (const auto &[name, value] : answer.headers)
            response.set_header(name, value);
        // A body of "{}" is announced as 3 bytes, and the provider gives up before writing one.
        if (answer.reset) {
            // The head promises a body that never comes: the client sees the connection end.
            response.set_content_provider(
                answer.body.size() + 1, "application/json",
                [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
            return;
        }
        response.set_content(answer.body, "application/json");
    };
    m_server->Get(".*", handle);
    m_server->Post(".*", handle);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the account fake could not listen on 127.0.0.1");
    // The socket listens already; once the loop runs, stop() can end it.
    m_listener = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::yield();
}

// The flag must be set and announced before the join: the listener finishes only after its
// workers, and a held answer would keep its worker for the rest of its delay.
AccountFake::~AccountFake() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    m_listener.join();
}

std::string AccountFake::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

// Adds behind answers still queued for the path; it does not replace them.
void AccountFake::script(const std::string &path, std::vector<AccountAnswer> answers) {
    std::lock_guard lock(m_lock);
    auto &queued = m_scripts[path];
    queued.insert(queued.end(), std::make_move_iterator(answers.begin()),
                  std::make_move_iterator(answers.end()));
}

void AccountFake::set_answer(const std::string &path, AccountAnswer answer) {
    std::lock_guard lock(m_lock);
    m_answers[path] = std::move(answer);
}

// Call with m_lock held, since it takes from the queue. With two scripted answers, the first two
// requests use them up and the third gets the standing answer or the 404.
AccountAnswer AccountFake::next_answer(const std::string &path) {
    if (auto scripted = m_scripts.find(path);
        scripted != m_scripts.end() && !scripted->second.empty()) {
        AccountAnswer answer = std::move(scripted->second.front());
        scripted->second.erase(scripted->second.begin());
        return answer;
    }
    if (auto standing = m_answers.find(path); standing != m_answers.end())
        return standing->second;
    return json_answer(404, R"({"error":"not_found"})");
}

// Returns a copy, so the caller can walk it while new requests are being logged.
std::vector<AccountRequestRecord> AccountFake::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

std::size_t AccountFake::count(const std::string &path) const {
    std::lock_guard lock(m_lock);
    return static_cast<std::size_t>(
        std::ranges::count(m_requests, path, &AccountRequestRecord::path));
}

// Counts from the start of the log, so earlier requests for the path count towards `n`. The wait
// frees m_lock, which lets handlers log meanwhile.
bool AccountFake::wait_for(const std::string &path, std::size_t n,
                           std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(
                   std::ranges::count(m_requests, path, &AccountRequestRecord::path)) >= n;
    });
}

// Only answers whose noted round differs from the new one wake for good; later requests note the
// new round and wait their full delay.
void AccountFake::release_held() {
    {
        std::lock_guard lock(m_lock);
        ++m_release_round;
    }
    m_changed.notify_all();
}

} // namespace quillmark::fakes
