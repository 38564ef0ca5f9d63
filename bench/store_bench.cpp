// Saving a profile through write_json, as the dispatcher runs it for a window, against the floor of
// writing the same bytes atomically (temporary file, fsync, rename, folder fsync). The two sides
// alternate within one run; each benchmark reports the medians and ranges of both sides in
// milliseconds and the ratio of the medians, and its time is write_json's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bridge/json.hpp"
#include "platform/sha256.hpp"
#include "quick_mode.hpp"
#include "storage/entry_splice.hpp"
#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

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

// The floor: `bytes` to a temporary sibling of `target`, fsync, rename, folder fsync.
bool bare_atomic_write(const std::filesystem::path &target, const std::string &bytes) {
    const auto temp = std::filesystem::path(target).replace_extension("json.tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (!flushed || ::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool folder_flushed = ::fsync(folder) == 0;
    ::close(folder);
    return folder_flushed;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median, smallest and largest of `times` (sorted in place).
struct Spread {
    double median, low, high;
};
Spread spread_of(std::vector<double> &times) {
    std::ranges::sort(times);
    return {times[times.size() / 2], times.front(), times.back()};
}

// How the page names the document it saves over.
enum class SaveForm {
    Expected,    // `expected`: the stored document itself
    Fingerprint, // `expectedFingerprint` of the stored bytes, answer with the new fingerprint
    EntryEdit,   // edit_json: the middle trade put as an entry edit over the stored bytes
};

const char *form_name(SaveForm form) {
    switch (form) {
    case SaveForm::Expected:
        return "expected";
    case SaveForm::Fingerprint:
        return "fingerprint";
    case SaveForm::EntryEdit:
        return "entry edit";
    }
    return "";
}

// The page's save of the edited profile over the stored one. Two versions take turns so every
// save really writes. The arguments are built before the clock starts: a shell hands the
// dispatcher a parsed value.
void save_against_floor(benchmark::State &state, SaveForm form) {
    TempDir dir;
    CommandDispatch call(dir.path());
    const Json versions[] = {profile_document(static_cast<std::size_t>(state.range(0)), 1),
                             profile_document(static_cast<std::size_t>(state.range(0)), 2)};
    std::string texts[2];
    for (int i = 0; i < 2; ++i)
        texts[i] = *dump_pretty(versions[i]);
    const auto floor_target = dir.path() / "floor" / "p1.json";
    std::filesystem::create_directories(floor_target.parent_path());
    if (!call.run_parsed("write_json",
                         {{"key", "profile_p1"}, {"value", versions[0]}, {"expected", nullptr}})) {
        state.SkipWithError("first write failed");
        return;
    }
    std::vector<double> save_ms;
    std::vector<double> floor_ms;
    int stored = 0;
    for (auto _ : state) {
        const int next = 1 - stored;
        Json args = {{"key", "profile_p1"}, {"value", versions[next]}};
        if (form == SaveForm::EntryEdit) {
            Json trade = versions[0]["trades"][versions[0]["trades"].size() / 2];
            trade["notes"] = "Edited " + std::to_string(save_ms.size());
            args = {{"key", "profile_p1"},
                    {"expectedFingerprint", sha256_hex(texts[stored])},
                    {"updates", {{{"path", {"trades"}}, {"putEntry", std::move(trade)}}}}};
            const PathEdit edit = *read_path_edit(args["updates"][0]);
            texts[next] = *splice_entry_edits(texts[stored], std::span(&edit, 1));
        } else if (form == SaveForm::Expected) {
            args["expected"] = versions[stored];
        } else {
            args["expectedFingerprint"] = sha256_hex(texts[stored]);
            args["withFingerprint"] = true;
        }
        const bool floor_first = save_ms.size() % 2 == 1;
        if (floor_first) {
            const auto start = Clock::now();
            if (!bare_atomic_write(floor_target, texts[next])) {
                state.SkipWithError("bare write failed");
                return;
            }
            floor_ms.push_back(milliseconds_since(start));
        }
        const auto start = Clock::now();
        auto result = call.run_parsed(form == SaveForm::EntryEdit ? "edit_json" : "write_json",
                                      std::move(args));
        save_ms.push_back(milliseconds_since(start));
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        if (!floor_first) {
            const auto floor_start = Clock::now();
            if (!bare_atomic_write(floor_target, texts[next])) {
                state.SkipWithError("bare write failed");
                return;
            }
            floor_ms.push_back(milliseconds_since(floor_start));
        }
        state.SetIterationTime(save_ms.back() / 1000);
        stored = next;
    }
    const Spread save = spread_of(save_ms);
    const Spread floor = spread_of(floor_ms);
    state.counters["ratio"] = save.median / floor.median;
    std::printf("%s, %.2f MB stored, %zu rounds: the save median %.2f ms, range %.2f-%.2f ms; "
                "bare write median %.2f ms, range %.2f-%.2f ms; ratio of medians %.2f\n",
                form_name(form), static_cast<double>(texts[0].size()) / 1e6, save_ms.size(),
                save.median, save.low, save.high, floor.median, floor.low, floor.high,
                save.median / floor.median);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(texts[0].size()));
}

constexpr std::int64_t one_mb = 1 << 20;
// Each round syncs two files to disk: the quick mode's three prove the bench runs.
const std::int64_t rounds = bench::quick_mode() ? 3 : 40;

BENCHMARK_CAPTURE(save_against_floor, expected, SaveForm::Expected)
    ->Arg(one_mb)
    ->Arg(10 * one_mb)
    ->Iterations(rounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_against_floor, fingerprint, SaveForm::Fingerprint)
    ->Arg(one_mb)
    ->Arg(10 * one_mb)
    ->Iterations(rounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_against_floor, entry_edit, SaveForm::EntryEdit)
    ->Arg(one_mb)
    ->Arg(10 * one_mb)
    ->Iterations(rounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillmark
