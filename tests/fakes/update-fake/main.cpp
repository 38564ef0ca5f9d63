// The update fake as a process: answers every check with one manifest file on loopback (each
// "{origin}" in it replaced by the fake's origin) and serves the named package files, prints its
// origin, then a line "request <path>" for every request; ends when its time is up or its
// standard input closes (its parent is gone).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <poll.h>
#include <unistd.h>

#include "update-fake/update_fake.hpp"

namespace {

std::string read_whole(const char *path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fputs("usage: update-fake <seconds to live> <manifest status> <manifest file> "
                   "[<package name> <package file>]...\n",
                   stderr);
        return 2;
    }
    quillmark::fakes::UpdateFake fake;
    std::string manifest = read_whole(argv[3]);
    constexpr std::string_view placeholder = "{origin}";
    for (std::size_t at = manifest.find(placeholder); at != std::string::npos;
         at = manifest.find(placeholder, at))
        manifest.replace(at, placeholder.size(), fake.origin());
    fake.set_manifest(std::stoi(argv[2]), manifest);
    for (int i = 4; i + 1 < argc; i += 2)
        fake.set_package(argv[i], read_whole(argv[i + 1]));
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
