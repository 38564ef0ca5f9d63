// A loopback fake of the account service: answers scripted per path (status, body, delay,
// headers), a request log with each request's method, path, headers and body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quillmark::fakes {

struct AccountAnswer {
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds delay{0}; // before anything is sent
    std::vector<std::pair<std::string, std::string>> headers;
    bool reset = false; // the connection closes after the head, before the body is complete
};

// A JSON answer: `status` with `body` as its text.
[[nodiscard]] AccountAnswer json_answer(int status, std::string body);

struct AccountRequestRecord {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers; // as received, in arrival order
    std::string body;
    std::int64_t received_ms = 0; // when it arrived, on the steady clock, in milliseconds

    // The first header of that name (any case), or "" when there is none.
    [[nodiscard]] std::string header(std::string_view name) const;
};

class AccountFake {
public:
    // Listens on 127.0.0.1 on a port the system picks.
    AccountFake();
    ~AccountFake();
    AccountFake(const AccountFake &) = delete;
    AccountFake &operator=(const AccountFake &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string origin() const;

    // Answers of `path`, used in order, one a request; afterwards its standing answer.
    void script(const std::string &path, std::vector<AccountAnswer> answers);
    // The answer of `path` once its script is used up (without one: 404 {"error":"not_found"}).
    void set_answer(const std::string &path, AccountAnswer answer);

    [[nodiscard]] std::vector<AccountRequestRecord> requests() const;
    [[nodiscard]] std::size_t count(const std::string &path) const;
    // Waits until `path` was asked `n` times (its answer may still be held); false after `limit`.
    [[nodiscard]] bool wait_for(const std::string &path, std::size_t n,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Ends every answer held now at once; an answer asked for later is held for its delay again,
    // so one test's release leaves the next test's held answers held.
    void release_held();

private:
    AccountAnswer next_answer(const std::string &path);

    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    mutable std::mutex m_lock; // guards everything below
    mutable std::condition_variable m_changed;
    std::uint64_t m_release_round = 0; // a held answer ends when it changes
    bool m_stopping = false;           // the fake is going: nothing is held any more
    std::map<std::string, std::vector<AccountAnswer>> m_scripts;
    std::map<std::string, AccountAnswer> m_answers;
    std::vector<AccountRequestRecord> m_requests;
    std::thread m_listener;
};

} // namespace quillmark::fakes
