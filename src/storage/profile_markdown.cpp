// Trader-profile Markdown files: read with their modification time, written atomically.
#include "storage/profile_markdown.hpp"

#include <sys/stat.h>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "platform/utf8.hpp"
#include "storage/identifiers.hpp"

namespace quillmark {
namespace {

constexpr std::string_view unreadable_text = "Could not read the saved journal Markdown.";

// Whole seconds since 1970, or null when the time cannot be had or lies before 1970.
Json modified_seconds(const std::filesystem::path &file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0)
        return nullptr;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

} // namespace

std::expected<std::filesystem::path, std::string>
profile_markdown_path(const DataDir &dir, std::string_view profile_id) {
    auto memory = memory_dir(dir);
    if (!memory)
        return std::unexpected(memory.error());
    return *memory / sanitize_identifier(profile_id) / "trader-profile.md";
}

CommandResult read_profile_markdown(const Args &args, CallContext &ctx) {
    auto path = profile_markdown_path(ctx.app.data_dir, args.text("profileId"));
    if (!path)
        return std::unexpected(path.error());
    auto content = read_whole_file(*path);
    if (!content) {
        if (is_not_found(content.error()))
            return Json(nullptr);
        return std::unexpected(std::string(unreadable_text));
    }
    if (!is_valid_utf8(*content))
        return std::unexpected(std::string(unreadable_text));
    Json reply = Json::object();
    reply["content"] = std::move(*content);
    reply["modifiedSeconds"] = modified_seconds(*path);
    return reply;
}

CommandResult write_profile_markdown(const Args &args, CallContext &ctx) {
    auto path = profile_markdown_path(ctx.app.data_dir, args.text("profileId"));
    if (!path)
        return std::unexpected(path.error());
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return std::unexpected(io_error_text(error));
    const auto temp = std::filesystem::path(*path).replace_extension("md.tmp");
    if (auto written = write_file_atomically(*path, args.text("content"), temp); !written)
        return std::unexpected(written.error());
    return Json(path_text(*path));
}

CommandResult delete_profile_markdown(const Args &args, CallContext &ctx) {
    auto path = profile_markdown_path(ctx.app.data_dir, args.text("profileId"));
    if (!path)
        return std::unexpected(path.error());
    std::error_code error;
    std::filesystem::remove_all(path->parent_path(), error);
    if (error)
        return std::unexpected(io_error_text(error));
    return Json(nullptr);
}

} // namespace quillmark
