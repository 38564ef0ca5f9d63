// The crash harness's driver: forks savers that save a profile through the real write_json body
// (or, as a control, rewrite it in place), kills them at random moments and checks what is left.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <csignal>
#include <filesystem>
#include <random>
#include <vector>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/json.hpp"
#include "feed-fake/feed_fake.hpp"
#include "market_data/coverage_index.hpp"
#include "market_data/download_engine.hpp"
#include "market_data/records.hpp"
#include "platform/base64.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "platform/host_claim.hpp"
#include "platform/sha256.hpp"
#include "storage/backup_file.hpp"
#include "storage/data_folders.hpp"
#include "storage/document_edit.hpp"
#include "storage/edit_log.hpp"
#include "storage/json_store.hpp"
#include "storage/json_store_commands.hpp"
#include "support/command_call.hpp"
#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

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

// A forked saver tells its parent once it has finished its first round, so the random kill
// delay starts from a running saver, however loaded the machine is.
int ready_fd = -1;

void announce_running() {
    if (ready_fd < 0)
        return;
    (void)!::write(ready_fd, "r", 1);
    ::close(ready_fd);
    ready_fd = -1;
}

// Forks a saver running `loop` and waits until it is running (or has ended).
template <typename Loop> pid_t start_saver(Loop loop) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t saver = ::fork();
    if (saver == 0) {
        ::close(ready[0]);
        ready_fd = ready[1];
        ::_exit(loop());
    }
    ::close(ready[1]);
    char byte = 0;
    while (saver > 0 && ::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return saver;
}

// Saves version after version through write_json with `expected` = the stored document, the
// way the page saves. `rounds` < 0 runs until killed.
int save_loop(const std::filesystem::path &data_dir, int rounds) {
    testing_support::CommandCaller call(data_dir);
    for (int round = 0; rounds < 0 || round < rounds; ++round) {
        auto stored = testing_support::as_sent(
            call(read_json, {{"key", std::string(key)}, {"withFingerprint", nullptr}}));
        if (!stored)
            return fail("read_json: " + stored.error().message);
        const Json next = version_document(stored_version(*stored) + 1);
        auto written = call(write_json, {{"key", std::string(key)},
                                         {"value", next},
                                         {"expected", *stored},
                                         {"expectedFingerprint", nullptr},
                                         {"withFingerprint", nullptr}});
        if (!written)
            return fail("write_json: " + written.error().message);
        announce_running();
    }
    return 0;
}

