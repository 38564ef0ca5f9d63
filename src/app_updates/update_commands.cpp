// The update commands: check_app_update and install_app_update.
#include "app_updates/update_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <variant>
#include <vector>

#include <unistd.h>

#include "app_updates/package_install.hpp"
#include "app_updates/update_manifest.hpp"
#include "bridge/settings.hpp"
#include "build_settings.hpp"
#include "platform/base64.hpp"
#include "shell/shell.hpp"

namespace quillmark {
namespace {

// Runs the two update commands over one shared `UpdateState`. A check fetches the manifest, has it
// parsed, and remembers the release in `pending` when it is newer than the running version. An
// install copies that remembered release, checks its signature, downloads and replaces the
// executable, and then restarts into it, so it needs a successful check before it. Both commands
// hold `in_progress` from start to end, so `pending` cannot change while an install is working.
constexpr std::string_view busy_text = "An update operation is already running.";
constexpr std::string_view state_text = "Update state unavailable.";
constexpr std::chrono::milliseconds check_limit{120'000};
constexpr std::chrono::milliseconds download_limit{3'600'000};

// Holds the update flag for the life of one command.
class UpdateBusy {
public:
    // The exchange tests and sets the flag in one atomic step, so when two commands race, one gets
    // the guard and the other gets nothing at once instead of waiting.
    static std::optional<UpdateBusy> take(UpdateState &state) {
        bool expected = false;
        if (!state.in_progress.compare_exchange_strong(expected, true))
            return std::nullopt;
        return UpdateBusy(state);
    }
    // The source gives up its pointer, otherwise its destructor would clear the flag while the new
    // holder is still at work.
    UpdateBusy(UpdateBusy &&other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}
    UpdateBusy &operator=(UpdateBusy &&) = delete;
    ~UpdateBusy() {
        if (m_state)
            m_state->in_progress.store(false);
    }

private:
    explicit UpdateBusy(UpdateState &state) : m_state(&state) {}
    UpdateState *m_state;
};

std::expected<std::unique_ptr<HttpClient>, Error> update_client(std::chrono::milliseconds limit) {
    return HttpClient::create({.user_agent = "Quillmark/" + std::string(build::product_version),
                               .whole_exchange_limit = limit});
}

// Parsed once, on the first call. The dereference relies on `product_version` having the form
// parse_release_version accepts.
ReleaseVersion running_version() {
    static const ReleaseVersion version = *parse_release_version(build::product_version);
    return version;
}

std::string platform_name() { return std::string(update_target) + "-" + std::string(update_arch); }

// The release the service describes, or nothing when it answered that there is none.
std::expected<std::optional<UpdateRelease>, Error> fetch_release(CallContext &ctx) {
    QUILLMARK_TRY(client, update_client(check_limit));
    const std::string url = ctx.app.settings.update_url + "/" + std::string(update_target) + "/" +
                            std::string(update_arch) + "/" + std::string(build::product_version);
    std::string body;
    bool too_large = false;
    const BodyChunks keep = [&](std::span<const std::byte> chunk, std::optional<std::uint64_t>) {
        // The size is tested before appending, so `body` never grows past the cap. `too_large`
        // records why the transfer was stopped, since returning false alone does not tell.
        if (body.size() + chunk.size() > max_manifest_bytes) {
            too_large = true;
            return false;
        }
        body.append(reinterpret_cast<const char *>(chunk.data()), chunk.size());
        return true;
    };
    HttpOutcome outcome =
        client->get_streamed(url, keep, [&ctx] { return ctx.stop.stop_requested(); });
    // Tested before the outcome, so that a stop at the cap is reported as a damaged manifest and
    // not as a cancelled or broken transfer.
    if (too_large)
        return reject(ErrorCode::Damaged, "the manifest is too large");
    if (!std::holds_alternative<HttpResponse>(outcome))
        return std::unexpected(update_transfer_error(outcome, "the check was stopped"));
    const long status = std::get<HttpResponse>(outcome).status;
    if (status == 204)
        return std::nullopt;
    // Other 2xx answers are refused here as well, so only the body of a 200 is ever parsed.
    if (status != 200)
        return std::unexpected(update_transfer_error(outcome, "the check was stopped"));
    auto release = parse_update_manifest(body, platform_name());
    if (!release)
        return std::unexpected(release.error());
    return std::move(*release);
}

// The labels of the open windows, read on the main thread.
std::vector<std::string> open_windows(Shell &shell) {
    // A promise cannot be copied; holding it by shared_ptr keeps the lambda copyable. Capturing
    // `shell` by reference holds because this function waits for the answer before it returns.
    auto labels = std::make_shared<std::promise<std::vector<std::string>>>();
    auto answer = labels->get_future();
    shell.post_to_main([labels, &shell] { labels->set_value(shell.window_labels()); });
    return answer.get();
}

void emit_status(CallContext &ctx, std::string_view status, const std::string &error = {}) {
    Json payload{{"status", status}};
    if (!error.empty())
        payload["error"] = error;
    ctx.app.shell.emit(update_status_event, payload, ctx.window);
}

std::expected<void, Error> install_release(CallContext &ctx, const UpdateRelease &release,
                                           const InstallTarget &target) {
    // The key is unpacked in two steps, from the base64 setting to the key file's text and from
    // that to the key. Key and signature come before the client, so a release signed by another
    // key or not newer fails without a download.
    QUILLMARK_TRY(key_file, decode_update_key_setting(ctx.app.settings.update_public_key));
    QUILLMARK_TRY(key, parse_minisign_public_key(key_file));
    QUILLMARK_TRY(signature, check_release_signature(release, key, running_version()));
    QUILLMARK_TRY(client, update_client(download_limit));
    ProgressCoalescer progress([&ctx](std::uint64_t bytes, std::optional<std::uint64_t> total) {
        ctx.app.shell.emit(
            update_progress_event,
            Json{{"chunkLength", bytes}, {"contentLength", total ? Json(*total) : Json(nullptr)}},
            ctx.window);
    });
    // `download` only refers to `client` and `progress`, so both must stay alive in this frame
    // until install_package returns.
    PackageDownload download{
        .client = *client,
        .abandon = [&ctx] { return ctx.stop.stop_requested(); },
        .status = [&ctx](std::string_view status) { emit_status(ctx, status); },
        .progress = progress,
        .max_bytes = target.package_cap,
    };
    return install_package(release, signature, key, target.executable, download);
}

// Each argument in cmdline ends with a NUL. For "app\0-v\0" (7 bytes) the ends are found at 3 and
// 6, `start` moves to 4 and then 7, and the loop stops with two arguments. Empty arguments are
// kept; an unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        // A last argument without its NUL has been taken whole by now; going on would wrap `end +
        // 1` round to 0 and start again.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return arguments;
}

std::string exec_program(const std::filesystem::path &executable) {
    std::vector<std::string> arguments = own_arguments();
    if (arguments.empty())
        arguments.push_back(executable.string());
    // `argv` points into the strings of `arguments`, so that vector must not change between here
    // and execv.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // execv discards the process's memory, so buffered output not flushed by now would be lost.
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    return std::error_code(errno, std::generic_category()).message();
}

} // namespace

std::expected<std::string, Error> decode_update_key_setting(std::string_view setting) {
    auto decoded = base64_decode(setting);
    if (!decoded)
        return reject(ErrorCode::InvalidArgs,
                      "the update key setting is not base64: " + decoded.error().message);
    return std::move(*decoded);
}

CommandResult check_app_update(const Args &, CallContext &ctx) {
    auto busy = UpdateBusy::take(ctx.app.updates);
    if (!busy)
        return reject(ErrorCode::Busy, std::string(busy_text));
    auto found = fetch_release(ctx);
    if (!found)
        return std::unexpected(in_context("Could not check for updates: ", found.error()));
    const std::optional<UpdateRelease> &release = *found;
    // Dereferencing the parse is sound because parse_update_manifest refuses versions that do not
    // parse. With 1.0.64 running, 1.0.65 is available, while 1.0.64 and 1.0 are not.
    const bool available = release && *parse_release_version(release->version) > running_version();
    {
        auto guard = ctx.app.updates.pending_lock.acquire();
        if (!guard)
            return reject(ErrorCode::Failed, std::string(state_text));
        // A check that finds nothing newer also clears what an earlier one remembered. A failed
        // fetch has returned before this and leaves it alone.
        ctx.app.updates.pending = available ? release : std::nullopt;
    }
    return Json{{"supported", true},
                {"available", available},
                {"notes", release ? release->notes : ""},
                {"date", release && release->date ? Json(*release->date) : Json(nullptr)}};
}

InstallTarget running_program() {
    std::error_code error;
    // Read before the install, since the link no longer names the plain path once the file has
    // been replaced. On failure the path is empty, which install_pending_update reports.
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return {.executable = std::move(executable), .restart = exec_program};
}

CommandResult install_pending_update(CallContext &ctx, const InstallTarget &target) {
    auto busy = UpdateBusy::take(ctx.app.updates);
    if (!busy)
        return reject(ErrorCode::Busy, std::string(busy_text));
    // A restart replaces the whole process and every window with it, so any label but "main" stops
    // the install.
    for (const std::string &label : open_windows(ctx.app.shell)) {
        if (label != "main")
            return reject(ErrorCode::Refused,
                          "Close the other Quillmark windows before installing the update.");
    }
    std::optional<UpdateRelease> release;
    {
        auto guard = ctx.app.updates.pending_lock.acquire();
        if (!guard)
            return reject(ErrorCode::Failed, std::string(state_text));
        // Copied so that the lock is not held during the download.
        release = ctx.app.updates.pending;
    }
    if (!release)
        return reject(ErrorCode::Refused, "Check for updates again before installing.");
    if (target.executable.empty()) {
        emit_status(ctx, "ERROR", "the program's own file could not be found");
        return reject(ErrorCode::Failed,
                      "Update could not be installed: the program's own file could not be found");
    }
    // A failure leaves `pending` as it was, so the install can be tried again without a new check.
    if (auto installed = install_release(ctx, *release, target); !installed) {
        emit_status(ctx, "ERROR", installed.error().message);
        return std::unexpected(in_context("Update could not be installed: ", installed.error()));
    }
    // Sent before the restart, because a restart that succeeds does not return.
    emit_status(ctx, "DONE");
    const std::string failed = target.restart(target.executable);
    // Reached only when the restart failed. The new executable is already in place, so the command
    // still answers success and the old process runs on.
    std::fprintf(stderr, "the updated program could not be started: %s\n", failed.c_str());
    return nullptr;
}

CommandResult install_app_update(const Args &, CallContext &ctx) {
    return install_pending_update(ctx, running_program());
}

} // namespace quillmark
