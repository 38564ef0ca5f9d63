// The account fake as a process: `account-fake <life seconds>` prints its origin, then takes one
// JSON command a line on standard input and answers each with one line:
//   {"script": path, "answers": [answer...]}   answers of path, used in order     → "ok"
//   {"answer": path, ...answer}                 the standing answer of path        → "ok"
//   {"requests": true}                          the request log                    → "requests
//   <JSON>"
//   {"release": true}                           ends the answers held now          → "ok"
// where an answer is {status, body, delayMs, headers: {name: value}, reset} (reset: the connection
// ends after the head) and each logged request carries `receivedMs` (steady clock). It ends when
// its standard input closes (its parent is gone) or after its life.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "account-fake/account_fake.hpp"
#include "bridge/json.hpp"

namespace {

using quillmark::Json;
using quillmark::fakes::AccountAnswer;

AccountAnswer answer_from(const Json &item) {
    AccountAnswer answer;
    answer.status = item.value("status", 200);
    answer.body = item.value("body", std::string("{}"));
    answer.delay = std::chrono::milliseconds(item.value("delayMs", 0));
    answer.reset = item.value("reset", false);
    if (auto headers = item.find("headers"); headers != item.end() && headers->is_object()) {
        for (const auto &[name, value] : headers->items())
            answer.headers.emplace_back(name, value.get<std::string>());
    }
    return answer;
}

Json log_json(const quillmark::fakes::AccountFake &fake) {
    Json out = Json::array();
    for (const auto &request : fake.requests()) {
        Json headers = Json::object();
        for (const auto &[name, value] : request.headers)
            headers[name] = value;
        out.push_back({{"method", request.method},
                       {"path", request.path},
                       {"headers", headers},
                       {"body", request.body},
                       {"receivedMs", request.received_ms}});
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const int life = argc > 1 ? std::atoi(argv[1]) : 300;
    quillmark::fakes::AccountFake fake;
    std::cout << fake.origin() << std::endl;
    std::thread([life] {
        std::this_thread::sleep_for(std::chrono::seconds(life > 0 ? life : 300));
        std::_Exit(0);
    }).detach();
    for (std::string line; std::getline(std::cin, line);) {
        try {
            const Json command = Json::parse(line);
            if (command.contains("script")) {
                std::vector<AccountAnswer> answers;
                for (const Json &item : command.at("answers"))
                    answers.push_back(answer_from(item));
                fake.script(command["script"].get<std::string>(), std::move(answers));
                std::cout << "ok" << std::endl;
            } else if (command.contains("answer")) {
                fake.set_answer(command["answer"].get<std::string>(), answer_from(command));
                std::cout << "ok" << std::endl;
            } else if (command.contains("requests")) {
                std::cout << "requests " << log_json(fake).dump() << std::endl;
            } else if (command.contains("release")) {
                fake.release_held();
                std::cout << "ok" << std::endl;
            } else {
                std::cout << "error unknown command" << std::endl;
            }
        } catch (const std::exception &error) {
            std::cout << "error " << error.what() << std::endl;
        }
    }
    std::_Exit(0); // the parent is gone: held answers and open connections end with the process
}
