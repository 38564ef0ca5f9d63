// Backup export and import between the page and the staging folder: one run per id the page
// chose, each with its stop flag, so that a cancel reaches a run while it works.
#include "main/backup_commands.hpp"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/reply.hpp"
#include "main/on_main.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_read.hpp"
#include "platform/streamed_file.hpp"
#include "storage/backup_file.hpp"
#include "storage/identifiers.hpp"
#include "storage/import_journal.hpp"

namespace quillmark {
namespace {

// The stop flags of the runs going on, by run id.
class RunningBackups {
public:
    std::shared_ptr<std::atomic<bool>> start(const std::string &id) {
        std::scoped_lock lock(m_lock);
        auto flag = std::make_shared<std::atomic<bool>>(false);
        m_runs[id] = flag;
        return flag;
    }
    void finish(const std::string &id, const std::shared_ptr<std::atomic<bool>> &flag) {
        std::scoped_lock lock(m_lock);
        if (auto found = m_runs.find(id); found != m_runs.end() && found->second == flag)
            m_runs.erase(found);
    }
    void stop(const std::string &id) {
        std::scoped_lock lock(m_lock);
        if (auto found = m_runs.find(id); found != m_runs.end())
            found->second->store(true);
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> m_runs;
};

RunningBackups &running() {
    static RunningBackups runs;
    return runs;
}

// A run for the length of one command body.
class Run {
public:
    explicit Run(std::string id) : m_id(std::move(id)), m_stop(running().start(m_id)) {}
    ~Run() { running().finish(m_id, m_stop); }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    [[nodiscard]] const std::atomic<bool> &stop() const { return *m_stop; }

private:
    std::string m_id;
    std::shared_ptr<std::atomic<bool>> m_stop;
};

std::string run_id(const Args &args) { return sanitize_identifier(args.text("runId")); }

// Where a run's staged export and staged images are.
struct StagedPaths {
    std::filesystem::path exported; // the backup file an export wrote
    std::filesystem::path images;   // the folder of an import's images
};

std::expected<StagedPaths, CommandError> staged_paths(const CallContext &ctx,
                                                      const std::string &id) {
    auto folder = backup_staging_dir(ctx.app.data_dir);
    if (!folder)
        return std::unexpected(CommandError(folder.error()));
    return StagedPaths{*folder / ("export-" + id + ".json.tmp"), *folder / ("import-" + id)};
}

// The folder `path` of the staging folder, made when missing: beneath the data folder like every
// other path of a run, and private to the user however it was made before.
std::expected<FileDescriptor, CommandError> open_staging_folder(const CallContext &ctx,
                                                                const std::filesystem::path &path) {
    auto folder = open_folder_beneath(*ctx.app.data_dir, path, MissingFolders::Create);
    if (!folder)
        return std::unexpected(system_error(folder.error()));
    if (::fchmod(folder->get(), private_folder_mode) != 0)
        return std::unexpected(
            in_context("could not prepare the backup: ", system_error(last_error())));
    return std::move(*folder);
}

// The export's text into the staged file as it is produced.
class FileSink final : public TextSink {
public:
    explicit FileSink(StreamedFileWrite &file) : m_file(file) {}
    bool take(std::string_view piece) override {
        m_file.write(piece);
        return true;
    }

private:
    StreamedFileWrite &m_file;
};

void remove_staged(const CallContext &ctx, const std::string &id) {
    auto paths = staged_paths(ctx, id);
    if (!paths)
        return;
    (void)remove_file_beneath(*ctx.app.data_dir, paths->exported);
    (void)remove_tree_beneath(*ctx.app.data_dir, paths->images);
}

// One import's read of a backup file: the run's images staged in its folder as the file's pieces
// arrive. Until it has answered the whole file, dropping it removes what it staged.
class ImportRead final : public UploadReceiver {
public:
    ImportRead(const CallContext &ctx, std::string id, StagedPaths paths)
        : m_dir(ctx.app.data_dir), m_run(std::move(id)), m_folder(std::move(paths.images)),
          m_reader(*m_dir, m_folder, m_run.stop()) {}
    ~ImportRead() override {
        if (!m_done)
            (void)remove_tree_beneath(*m_dir, m_folder);
    }
    ImportRead(const ImportRead &) = delete;
    ImportRead &operator=(const ImportRead &) = delete;