// The control: truncates the document and writes it in small pieces, as a careless writer would.
int in_place_loop(const std::filesystem::path &data_dir) {
    const auto file = *json_key_path(data_dir, key);
    std::filesystem::create_directories(file.parent_path());
    announce_running();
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

// The other saves of the data folder: Markdown, trade images and chart preferences, each
// version known from its number.
std::string markdown_text(std::int64_t version) {
    std::string text = "# Trader profile, version " + std::to_string(version) + "\n";
    while (text.size() < 50'000)
        text += "A line of notes that belongs to version " + std::to_string(version) + ".\n";
    return text;
}

std::string image_bytes(std::int64_t version) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    while (bytes.size() < 40'000)
        bytes += std::to_string(version * 7919 + static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

int files_loop(const std::filesystem::path &data_dir) {
    testing_support::CommandDispatch call(data_dir);
    std::string previous_image;
    for (std::int64_t version = 1;; ++version) {
        const Json markdown = {{"profileId", "p1"}, {"content", markdown_text(version)}};
        if (auto written = call("write_profile_markdown", markdown.dump()); !written)
            return fail("write_profile_markdown: " + written.error().message);
        const std::string encoded = base64_encode(image_bytes(version));
        const Json image = {{"profileId", "p1"},
                            {"tradeId", "t1"},
                            {"sectionKey", "h1"},
                            {"mime", "image/png"},
                            {"requestBytesBase64", encoded}};
        auto saved = call("save_image_bytes", image.dump());
        if (!saved)
            return fail("save_image_bytes: " + saved.error().message);
        if (!previous_image.empty()) {
            const Json old = {{"relPath", previous_image}};
            if (auto deleted = call("delete_image", old.dump()); !deleted)
                return fail("delete_image: " + deleted.error().message);
        }
        previous_image = saved->get<std::string>();
        const Json patch = {
            {"updates",
             Json::array({{{"path", {"chartTemplates", "t" + std::to_string(version % 50)}},
                           {"value", markdown_text(version).substr(0, 4000)}}})}};
        if (auto patched = call("patch_chart_preferences", patch.dump()); !patched)
            return fail("patch_chart_preferences: " + patched.error().message);
        // A backup import staging its screenshot, left waiting as a run waits for its store.
        const auto staged =
            data_dir / "backup-staging" / ("import-k" + std::to_string(version % 3));
        if (auto made = open_folder_beneath(data_dir, staged, MissingFolders::Create); !made)
            return fail("backup staging: " + made.error().message());
        const std::atomic<bool> stop{false};
        BackupReader reader(data_dir, staged, stop);
        const Json trade = {{"id", "t1"},
                            {"charts", {{"h1", {{"img", "data:image/png;base64," + encoded}}}}}};
        if (auto read = reader.read(Json{{"trades", Json::array({trade})}}.dump()); !read)
            return fail("backup read: " + read.error().message);
        auto read = reader.finish();
        if (!read)
            return fail("backup read: " + read.error().message);
        // Every few rounds that import becomes a new profile as the page makes one: its images
        // stored, its document written, then its entry in the global document. A kill in between
        // leaves a profile nobody lists, which the next start must clear.
        if (version % 3 == 0) {
            const std::string profile =
                "n" + std::to_string(::getpid()) + "-" + std::to_string(version);
            auto trades =
                call("store_backup_images", Json{{"runId", staged.filename().string().substr(7)},
                                                 {"profileId", profile},
                                                 {"trades", Json::parse(read->text)["trades"]}}
                                                .dump());
            if (!trades)
                return fail("store_backup_images: " + trades.error().message);
            const Json document = {{"key", "profile_" + profile},
                                   {"value", {{"trades", *trades}}},
                                   {"expected", nullptr}};
            if (auto written = call("write_json", document.dump()); !written)
                return fail("write_json: " + written.error().message);
            const Json listing = {
                {"key", "global"},
                {"updates", Json::array({{{"path", {"profiles"}},
                                          {"putEntry", {{"id", profile}, {"name", profile}}}}})}};
            if (auto listed = call("patch_json", listing.dump()); !listed)
                return fail("patch_json: " + listed.error().message);
        }
        announce_running();
    }
}

// What a kill left, after the next start's set-up has swept: torn files, temporary files and
// the screenshots or documents of imported profiles the global document does not list.
struct FilesCheck {
    int torn = 0;
    int temporary = 0;
    int unlisted = 0;
};

// The imported profiles ("n…") that left a screenshots folder or a document but are not listed.
int unlisted_imports(const std::filesystem::path &data_dir) {
    std::set<std::string> listed;
    if (auto global = read_document(data_dir, data_dir / "data" / "global.json");
        global && global->is_object())
        for (const Json &entry : global->value("profiles", Json::array()))
            if (entry.is_object())
                listed.insert(entry.value("id", ""));
    std::set<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(data_dir / "screenshots"))
        left.insert(entry.path().filename().string());
    for (const auto &entry : std::filesystem::directory_iterator(data_dir / "data" / "profiles"))
        left.insert(entry.path().stem().string());
    return static_cast<int>(std::ranges::count_if(
        left, [&](const std::string &id) { return id.starts_with("n") && !listed.contains(id); }));
}

FilesCheck check_files(const std::filesystem::path &data_dir) {
    FilesCheck found;
    if (auto ready = ensure_data_folders(data_dir); !ready) {
        found.torn = 1;
        return found;
    }
    // A killed import's folder of staged screenshots is as much a leftover as a temporary file.
    found.temporary += std::filesystem::exists(data_dir / "backup-staging") ? 1 : 0;
    found.unlisted = unlisted_imports(data_dir);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(data_dir)) {
        if (!entry.is_regular_file())
            continue;
        const auto path = entry.path();
        const std::string name = path.filename().string();
        const std::string bytes = *read_file_beneath(data_dir, path);
        if (name.ends_with(".tmp")) {
            ++found.temporary;
        } else if (name == "trader-profile.md") {
            const auto start = bytes.find("version ") + 8;
            const auto version = std::atoll(bytes.c_str() + std::min(start, bytes.size()));
            found.torn += bytes != markdown_text(version);
        } else if (path.parent_path().filename() == "t1") {
            // Images are named after their digest: a whole one still matches it.
            found.torn += name != "h1-" + sha256_hex(bytes) + ".png";
        } else if (name == "quillmark_chart_preferences_v1.json") {
            auto parsed = parse_json_limited(bytes);
            found.torn += !parsed || !parsed->contains("revision");
        }
    }
    return found;
}

int files_kill_cycles(const std::filesystem::path &data_dir, int cycles) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(1000, 50000);
    FilesCheck total;
    // A readable profile list from the first kill on: while none can be read nothing is cleared.
    if (auto ready = ensure_data_folders(data_dir); !ready)
        return fail(ready.error().message);
    testing_support::write_file_bytes(data_dir / "data" / "global.json", R"({"profiles":[]})");
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const pid_t saver = start_saver([&] { return files_loop(data_dir); });
        if (saver < 0)
            return fail(std::strerror(errno));
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return fail("the saver ended by itself in cycle " + std::to_string(cycle));
        const FilesCheck found = check_files(data_dir);
        total.torn += found.torn;
        total.temporary += found.temporary;
        total.unlisted += found.unlisted;
    }
    std::printf("files: %d torn of %d kills, %d temporary files left after the sweep, %d unlisted "
                "imported profiles left\n",
                total.torn, cycles, total.temporary, total.unlisted);
    return 0;
}

