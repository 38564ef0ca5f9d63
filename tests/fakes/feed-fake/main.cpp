// The feed fake as a process: serves generated days on loopback, or writes them as a static tree.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "feed-fake/feed_fake.hpp"

using namespace quillmark;

namespace {

int usage() {
    std::fputs("usage: feed-fake serve <port> <seconds to live> [missing <CODE> <YYYY-MM-DD>]... "
               "[delay <ms>] [walk]   (stdin while serving: delay <ms>)\n"
               "       feed-fake tree <folder> <CODE> <YYYY-MM-DD> <YYYY-MM-DD> [end-marker]\n",
               stderr);
    return 2;
}

void write_file(const std::filesystem::path &target, const std::vector<std::byte> &body) {
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary)
        .write(reinterpret_cast<const char *>(body.data()),
               static_cast<std::streamsize>(body.size()));
}

// Every day of the range for both sides (closed days included, as a static server cannot
// tell), with random-walk prices, laid out under both services' paths: the day files below the
// folder, the candle service's answers below <folder>/v1.
int write_tree(const std::filesystem::path &folder, const std::string &code, Day from, Day to,
               LzmaSizeForm form) {
    std::mt19937 random(2024);
    std::uint32_t bid = 108000;
    for (Day day = from; day <= to; day += std::chrono::days(1)) {
        const std::uint32_t day_open = bid;
        for (const std::string side : {"BID", "ASK"}) {
            std::uint32_t points = side == "BID" ? day_open : day_open + 2;
            const auto records = fakes::walk_day_records(random, points);
            auto body = lzma_alone_compress(records, form);
            if (!body)
                return 1;
            if (side == "BID")
                bid = points;
            write_file(folder / fakes::feed_path(code, day, side).substr(1), *body);
            write_file(folder / fakes::candle_service_path(code, day, side).substr(1),
                       fakes::candle_service_body(records, day, code));
        }
    }
    return 0;
}

// Waits up to `wait` for lines on standard input and carries them out: "delay <ms>" holds every
// answer from then on that long, and is repeated on standard output once it holds. Answers
// false once the input has ended (or was never open).
bool take_commands(fakes::FeedFake &fake, std::string &pending, std::chrono::milliseconds wait) {
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    if (::poll(&input, 1, static_cast<int>(wait.count())) <= 0)
        return true;
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.starts_with("delay ")) {
            const int ms = std::atoi(line.c_str() + 6);
            fake.set_reply_delay(std::chrono::milliseconds(ms));
            std::printf("delay %d\n", ms);
            std::fflush(stdout);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::string(argv[1]) == "serve") {
        fakes::FeedFake fake(std::atoi(argv[2]));
        // Options: days answered 404 (both sides), a hold before every answer, and prices that
        // walk at random instead of staying flat.
        for (int i = 4; i < argc;) {
            const std::string option = argv[i];
            if (option == "missing" && i + 2 < argc) {
                const auto day = parse_day(argv[i + 2]);
                if (!day)
                    return usage();
                fake.set_missing_day(argv[i + 1], *day);
                i += 3;
            } else if (option == "walk") {
                fake.set_walking_prices();
                i += 1;
            } else if (option == "delay" && i + 1 < argc) {
                fake.set_reply_delay(std::chrono::milliseconds(std::atoi(argv[i + 1])));
                i += 2;
            } else {
                return usage();
            }
        }
        std::printf("%s\n", fake.origin().c_str());
        std::fflush(stdout);
        // Bounded life: the fake stops by itself. Until then every request's path is printed
        // on its own line ("request <path>") so the caller can check what was asked, and the
        // commands on standard input are carried out.
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
        std::size_t printed = 0;
        bool input_open = true;
        std::string pending;
        while (std::chrono::steady_clock::now() < end) {
            const auto requests = fake.requests();
            for (; printed < requests.size(); ++printed)
                std::printf("request %s\n", requests[printed].path.c_str());
            std::fflush(stdout);
            constexpr auto period = std::chrono::milliseconds(20);
            if (input_open)
                input_open = take_commands(fake, pending, period);
            else
                std::this_thread::sleep_for(period);
        }
        return 0;
    }
    if (argc >= 6 && std::string(argv[1]) == "tree") {
        auto from = parse_day(argv[4]);
        auto to = parse_day(argv[5]);
        if (!from || !to)
            return usage();
        const auto form =
            argc >= 7 ? LzmaSizeForm::UnknownSizeEndMarker : LzmaSizeForm::KnownSizeNoEndMarker;
        return write_tree(argv[2], argv[3], *from, *to, form);
    }
    return usage();
}
