// The AI commands over the account service's request helper. Each call is its own task: a
// respond request may wait minutes for its answer while a stop or a status call goes out beside
// it, and a process that is shutting down ends the wait at once.
#include "ai/ai_commands.hpp"

#include "ai/ai_checks.hpp"
#include "ai/ai_places.hpp"
#include "bridge/bytes_request.hpp"
#include "bridge/settings.hpp"
#include "desktop_auth/account_http.hpp"
#include "desktop_auth/account_requests.hpp"
#include "desktop_auth/account_state.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "storage/document_save.hpp"
#include "storage/image_paths.hpp"
#include "storage/json_store.hpp"

namespace quillmark {
namespace {

std::unexpected<CommandError> invalid(std::string_view text) {
    return reject(ErrorCode::InvalidArgs, std::string(text));
}

// Keeps the messages of a recoverable request on disk before it is sent, once per request id (a
// retry or a restart finds them there). It runs on the async pool with the request itself, so
// neither the page nor the store's one-at-a-time command queue waits while screenshots of tens of
// megabytes are written.
std::expected<void, CommandError> keep_pending_messages(const AiRespondRequest &request,
                                                        CallContext &ctx) {
    auto path = json_key_path(ctx.app.data_dir, ai_pending_messages_key(request.request_id));
    if (!path)
        return std::unexpected(CommandError(path.error()));
    std::error_code error;
    // The first messages kept for an id stand: a retry with other messages does not replace them,
    // and it takes no write lock. An error in the lookup counts as "not there" and leads on to the
    // save, which reports its own failure.
    if (std::filesystem::exists(*path, error))
        return {};
    // The guard is held until the function returns and so covers the whole save.
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(CommandError(guard.error()));
    const Json no_expectation;
    const std::optional<std::string> no_fingerprint;
    auto saved = save_document(
        *ctx.app.data_dir, *path,
        {DocumentKind::Flat, request.messages, no_expectation, no_fingerprint}, ctx.app.helpers);
    if (!saved)
        return std::unexpected(saved.error());
    return {};
}

// The folder of a request's kept screenshots, beneath the data folder.
std::expected<std::filesystem::path, CommandError>
pending_images_folder(std::string_view request_id, CallContext &ctx) {
    // Callers dereference the data folder once this function has succeeded, relying on this test.
    if (!ctx.app.data_dir)
        return std::unexpected(CommandError(ctx.app.data_dir.error()));
    // For keep_ai_image and forget_ai_images this is the only check of the id. It must come before
    // the id becomes a folder name: hexadecimal digits and "-" cannot form a ".." or a further
    // path segment.
    if (!is_ai_request_id(request_id))
        return invalid(invalid_ai_request_text);
    return *ctx.app.data_dir / "ai_pending_images" / std::string(request_id);
}

} // namespace

std::string ai_pending_messages_key(std::string_view request_id) {
    // The id is not checked here; desktop_ai_respond validates the request before the key is used.
    return "quillmark_ai_pending_messages_" + std::string(request_id);
}

CommandResult desktop_ai_respond(const Args &args, CallContext &ctx) {
    AiRespondRequest request{
        .request_id = args.text("requestId"),
        .effort = args.text("effort"),
        .feature = args.text("feature"),
        .messages = args.value("messages"),
        .parent_request_id = args.optional_text("parentRequestId"),
        .parent_analysis = args.optional_text("parentAnalysis"),
        .recoverable = args.optional_bool("recoverable").value_or(false),
    };
    // Checked before a place is taken, so a malformed request never uses up one of the limited
    // places.
    if (!is_valid_ai_respond(request))
        return invalid(invalid_ai_request_text);
    // The place is held to the end of the function, through the reading of screenshots and the
    // wait for the answer. Its stop ends the HTTP request, and its stopped answer is looked at
    // afterwards.
    const auto place = RespondingPlace::take(ctx.app.ai, ctx.window, request.request_id, ctx.stop);
    if (!place)
        return reject(ErrorCode::Busy, std::string(too_many_ai_requests_text));
    // The session is read before anything is written, so a call without one leaves no pending
    // messages behind.
    auto store = open_session_entry(ctx.app.account);
    if (!store)
        return std::unexpected(CommandError(store.error()));
    std::optional<std::string> token = (*store)->read();
    if (!token)
        return reject(ErrorCode::Refused, std::string(missing_session_text));
    // This must come before ai_respond_body_text, which moves the messages out of the request.
    // What is kept names the screenshots by reference and does not contain their bytes.
    if (request.recoverable) {
        QUILLMARK_TRY_VOID(keep_pending_messages(request, ctx));
    }
    QUILLMARK_TRY(folder, pending_images_folder(request.request_id, ctx));
    auto screenshots = screenshots_dir(ctx.app.data_dir);
    if (!screenshots)
        return std::unexpected(CommandError(screenshots.error()));
    const auto read_beneath =
        [&](const std::filesystem::path &path) -> std::expected<std::string, Error> {
        auto bytes = read_file_beneath(*ctx.app.data_dir, path);
        if (!bytes)
            return std::unexpected(system_error(bytes.error()));
        return std::move(*bytes);
    };
    const auto size_beneath =
        [&](const std::filesystem::path &path) -> std::expected<std::uint64_t, Error> {
        auto info = stat_beneath(*ctx.app.data_dir, path);
        if (!info)
            return std::unexpected(system_error(info.error()));
        // Only a regular file has a size that tells how much a read will give. A folder or a pipe
        // is refused here, while sizes are gathered and before any image is read.
        if (!S_ISREG(info->st_mode))
            return reject(ErrorCode::Refused, std::string(not_regular_file_text));
        return static_cast<std::uint64_t>(info->st_size);
    };
    // Taken now because the next statement moves the request away, its effort included.
    const std::chrono::milliseconds limit = ai_respond_limit(request.effort);
    // The readers capture local variables by reference and are used only during this call.
    // Whatever error one of them gives, the page sees invalid_ai_request_text, since
    // ai_respond_body_text replaces it.
    auto body = ai_respond_body_text(
        std::move(request),
        {.kept = [&](std::string_view name) { return read_beneath(folder / std::string(name)); },
         .stored =
             [&](std::string_view path) { return read_beneath(*screenshots / std::string(path)); },
         .kept_size =
             [&](std::string_view name) { return size_beneath(folder / std::string(name)); },
         .stored_size =
             [&](std::string_view path) {
                 return size_beneath(*screenshots / std::string(path));
             }});
    if (!body)
        return std::unexpected(std::move(body.error()));
    // The time limit covers the whole exchange and no separate one is set for connecting. The stop
    // is the place's own, which was made from the process's stop and this request id.
    AccountHttpRequest http{
        .method = "POST",
        .url = "/api/me/ai/respond",
        .headers = {{"Authorization", bearer(*token)}},
        .json_body = std::move(*body),
        .connect_limit = std::nullopt,
        .whole_limit = limit,
        .stop = place->stop(),
    };
    auto answered =
        send_account_path_request(ctx.app.settings, std::move(http), unreachable_ai_text);
    // Ended by the request's stop: the stop's answer stands for the one that will not come.
    if (auto stopped = place->stopped_answer())
        return std::move(*stopped);
    return answered;
}

CommandResult keep_ai_image(const Args &args, CallContext &ctx) {
    auto folder = pending_images_folder(args.text("requestId"), ctx);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    // A type other than the three is refused before anything is written.
    const auto extension = ai_image_extension(args.text("mime"));
    if (!extension)
        return invalid(invalid_ai_image_text);
    const std::string_view bytes = args.bytes(request_bytes_arg);
    // The digest, "." and the extension form the name that is_ai_image_name accepts, so the page
    // can put this answer into a source's `image` as it is.
    const std::string name = args.request_bytes_sha256_hex() + "." + std::string(*extension);
    const auto target = *folder / name;
    if (is_file_beneath(*ctx.app.data_dir, target))
        return Json(name); // named by its bytes: already kept
    // The bytes go in under a temporary name. One left behind cannot be named by a request: in
    // "<digest>.png.tmp" the extension reads "png.tmp", which is_ai_image_name refuses.
    if (auto written = write_file_beneath(*ctx.app.data_dir, target, bytes, name + ".tmp");
        !written)
        return std::unexpected(CommandError(written.error()));
    return Json(name);
}

CommandResult forget_ai_images(const Args &args, CallContext &ctx) {
    auto folder = pending_images_folder(args.text("requestId"), ctx);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    // The request's whole image folder goes at once. The messages kept by keep_pending_messages
    // are a separate document and stay.
    if (auto removed = remove_tree_beneath(*ctx.app.data_dir, *folder); !removed)
        return std::unexpected(CommandError(removed.error()));
    return Json(nullptr);
}

CommandResult desktop_ai_job(const Args &args, CallContext &ctx) {
    const std::string &request_id = args.text("requestId");
    const std::string &action = args.text("action");
    // Both are checked before ai_job_path, which puts them into the path unescaped.
    if (!is_ai_job_action(action) || !is_ai_request_id(request_id))
        return invalid(invalid_ai_job_text);
    auto answered = send_with_saved_session(ctx.app.settings, ctx.app.account, "POST",
                                            ai_job_path(request_id, action));
    // Only a stop the service has answered ends the local wait; if the call fails, the respond
    // request goes on waiting. The service's answer is passed along so that the stopped
    // desktop_ai_respond can return it as its own.
    if (answered && action == "stop")
        stop_ai_request(ctx.app.ai, request_id, *answered);
    return answered;
}

CommandResult desktop_ai_credit_balance(const Args &, CallContext &ctx) {
    return send_with_saved_session(ctx.app.settings, ctx.app.account, "GET", "/api/me/ai-credits");
}

} // namespace quillmark