// A download of three weeks of one series from the feed fake, again and again, every day
// refetched and rewritten; the pacing waits are off so kills land among the day writes and the
// coverage-index rewrites.
const Series downloaded{"EURUSD", PriceType::Bid};

int download_loop(const std::filesystem::path &data_dir, const FeedSource &feed) {
    const EngineHooks hooks{
        .sleep = [](std::chrono::milliseconds slice) { ::usleep(slice.count() * 1000); },
        .progress = [](const DownloadProgress &) {},
        .stop = [] { return false; },
        .pacing = Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
    };
    const DataDir dir = data_dir;
    MarketState market;
    for (;;) {
        const DownloadRequest request{.symbol = downloaded.code,
                                      .from_date = "2024-01-01",
                                      .to_date = "2024-01-21",
                                      .price_type = "bid",
                                      .profile_id = "bt-1",
                                      .force_redownload = true,
                                      .busy = BusyOwnership::TakeForRun,
                                      .refresh_days = std::nullopt};
        if (auto summary = download_dukascopy_range(market, dir, feed, request, hooks); !summary)
            return fail("download: " + summary.error().message);
        announce_running();
    }
}

// What a kill left, after the next start's set-up has swept: days the index lists whose file
// is not whole (or an index that does not read), and temporary files.
FilesCheck check_download(const std::filesystem::path &data_dir) {
    FilesCheck found;
    if (auto ready = ensure_data_folders(data_dir); !ready) {
        found.torn = 1;
        return found;
    }
    for (const auto &entry : std::filesystem::recursive_directory_iterator(data_dir))
        found.temporary +=
            entry.is_regular_file() && entry.path().filename().string().ends_with(".tmp");
    const DataDir dir = data_dir;
    const auto index_path = *coverage_index_path(dir, std::nullopt, downloaded);
    auto text = read_file_beneath(data_dir, index_path);
    if (!text) {
        found.torn += !is_not_found(text.error());
        return found;
    }
    auto index = read_coverage_index(*text);
    if (!index)
        return {found.torn + 1, found.temporary};
    for (const std::string &listed : index->covered_days) {
        auto day = parse_day(listed);
        if (!day) {
            ++found.torn;
            continue;
        }
        if (is_closed_saturday(downloaded.code, *day))
            continue;
        auto candles =
            read_cached_candles(data_dir, *dukascopy_day_path(dir, std::nullopt, downloaded, *day));
        found.torn += !candles || candles->size() != 1440;
    }
    return found;
}

int download_kill_cycles(const std::filesystem::path &data_dir, int cycles) {
    fakes::FeedFake feed;
    const FeedSource source{feed.root(FeedService::DayFiles), FeedService::DayFiles};
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(1000, 50000);
    FilesCheck total;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const pid_t saver = start_saver([&] { return download_loop(data_dir, source); });
        if (saver < 0)
            return fail(std::strerror(errno));
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return fail("the download ended by itself in cycle " + std::to_string(cycle));
        const FilesCheck found = check_download(data_dir);
        total.torn += found.torn;
        total.temporary += found.temporary;
    }
    std::printf("download: %d torn of %d kills, %d temporary files left after the sweep\n",
                total.torn, cycles, total.temporary);
    return 0;
}

// The entry edits of the edit loop: edit `round` puts trade t<round % trades> with that round in it
// and sets the document's `version` to it, so the document after any edit is known from its
// number alone.
constexpr int edited_trades = 300;

Json edited_trade(int index, std::int64_t round) {
    return {{"id", "t" + std::to_string(index)},
            {"version", round},
            {"notes", "Trade " + std::to_string(index) + " as edit " + std::to_string(round) +
                          " left it, folded or logged"}};
}

