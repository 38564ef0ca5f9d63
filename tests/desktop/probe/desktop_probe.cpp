// The desktop host as the desktop tests drive it: the real GTK shell, page and commands, plus
// `probe_count` (counts its calls), `probe_wait` (async: answers its `ms` after waiting that
// long on a worker) and a control channel on standard input that runs scripts in
// a window's page. Control lines are JSON: {"id", "window", "script"} runs `script` as the body
// of an async function in that page; {"id", "count": true} reads the counter; {"id", "ticks":
// "start"} starts a 10 ms timer on the main loop and {"id", "ticks": "stop"} stops it and answers
// {ticks, largestGapMs, longGaps, mainCpuMs}: the longest time between two ticks, which is how long
// the main loop was kept from running anything, when the long gaps came, and the CPU time the main
// thread used meanwhile. {"id", "snapshot": label, "file": path} writes a PNG of that window's
// page as drawn and answers its {width, height}. Each answer is one line "PROBE {"id", "ok",
// "value"|"error"}" on standard output. End of input ends the process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "bridge/json.hpp"
#include "main/app_main.hpp"
#include "main/command_table.hpp"
#include "platform/png.hpp"
#include "platform/process_exit.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using quillmark::CommandResult;
using quillmark::Json;

std::atomic<long> probe_calls{0};

// The main loop's heartbeat: a 10 ms timer that notes the longest gap between its ticks, and
// when the long ones (over two periods) happened, for telling causes apart.
struct Ticks {
    guint source = 0;
    gint64 start_us = 0;
    double start_cpu_ms = 0; // the main thread's own CPU time when the timer started
    double last_cpu_ms = 0;
    double largest_busy_ms = 0; // the most CPU time the main thread spent between two ticks
    gint64 last_us = 0;
    gint64 largest_gap_us = 0;
    long count = 0;
    Json long_gaps = Json::array(); // [ms since start, gap ms, main thread CPU ms in the gap]
};
Ticks ticks;
constexpr gint64 long_gap_us = 20'000;
constexpr std::size_t long_gaps_kept = 20;

double main_thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

gboolean on_tick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    const gint64 gap = now - ticks.last_us;
    const double cpu = main_thread_cpu_ms();
    const double busy = cpu - ticks.last_cpu_ms;
    ticks.largest_busy_ms = std::max(ticks.largest_busy_ms, busy);
    ticks.last_cpu_ms = cpu;
    ticks.largest_gap_us = std::max(ticks.largest_gap_us, gap);
    if (gap > long_gap_us && ticks.long_gaps.size() < long_gaps_kept) {
        ticks.long_gaps.push_back(
            {(ticks.last_us - ticks.start_us) / 1000, gap / 1000, static_cast<long>(busy)});
    }
    ticks.last_us = now;
    ++ticks.count;
    return G_SOURCE_CONTINUE;
}

Json run_ticks(std::string_view command) {
    if (ticks.source != 0)
        g_source_remove(ticks.source);
    if (command == "start") {
        const gint64 now = g_get_monotonic_time();
        const double cpu = main_thread_cpu_ms();
        ticks = Ticks{.start_us = now, .start_cpu_ms = cpu, .last_cpu_ms = cpu, .last_us = now};
        ticks.source = g_timeout_add(10, on_tick, nullptr);
        return nullptr;
    }
    on_tick(nullptr); // the gap up to now counts too
    ticks.source = 0;
    return Json{{"ticks", ticks.count},
                {"largestGapMs", static_cast<double>(ticks.largest_gap_us) / 1000.0},
                {"longGaps", ticks.long_gaps},
                {"mainCpuMs", main_thread_cpu_ms() - ticks.start_cpu_ms},
                {"largestBusyMs", ticks.largest_busy_ms}};
}

CommandResult probe_count(const quillmark::Args &, quillmark::CallContext &) {
    return Json(++probe_calls);
}

constexpr quillmark::ArgSpec probe_wait_args[] = {{"ms", quillmark::ArgKind::Integer}};

CommandResult probe_wait(const quillmark::Args &args, quillmark::CallContext &) {
    std::this_thread::sleep_for(std::chrono::milliseconds(args.integer("ms")));
    return Json(args.integer("ms"));
}

void answer(const Json &id, std::expected<Json, std::string> outcome) {
    Json line{{"id", id}, {"ok", outcome.has_value()}};
    if (outcome) {
        line["value"] = *outcome;
    } else {
        line["error"] = outcome.error();
    }
    auto text = quillmark::dump_compact(line);
    std::printf("PROBE %s\n", text ? text->c_str() : "{\"ok\":false}");
    std::fflush(stdout);
}

void run_control_line(quillmark::gtk::GtkShell &shell, std::string_view text) {
    auto parsed = quillmark::parse_json_limited(text);
    if (!parsed || !parsed->is_object())
        return;
    Json id = parsed->value("id", Json(nullptr));
    if (parsed->contains("count")) {
        answer(id, Json(probe_calls.load()));
        return;
    }
    if (parsed->contains("snapshot")) {
        std::string file = parsed->value("file", std::string());
        shell.capture_window(
            parsed->value("snapshot", std::string()),
            [id, file](std::expected<quillmark::RgbaImage, quillmark::Error> image) {
                if (!image)
                    return answer(id, std::unexpected(image.error().message));
                auto png = quillmark::encode_png_rgba(image->width, image->height, image->pixels);
                if (!png)
                    return answer(id, std::unexpected(png.error().message));
                std::ofstream(file, std::ios::binary) << *png;
                answer(id, Json{{"width", image->width}, {"height", image->height}});
            });
        return;
    }
    if (parsed->contains("ticks")) {
        answer(id, run_ticks(parsed->value("ticks", std::string())));
        return;
    }
    std::string window = parsed->value("window", std::string("main"));
    std::string script = parsed->value("script", std::string());
    shell.run_page_script(window, script,
                          [id](std::expected<std::string, quillmark::Error> result) {
                              if (!result)
                                  return answer(id, std::unexpected(result.error().message));
                              auto value = quillmark::parse_json_limited(*result);
                              answer(id, value ? *value : Json(nullptr));
                          });
}

gboolean on_control_input(GIOChannel *channel, GIOCondition, gpointer data) {
    auto *shell = static_cast<quillmark::gtk::GtkShell *>(data);
    gchar *line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR)
        quillmark::end_process(0);
    if (line) {
        run_control_line(*shell, std::string_view(line, length));
        g_free(line);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv) {
    auto shell = quillmark::gtk::GtkShell::create(argc, argv);
    if (!shell) {
        std::fprintf(stderr, "error while running Quillmark Trading: %s\n",
                     shell.error().message.c_str());
        return 101;
    }
    static std::vector<quillmark::CommandSpec> commands(quillmark::command_table().begin(),
                                                        quillmark::command_table().end());
    commands.push_back({"probe_count", quillmark::RunMode::Sync, {}, probe_count});
    commands.push_back({"probe_wait", quillmark::RunMode::Async, probe_wait_args, probe_wait});
    std::ranges::sort(commands, {}, &quillmark::CommandSpec::name);

    GIOChannel *control = g_io_channel_unix_new(0);
    g_io_add_watch(control, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_control_input,
                   shell->get());
    quillmark::app_main(std::move(*shell), commands);
}