    // A run whose folder is ready and empty.
    static std::expected<std::unique_ptr<ImportRead>, CommandError> start(const CallContext &ctx,
                                                                          const std::string &id) {
        auto paths = staged_paths(ctx, id);
        if (!paths)
            return std::unexpected(paths.error());
        (void)remove_tree_beneath(*ctx.app.data_dir, paths->images);
        for (const auto &folder : {paths->images.parent_path(), paths->images})
            QUILLMARK_TRY_VOID(open_staging_folder(ctx, folder));
        return std::make_unique<ImportRead>(ctx, id, std::move(*paths));
    }

    std::expected<void, CommandError> take(std::string_view piece) override {
        return m_reader.read(piece);
    }

    // Answers {data, images}: the checked text goes into the reply as it is, so the host holds
    // the text besides the images twice at most and never a tree of it.
    CommandResult finish() override {
        QUILLMARK_TRY(staged, m_reader.finish());
        m_done = true;
        constexpr std::string_view head = R"({"data":)";
        const std::string tail = R"(,"images":)" + std::to_string(staged.images) + "}";
        RawJsonReply reply(head.size() + staged.text.size() + tail.size());
        reply.text().append(head).append(staged.text).append(tail);
        return std::move(reply).finish();
    }

private:
    const DataDir &m_dir;
    Run m_run;
    std::filesystem::path m_folder;
    BackupReader m_reader;
    bool m_done = false;
};

// Reads the file at `path` into `read` piece by piece.
CommandResult read_file_into(const std::filesystem::path &path, ImportRead &read) {
    auto opened =
        regular_file_only(FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
    if (!opened)
        return reject(is_not_found(opened.error()) ? ErrorCode::NotFound : ErrorCode::Io,
                      "Could not read that file: " + opened.error().message());
    const FileDescriptor file = std::move(*opened);
    std::vector<char> piece(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(file.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(
                in_context("Could not read that file: ", system_error(last_error())));
        if (got == 0)
            return read.finish();
        QUILLMARK_TRY_VOID(
            read.take(std::string_view(piece.data(), static_cast<std::size_t>(got))));
    }
}

// Copies the rest of `from` into `to`; answers 0 or errno.
int copy_open_file(const FileDescriptor &from, const FileDescriptor &to) {
    std::vector<char> piece(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(from.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : fsync_retrying(to.get());
        if (int error =
                write_all(to.get(), std::string_view(piece.data(), static_cast<std::size_t>(got)));
            error != 0)
            return error;
    }
}

// Moves the staged export (reached beneath the data folder) to `target`, which the trader chose:
// a rename, or a copy beside it renamed over it when the two are on different file systems.
std::expected<void, CommandError> move_export(const std::filesystem::path &root,
                                              const std::filesystem::path &from,
                                              const std::filesystem::path &target) {
    const auto failed = [&target](int error) {
        return std::unexpected(
            in_context("could not write " + target.string() + ": ", errno_error(error)));
    };
    auto folder = open_beneath(root, from.parent_path(), O_RDONLY | O_DIRECTORY);
    if (!folder)
        return std::unexpected(system_error(folder.error()));
    const std::string name = from.filename().native();
    if (::renameat(folder->get(), name.c_str(), AT_FDCWD, target.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return failed(errno);
    FileDescriptor source(::openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid())
        return failed(errno);
    std::filesystem::path temporary = target;
    temporary += ".quillmark-backup.tmp";
    FileDescriptor copy = create_or_truncate(temporary);
    int error = copy.valid() ? copy_open_file(source, copy) : errno;
    if (error == 0)
        error = copy.close();
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failed(error);
    }
    (void)::unlinkat(folder->get(), name.c_str(), 0);
    return {};
}

} // namespace

CommandResult export_backup(const Args &args, CallContext &ctx) {
    const std::string id = run_id(args);
    QUILLMARK_TRY(paths, staged_paths(ctx, id));
    QUILLMARK_TRY_VOID(open_staging_folder(ctx, paths.exported.parent_path()));
    auto opened =
        open_beneath(*ctx.app.data_dir, paths.exported, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!opened)
        return std::unexpected(system_error(opened.error()));
    Run run(id);
    StreamedFileWrite file(std::move(*opened));
    FileSink sink(file);
    const auto progress = [&](std::size_t index, std::size_t count, const std::string &name,
                              BackupStep step) {
        ctx.app.shell.emit(backup_progress_event,
                           Json{{"runId", id},
                                {"index", index},
                                {"count", count},
                                {"name", name},
                                {"step", step == BackupStep::Profile ? "profile" : "screenshots"}},
                           ctx.window);
    };
    auto written = write_backup(ctx.app.data_dir, args.value("backup"), sink, progress, run.stop(),
                                args.optional_bool("withoutMissingImages").value_or(false));
    auto finished = file.finish();
    if (!written || !finished) {
        (void)remove_file_beneath(*ctx.app.data_dir, paths.exported);
        if (!written)
            return std::unexpected(written.error());
        return std::unexpected(in_context("could not write the backup file: ", finished.error()));
    }
    auto info = stat_beneath(*ctx.app.data_dir, paths.exported);
    return Json{{"bytes", info ? static_cast<std::uint64_t>(info->st_size) : 0}};
}

CommandResult save_backup_export(const Args &args, CallContext &ctx) {
    const std::string id = run_id(args);
    QUILLMARK_TRY(paths, staged_paths(ctx, id));
    const auto handle = args.optional_text("handle");
    if (!handle) {
        remove_staged(ctx, id);
        return Json(nullptr);
    }
    Shell &shell = ctx.app.shell;
    auto target = on_main(
        shell, [&shell, &ctx, &handle] { return shell.take_chosen_file(ctx.window, *handle); });
    if (!target) {
        remove_staged(ctx, id);
        return std::unexpected(target.error());
    }
    if (!is_file_beneath(*ctx.app.data_dir, paths.exported))
        return reject(ErrorCode::NotFound, "The backup file to save is no longer there.");
    if (auto moved = move_export(*ctx.app.data_dir, paths.exported, *target); !moved) {
        remove_staged(ctx, id);
        return std::unexpected(moved.error());
    }
    return Json(nullptr);
}

CommandResult offer_backup_export(const Args &args, CallContext &ctx) {
    const std::string id = run_id(args);
    QUILLMARK_TRY(paths, staged_paths(ctx, id));
    auto file = open_file_beneath(*ctx.app.data_dir, paths.exported);
    struct stat info {};
    const bool opened = file && ::fstat(file->get(), &info) == 0;
    // The open file keeps its bytes for the download: nothing is left in the folder to clear.
    (void)remove_file_beneath(*ctx.app.data_dir, paths.exported);
    if (!opened)
        return reject(ErrorCode::NotFound, "The backup file to save is no longer there.");
    return ctx.app.shell.offer_download(DownloadOffer{
        std::move(*file), static_cast<std::uint64_t>(info.st_size), args.text("name")});
}

CommandResult offer_backup_import(const Args &args, CallContext &ctx) {
    auto read = ImportRead::start(ctx, run_id(args));
    if (!read)
        return std::unexpected(read.error());
    return ctx.app.shell.offer_upload(UploadOffer{std::move(*read)});
}

CommandResult read_backup_import(const Args &args, CallContext &ctx) {
    Shell &shell = ctx.app.shell;
    const std::string handle = args.text("handle");
    auto path = on_main(
        shell, [&shell, &ctx, &handle] { return shell.take_chosen_file(ctx.window, handle); });
    if (!path)
        return std::unexpected(path.error());
    QUILLMARK_TRY(read, ImportRead::start(ctx, run_id(args)));
    return read_file_into(*path, *read);
}

CommandResult store_backup_images(const Args &args, CallContext &ctx) {
    const std::string id = run_id(args);
    QUILLMARK_TRY(paths, staged_paths(ctx, id));
    QUILLMARK_TRY(guard, ctx.app.store.images.acquire());
    // Marked before its first file is stored and until the global document lists it, so that
    // a start after a kill removes what this profile left unlisted.
    const std::string profile_id = args.text("profileId");
    QUILLMARK_TRY_VOID(note_profile_import(ctx.app.data_dir, profile_id));
    return store_staged_images(ctx.app.data_dir, paths.images, profile_id, args.value("trades"));
}

CommandResult end_backup_run(const Args &args, CallContext &ctx) {
    const std::string id = run_id(args);
    running().stop(id);
    remove_staged(ctx, id);
    // The profiles the import listed by now need no marker; any other keeps its marker for the
    // next start, as the page may still list it in a later save.
    forget_listed_imports(ctx.app.data_dir);
    return Json(nullptr);
}

} // namespace quillmark