std::string edited_bytes(std::int64_t version) {
    Json trades = Json::array();
    for (int i = 0; i < edited_trades; ++i) {
        std::int64_t last =
            version - ((version - i) % edited_trades + edited_trades) % edited_trades;
        trades.push_back(edited_trade(i, last >= 1 ? last : 0));
    }
    return *dump_pretty(Json{{"version", version}, {"trades", std::move(trades)}});
}

// Where the edit loop writes the number of each edit edit_json acknowledged.
int acknowledged_fd = -1;

// Edits the document edit after edit through edit_json, each over the fingerprint the last one
// answered, and folds the log every seventh edit, until killed.
int edit_loop(const std::filesystem::path &data_dir) {
    testing_support::CommandDispatch call(data_dir);
    auto stored = testing_support::as_sent(
        call.run_parsed("read_json", {{"key", std::string(key)}, {"withFingerprint", true}}));
    if (!stored)
        return fail("read_json: " + stored.error().message);
    std::string fingerprint = (*stored)["fingerprint"].get<std::string>();
    for (std::int64_t round = stored_version((*stored)["value"]) + 1;; ++round) {
        const int index = static_cast<int>(round % edited_trades);
        const Json updates =
            Json::array({{{"path", {"trades"}}, {"putEntry", edited_trade(index, round)}},
                         Json::array({Json::array({"version"}), round})});
        auto edited = call.run_parsed("edit_json", {{"key", std::string(key)},
                                                    {"updates", updates},
                                                    {"expectedFingerprint", fingerprint}});
        if (!edited)
            return fail("edit_json: " + edited.error().message);
        fingerprint = (*edited)["fingerprint"].get<std::string>();
        (void)!::write(acknowledged_fd, &round, sizeof round);
        announce_running();
        if (round % 7 == 0) {
            if (auto folded = fold_edit_logs(); !folded)
                return fail("fold: " + folded.error().message);
        }
    }
}

// The last edit number the killed loop acknowledged, or 0.
std::int64_t last_acknowledged(int from) {
    std::int64_t last = 0;
    std::int64_t round = 0;
    while (::read(from, &round, sizeof round) == static_cast<ssize_t>(sizeof round))
        last = round;
    return last;
}

// Kills the edit loop at random moments, in its appends and its folds alike; after each kill the
// next start folds what the log holds. The document must then be byte for byte the document of
// some edit, never one before the last acknowledged edit, and no log may be left.
int edit_kill_cycles(const std::filesystem::path &data_dir, int cycles) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(1000, 50000);
    if (!ensure_data_folders(data_dir))
        return fail("the data folder could not be made");
    const auto file = *json_key_path(data_dir, key);
    if (!write_file_beneath(data_dir, file, edited_bytes(0), "start.tmp"))
        return fail("the first document could not be written");
    int torn = 0;
    int lost = 0;
    std::int64_t version = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        int acknowledged[2];
        if (::pipe2(acknowledged, O_NONBLOCK | O_CLOEXEC) != 0)
            return fail(std::strerror(errno));
        acknowledged_fd = acknowledged[1];
        const pid_t editor = start_saver([&] { return edit_loop(data_dir); });
        ::close(acknowledged[1]);
        if (editor < 0)
            return fail(std::strerror(errno));
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(editor, SIGKILL);
        int status = 0;
        ::waitpid(editor, &status, 0);
        const std::int64_t last = last_acknowledged(acknowledged[0]);
        ::close(acknowledged[0]);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return fail("the editor ended by itself in cycle " + std::to_string(cycle));
        if (!ensure_data_folders(data_dir))
            return fail("the start after a kill failed");
        auto bytes = read_file_beneath(data_dir, file);
        auto parsed = bytes ? parse_json_limited(*bytes) : Json(nullptr);
        version = parsed ? stored_version(*parsed) : -1;
        torn += !bytes || !parsed || *bytes != edited_bytes(version) ||
                std::filesystem::exists(edit_log_path(file));
        lost += version < last;
    }
    std::printf("edits: %d torn of %d kills, %d lost acknowledged edits, last version %lld\n", torn,
                cycles, lost, static_cast<long long>(version));
    return 0;
}

// Forks a saver, lets it run for a random 1-50 ms, kills it with SIGKILL and checks the
// document; `cycles` times. Prints the counts; fails only when a saver ended by itself.
int kill_cycles(std::string_view mode, const std::filesystem::path &data_dir, int cycles) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(1000, 50000);
    int torn = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const pid_t saver = start_saver(
            [&] { return mode == "in-place" ? in_place_loop(data_dir) : save_loop(data_dir, -1); });
        if (saver < 0)
            return fail(std::strerror(errno));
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

