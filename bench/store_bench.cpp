// Saving a profile through write_json against the floor of writing the same bytes atomically.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "storage/json_store_commands.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;

// A profile document of about `bytes` when stored: trades with notes, tags and chart slots.
Json profile_document(std::size_t bytes, int revision) {
    Json trades = Json::array();
    Json document = {{"version", 4}, {"name", "Main"}, {"revision", revision}};
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        Json trade = {{"id", "t" + std::to_string(i)},
                      {"symbol", "EURUSD"},
                      {"entry", 1.08123 + i * 1e-5},
                      {"exit", 1.0831},
                      {"size", 100000},
                      {"pnl", -12.5 + i},
                      {"notes", "Waited for the London open, entered on the retest " +
                                    std::to_string(i) + " \"as planned\"."},
                      {"tags", {"breakout", "london"}},
                      {"charts", {{"h1", {{"persistedPath", "p1/t1/h1-0a1b2c.png"}}}}}};
        size += trade.dump(2).size() + 8;
        trades.push_back(std::move(trade));
    }
    document["trades"] = std::move(trades);
    document["backtest"] = {{"integrity", {{"ok", true}, {"lastCheckedAt", revision}}}};
    return document;
}

// The typical save: `expected` is the stored document, `value` the edited one. Two documents
// take turns so every iteration really writes.
void write_json_profile(benchmark::State &state) {
    TempDir dir;
    CommandCaller call(dir.path());
    const Json a = profile_document(static_cast<std::size_t>(state.range(0)), 1);
    const Json b = profile_document(static_cast<std::size_t>(state.range(0)), 2);
    if (!call(write_json, {{"key", "profile_p1"}, {"value", a}, {"expected", nullptr}})) {
        state.SkipWithError("first write failed");
        return;
    }
    Args a_to_b;
    a_to_b.set("key", "profile_p1");
    a_to_b.set("value", b);
    a_to_b.set("expected", a);
    Args b_to_a;
    b_to_a.set("key", "profile_p1");
    b_to_a.set("value", a);
    b_to_a.set("expected", b);
    NullShell shell;
    Settings settings;
    AppContext app{shell, settings, dir.path()};
    CallContext ctx{app, "main", {}};
    bool forward = true;
    for (auto _ : state) {
        auto result = write_json(forward ? a_to_b : b_to_a, ctx);
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        forward = !forward;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The floor: the same bytes to a temporary sibling, fsync, rename; with a second argument of 1
// also the folder fsync that write_json does.
void bare_atomic_write(benchmark::State &state) {
    TempDir dir;
    const std::string bytes = profile_document(static_cast<std::size_t>(state.range(0)), 1).dump(2);
    const auto target = dir.path() / "p1.json";
    const auto temp = dir.path() / "p1.json.tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                state.SkipWithError("write failed");
                ::close(fd);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), target.c_str());
        if (state.range(1) == 1) {
            const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(folder);
            ::close(folder);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr std::int64_t one_mb = 1 << 20;

BENCHMARK(write_json_profile)->Arg(one_mb)->Arg(10 * one_mb)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_atomic_write)
    ->ArgsProduct({{one_mb, 10 * one_mb}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillmark
