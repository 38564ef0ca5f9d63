// The crash harness's driver: forks savers that save a profile through the real write_json body
// (or, as a control, rewrite it in place), kills them at random moments and checks what is left.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <csignal>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/json.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "storage/json_store.hpp"
#include "storage/json_store_commands.hpp"
#include "support/command_call.hpp"

namespace quillmark {
namespace {

constexpr std::string_view key = "profile_p1";

// Every version of the document is known from its number alone, so a check can tell a fully
// written version from anything else.
Json version_document(std::int64_t version) {
    Json trades = Json::array();
    for (int i = 0; i < 300; ++i) {
        trades.push_back({{"id", "t" + std::to_string(i)},
                          {"version", version},
                          {"entry", 1.08 + static_cast<double>(version % 97) * 1e-4 + i * 1e-6},
                          {"notes", "Trade " + std::to_string(i) + " of version " +
                                        std::to_string(version) + ", written whole or not at all"},
                          {"tags", {"crash", "harness"}}});
    }
    return {{"version", version},
            {"trades", std::move(trades)},
            {"backtest", {{"integrity", {{"ok", true}, {"lastCheckedAt", version}}}}}};
}

std::string version_bytes(std::int64_t version) { return *dump_pretty(version_document(version)); }

std::int64_t stored_version(const Json &stored) {
    if (stored.is_object() && stored.contains("version") && stored["version"].is_number_integer())
        return stored["version"].get<std::int64_t>();
    return 0;
}

int fail(const std::string &why) {
    std::fprintf(stderr, "crash_driver: %s\n", why.c_str());
    return 2;
}

// Saves version after version through write_json with `expected` = the stored document, the
// way the page saves. `rounds` < 0 runs until killed.
int save_loop(const std::filesystem::path &data_dir, int rounds) {
    testing_support::CommandCaller call(data_dir);
    for (int round = 0; rounds < 0 || round < rounds; ++round) {
        auto stored = call(read_json, {{"key", std::string(key)}});
        if (!stored)
            return fail("read_json: " + stored.error());
        const Json next = version_document(stored_version(*stored) + 1);
        auto written =
            call(write_json, {{"key", std::string(key)}, {"value", next}, {"expected", *stored}});
        if (!written)
            return fail("write_json: " + written.error());
    }
    return 0;
}

// The control: truncates the document and writes it in small pieces, as a careless writer would.
int in_place_loop(const std::filesystem::path &data_dir) {
    const auto file = *json_key_path(data_dir, key);
    std::filesystem::create_directories(file.parent_path());
    for (std::int64_t version = 1;; ++version) {
        const std::string bytes = version_bytes(version);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(std::strerror(errno));
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n =
                ::write(fd, bytes.data() + done, std::min<std::size_t>(4096, bytes.size() - done));
            if (n <= 0)
                return fail(std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
}

enum class Check { Whole, Torn };

// Whole when the document is missing or byte for byte some fully written version.
Check check(const std::filesystem::path &data_dir) {
    const auto file = *json_key_path(data_dir, key);
    auto bytes = read_file_beneath(data_dir, file);
    if (!bytes)
        return is_not_found(bytes.error()) ? Check::Whole : Check::Torn;
    auto parsed = parse_json_limited(*bytes);
    if (!parsed)
        return Check::Torn;
    const std::int64_t version = stored_version(*parsed);
    return version >= 1 && *bytes == version_bytes(version) ? Check::Whole : Check::Torn;
}

std::size_t conflict_copies(const std::filesystem::path &data_dir) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto &entry :
         std::filesystem::directory_iterator(data_dir / "data" / "profiles", error)) {
        count += entry.path().filename().string().find(".conflict-") != std::string::npos;
    }
    return count;
}

// Forks a saver, lets it run for a random 1-50 ms, kills it with SIGKILL and checks the
// document; `cycles` times. Prints the counts; fails only when a saver ended by itself.
int kill_cycles(std::string_view mode, const std::filesystem::path &data_dir, int cycles) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(1000, 50000);
    int torn = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const pid_t saver = ::fork();
        if (saver < 0)
            return fail(std::strerror(errno));
        if (saver == 0)
            ::_exit(mode == "in-place" ? in_place_loop(data_dir) : save_loop(data_dir, -1));
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return fail("the saver ended by itself in cycle " + std::to_string(cycle));
        torn += check(data_dir) == Check::Torn;
    }
    auto stored = read_file_beneath(data_dir, *json_key_path(data_dir, key));
    auto parsed = stored ? parse_json_limited(*stored) : Json(nullptr);
    std::printf("%s: %d torn of %d kills, last version %lld, %zu conflict copies\n",
                std::string(mode).c_str(), torn, cycles,
                static_cast<long long>(parsed ? stored_version(*parsed) : 0),
                conflict_copies(data_dir));
    return 0;
}

} // namespace
} // namespace quillmark

int main(int argc, char **argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "save-once")
        return quillmark::save_loop(args[1], 1);
    if (args.size() == 4 && args[0] == "kill-cycles" &&
        (args[1] == "save" || args[1] == "in-place"))
        return quillmark::kill_cycles(args[1], args[2], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: crash_driver save-once DIR | kill-cycles save|in-place DIR N\n");
    return 2;
}
