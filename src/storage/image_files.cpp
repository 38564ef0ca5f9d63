// Trade image files: bytes in, content-named files on disk, files served by address (and bytes)
// back out.
#include "storage/image_files.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

#include "bridge/bytes_request.hpp"
#include "bridge/reply.hpp"
#include "platform/atomic_file.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "storage/identifiers.hpp"
#include "storage/image_paths.hpp"

namespace quillmark {
std::expected<DataUrl, Error> split_data_url(std::string_view url) {
    const auto comma = url.find(',');
    if (comma == std::string_view::npos)
        return std::unexpected(std::string("Malformed image data"));
    const std::string_view header = url.substr(0, comma);
    std::string_view mime = "image/jpeg";
    if (header.size() > 4 && header.starts_with("data:")) {
        mime = header.substr(5);
        mime = mime.substr(0, mime.find(';'));
    }
    return DataUrl{mime, url.substr(comma + 1)};
}

namespace {

std::string_view extension_for(std::string_view mime) {
    if (mime == "image/webp")
        return "webp";
    if (mime == "image/png")
        return "png";
    return "jpg";
}

std::string_view mime_for(const std::filesystem::path &file) {
    const auto extension = file.extension();
    if (extension == ".png")
        return "image/png";
    if (extension == ".webp")
        return "image/webp";
    return "image/jpeg";
}

// The Content-Type of a file named by the extensions images are stored under; none for others.
std::optional<std::string_view> served_mime_for(const std::filesystem::path &file) {
    const auto extension = file.extension();
    if (extension == ".png" || extension == ".webp" || extension == ".jpg" || extension == ".jpeg")
        return mime_for(file);
    return std::nullopt;
}

std::string system_text(const std::error_code &error) { return error.message(); }

// Writes `bytes` under `target` (beneath `root`) unless that file already holds exactly them.
std::expected<void, Error> store_image_bytes(const std::filesystem::path &root,
                                             const std::filesystem::path &target,
                                             std::string_view bytes) {
    // Only a file of the same size can hold the same bytes: another size is not read at all.
    auto info = stat_beneath(root, target);
    if (info && static_cast<std::size_t>(info->st_size) == bytes.size()) {
        auto existing = read_file_beneath(root, target);
        if (existing && *existing == bytes)
            return {}; // already stored
        if (!existing && !is_not_found(existing.error()))
            return std::unexpected(system_text(existing.error()));
    } else if (!info && !is_not_found(info.error())) {
        return std::unexpected(system_text(info.error()));
    }
    // Missing, or damaged (its bytes no longer match the digest in its name): write it whole.
    return write_file_beneath(root, target, bytes, target.filename().native() + ".tmp");
}

} // namespace

namespace {

// Stores `bytes` (whose SHA-256 digest is `digest_hex`) of type `mime` for the image arguments of
// `args`; answers the relative path.
CommandResult store_trade_image(const Args &args, CallContext &ctx, std::string_view mime,
                                std::string_view bytes, std::string_view digest_hex) {
    const std::string profile = sanitize_identifier(args.text("profileId"));
    const std::string trade = sanitize_identifier(args.text("tradeId"));
    const std::string section = sanitize_identifier(args.text("sectionKey"));
    auto root = screenshots_dir(ctx.app.data_dir);
    if (!root)
        return std::unexpected(root.error());
    const auto trade_folder = *root / profile / trade;

    const std::string name =
        section + "-" + std::string(digest_hex) + "." + std::string(extension_for(mime));
    auto guard = ctx.app.store.images.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    if (auto stored = store_image_bytes(*ctx.app.data_dir, trade_folder / name, bytes); !stored)
        return std::unexpected(stored.error());
    return Json(profile + "/" + trade + "/" + name);
}

// The stored image `relative` names, opened, with its size: within max_screenshot_bytes, or
// refused before a byte is read.
struct OpenImage {
    FileDescriptor file;
    std::size_t size;
};
std::expected<OpenImage, CommandError> open_image_to_read(const DataDir &dir,
                                                          std::string_view relative) {
    auto path = image_path(dir, relative);
    if (!path)
        return std::unexpected(CommandError(path.error()));
    auto file = open_file_beneath(*dir, *path);
    if (!file) {
        if (is_not_found(file.error()) || file.error() == std::errc::not_a_directory)
            return reject(ErrorCode::NotFound, "Image file not found");
        // A link out keeps the refusal's own kind; anything else the system refused is io.
        if (file.error() == leads_outside_error())
            return std::unexpected(CommandError(system_text(file.error())));
        return reject(ErrorCode::Io, system_text(file.error()));
    }
    struct stat info {};
    if (::fstat(file->get(), &info) != 0)
        return std::unexpected(system_error(last_error()));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_screenshot_bytes)
        return reject(ErrorCode::InvalidArgs,
                      screenshot_too_large_text("\"" + std::string(relative) + "\""));
    return OpenImage{std::move(*file), static_cast<std::size_t>(size)};
}

// Fills `into` from the start of `file`; answers how many bytes it held (fewer when it shrank).
std::expected<std::size_t, CommandError> read_image_into(const FileDescriptor &file,
                                                         std::span<std::byte> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t got = ::pread(file.get(), into.data() + filled, into.size() - filled,
                                    static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return reject(ErrorCode::Io, system_text(last_error()));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

} // namespace

CommandResult save_image_bytes(const Args &args, CallContext &ctx) {
    if (args.bytes(request_bytes_arg).size() > max_screenshot_bytes)
        return reject(ErrorCode::InvalidArgs, screenshot_too_large_text("to save"));
    return store_trade_image(args, ctx, args.text("mime"), args.bytes(request_bytes_arg),
                             args.request_bytes_sha256_hex());
}

std::expected<ServedFile, Error> open_stored_image(const DataDir &dir, std::string_view relative) {
    const auto not_found = [] { return reject(ErrorCode::NotFound, "Image file not found"); };
    auto root = screenshots_dir(dir);
    if (!root)
        return std::unexpected(root.error());
    // Only the very path a stored document names is served: one that sanitising would change
    // (`..`, `.`, empty segments, odd characters) names no stored image. The texts are compared,
    // since paths compare equal across repeated separators.
    auto path = sanitize_relative_path(*root, relative);
    if (!path || path->native() != (*root / std::filesystem::path(relative)).native())
        return not_found();
    const auto mime = served_mime_for(*path);
    if (!mime)
        return not_found();
    auto file = open_file_beneath_without_links(*dir, *path);
    if (!file) {
        if (file.error() == leads_outside_error() || file.error() == linked_path_error())
            return reject(ErrorCode::Refused, file.error().message());
        return not_found();
    }
    struct stat info {};
    if (::fstat(file->get(), &info) != 0)
        return std::unexpected(system_error(std::error_code(errno, std::generic_category())));
    return ServedFile{std::move(*file), static_cast<std::uint64_t>(info.st_size), *mime};
}

std::string screenshot_too_large_text(std::string_view named, std::uint64_t limit) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    return "The screenshot " + std::string(named) + " is larger than " +
           std::to_string((limit + mebibyte - 1) / mebibyte) +
           " MB, the most a screenshot may take.";
}

std::expected<std::string, CommandError> read_stored_image_bytes(const DataDir &dir,
                                                                 std::string_view relative) {
    auto image = open_image_to_read(dir, relative);
    if (!image)
        return std::unexpected(std::move(image.error()));
    std::string bytes(image->size, '\0');
    auto filled = read_image_into(image->file, std::as_writable_bytes(std::span(bytes)));
    if (!filled)
        return std::unexpected(std::move(filled.error()));
    bytes.resize(*filled);
    return bytes;
}

CommandResult read_image_bytes(const Args &args, CallContext &ctx) {
    auto image = open_image_to_read(ctx.app.data_dir, args.text("relPath"));
    if (!image)
        return std::unexpected(std::move(image.error()));
    RawBytesReply reply(image->size);
    auto filled = read_image_into(image->file, reply.bytes().first(image->size));
    if (!filled)
        return std::unexpected(std::move(filled.error()));
    reply.keep_first(*filled);
    return std::move(reply).finish();
}

CommandResult delete_trade_images(const Args &args, CallContext &ctx) {
    auto root = screenshots_dir(ctx.app.data_dir);
    if (!root)
        return std::unexpected(root.error());
    const auto trade_folder = *root / sanitize_identifier(args.text("profileId")) /
                              sanitize_identifier(args.text("tradeId"));
    if (auto removed = remove_tree_beneath(*ctx.app.data_dir, trade_folder); !removed)
        return std::unexpected(removed.error());
    return Json(nullptr);
}

CommandResult delete_image(const Args &args, CallContext &ctx) {
    auto path = image_path(ctx.app.data_dir, args.text("relPath"));
    if (!path)
        return std::unexpected(path.error());
    if (auto removed = remove_file_beneath(*ctx.app.data_dir, *path); !removed)
        return std::unexpected(removed.error());
    return Json(nullptr);
}

} // namespace quillmark
