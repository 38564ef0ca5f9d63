// The update fake as a process: answers every check with one manifest file on loopback, prints
// its origin, then a line "request <path>" for every request; ends when its time is up or its
// standard input closes (its parent is gone).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "update-fake/update_fake.hpp"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: update-fake <seconds to live> <manifest status> <manifest file>\n",
                   stderr);
        return 2;
    }
    std::ifstream file(argv[3], std::ios::binary);
    const std::string manifest((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    quillmark::fakes::UpdateFake fake;
    fake.set_manifest(std::stoi(argv[2]), manifest);
    std::printf("%s\n", fake.origin().c_str());
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[1]));
    std::size_t printed = 0;
    while (std::chrono::steady_clock::now() < end) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 50) > 0) {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        const auto requests = fake.requests();
        for (; printed < requests.size(); ++printed)
            std::printf("request %s\n", requests[printed].c_str());
        std::fflush(stdout);
    }
    return 0;
}
