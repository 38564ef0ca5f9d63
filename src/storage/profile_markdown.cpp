// Trader-profile Markdown files: read with their modification time, written atomically.
#include "storage/profile_markdown.hpp"

#include "bridge/reply.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "platform/utf8.hpp"
#include "storage/identifiers.hpp"

namespace quillmark {
namespace {

// Shared by two failures that only the error code tells apart: Io when the read fails, Damaged
// when the bytes are not UTF-8.
constexpr std::string_view unreadable_text = "Could not read the saved journal Markdown.";

// Whole seconds since 1970, or null when the time cannot be had or lies before 1970.
Json modified_seconds(const std::filesystem::path &root, const std::filesystem::path &file) {
    auto info = stat_beneath(root, file);
    if (!info || info->st_mtim.tv_sec < 0)
        return nullptr;
    // The fraction of a second is dropped, so a time of 12.9 seconds is answered as 12.
    return static_cast<std::int64_t>(info->st_mtim.tv_sec);
}

} // namespace

// The sanitised id becomes a folder of its own, and delete_profile_markdown relies on that when it
// removes the file's parent.
std::expected<std::filesystem::path, Error> profile_markdown_path(const DataDir &dir,
                                                                  std::string_view profile_id) {
    auto memory = memory_dir(dir);
    if (!memory)
        return std::unexpected(memory.error());
    return *memory / sanitize_identifier(profile_id) / "trader-profile.md";
}

CommandResult read_profile_markdown(const Args &args, CallContext &ctx) {
    auto path = profile_markdown_path(ctx.app.data_dir, args.text("profileId"));
    if (!path)
        return std::unexpected(path.error());
    auto content = read_file_beneath(*ctx.app.data_dir, *path);
    if (!content) {
        // A profile without a saved file is an ordinary case and answers null, not an error.
        if (is_not_found(content.error()))
            return Json(nullptr);
        // This refusal keeps its own text, while other read failures get the fixed one.
        if (content.error() == leads_outside_error())
            return std::unexpected(system_error(content.error()));
        return reject(ErrorCode::Io, std::string(unreadable_text));
    }
    // JSON strings must be UTF-8, so other bytes could not be sent in the reply.
    if (!is_valid_utf8(*content))
        return reject(ErrorCode::Damaged, std::string(unreadable_text));
    Json reply = Json::object();
    reply["content"] = std::move(*content);
    reply["modifiedSeconds"] = modified_seconds(*ctx.app.data_dir, *path);
    return reply;
}

CommandResult write_profile_markdown(const Args &args, CallContext &ctx) {
    auto path = profile_markdown_path(ctx.app.data_dir, args.text("profileId"));
    if (!path)
        return std::unexpected(path.error());
    // Only the file name is used, giving "trader-profile.md.tmp": the old extension is replaced by
    // "md.tmp".
    const auto temp = std::filesystem::path(path->filename()).replace_extension("md.tmp");
    if (auto written =
            write_file_beneath(*ctx.app.data_dir, *path, args.text("content"), temp.native());
        !written)
        return std::unexpected(written.error());
    return Json(path_text(*path));
}

CommandResult delete_profile_markdown(const Args &args, CallContext &ctx) {
    auto path = profile_markdown_path(ctx.app.data_dir, args.text("profileId"));
    if (!path)
        return std::unexpected(path.error());
    // Removes the profile's whole memory folder, including whatever else is stored beside the
    // Markdown file.
    if (auto removed = remove_tree_beneath(*ctx.app.data_dir, path->parent_path()); !removed)
        return std::unexpected(removed.error());
    return Json(nullptr);
}

} // namespace quillmark