// One launch of a pair racing for the data folder: released by `go` closing, it claims the folder
// and, holding it, writes its process id to `held` and waits to be killed; handed over, it ends
// with 0; refused, with 3.
[[noreturn]] void race_launch(const std::filesystem::path &data_dir, int go, int held) {
    char byte = 0;
    while (::read(go, &byte, 1) < 0 && errno == EINTR) {
    }
    auto claim = claim_data_folder(data_dir, {});
    if (!claim)
        ::_exit(std::holds_alternative<HandedOver>(claim.error()) ? 0 : 3);
    const pid_t self = ::getpid();
    (void)!::write(held, &self, sizeof self);
    for (;;)
        ::pause();
}

// Two launches on one data folder start at the same moment; in every other cycle one of them is
// killed at a random moment of the race. Each cycle, of the launches still alive exactly one
// holds the folder and the other was handed over to it; none is refused. Prints the counts.
int launch_race_cycles(const std::filesystem::path &data_dir, int cycles) {
    std::filesystem::create_directories(data_dir);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 3000);
    int shared = 0;
    int refused = 0;
    int unheld = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        int go[2];
        int held[2];
        if (::pipe(go) != 0 || ::pipe(held) != 0)
            return fail(std::strerror(errno));
        pid_t launches[2];
        for (pid_t &launch : launches) {
            launch = ::fork();
            if (launch == 0) {
                ::close(go[1]);
                ::close(held[0]);
                race_launch(data_dir, go[0], held[1]);
            }
        }
        ::close(go[0]);
        ::close(held[1]);
        ::close(go[1]); // both start now
        std::optional<pid_t> killed;
        if (cycle % 2 == 1) {
            ::usleep(static_cast<useconds_t>(delay_us(random)));
            killed = launches[cycle % 4 == 1 ? 0 : 1];
            ::kill(*killed, SIGKILL);
        }
        // Every launch either ends or announces its claim; a holder never ends by itself.
        std::vector<pid_t> holders;
        for (pid_t launch : launches) {
            if (killed == launch) {
                ::waitpid(launch, nullptr, 0);
                continue;
            }
            int status = 0;
            while (::waitpid(launch, &status, WNOHANG) == 0) {
                pid_t holder = 0;
                pollfd ready{held[0], POLLIN, 0};
                if (::poll(&ready, 1, 100) > 0 &&
                    ::read(held[0], &holder, sizeof holder) == sizeof holder) {
                    holders.push_back(holder);
                }
                if (std::ranges::find(holders, launch) != holders.end())
                    break;
            }
            if (std::ranges::find(holders, launch) != holders.end())
                continue;
            refused += WIFEXITED(status) && WEXITSTATUS(status) == 3;
        }
        // A holder that the killed launch had reached is gone with it; the survivors count.
        std::erase_if(holders, [&](pid_t holder) { return killed == holder; });
        shared += holders.size() > 1;
        // Possible only when the survivor was handed over to the launch killed after it.
        unheld += holders.empty();
        for (pid_t holder : holders) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        ::close(held[0]);
    }
    std::printf("launch race: %d shared of %d cycles, %d refused, %d left without a host\n", shared,
                cycles, refused, unheld);
    return 0;
}

} // namespace
} // namespace quillmark

int main(int argc, char **argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "save-once")
        return quillmark::save_loop(args[1], 1);
    if (args.size() == 4 && args[0] == "kill-cycles" && args[1] == "edits")
        return quillmark::edit_kill_cycles(args[2], std::atoi(argv[4]));
    if (args.size() == 4 && args[0] == "kill-cycles" && args[1] == "files")
        return quillmark::files_kill_cycles(args[2], std::atoi(argv[4]));
    if (args.size() == 4 && args[0] == "kill-cycles" && args[1] == "launch-race")
        return quillmark::launch_race_cycles(args[2], std::atoi(argv[4]));
    if (args.size() == 4 && args[0] == "kill-cycles" && args[1] == "download")
        return quillmark::download_kill_cycles(args[2], std::atoi(argv[4]));
    if (args.size() == 4 && args[0] == "kill-cycles" &&
        (args[1] == "save" || args[1] == "in-place"))
        return quillmark::kill_cycles(args[1], args[2], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: crash_driver save-once DIR | kill-cycles "
                         "save|in-place|edits|files|download|launch-race "
                         "DIR N\n");
    return 2;
}
