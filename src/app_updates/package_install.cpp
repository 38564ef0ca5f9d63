// Downloading a signed release beside the installed executable and putting it in its place.
#include "app_updates/package_install.hpp"

#include <cerrno>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/file_descriptor.hpp"

namespace quillmark {
namespace {

// The owner may write; everyone may read and run it. It is set with fchmod, which the process's
// umask does not reduce.
constexpr mode_t executable_mode = 0755;
// Written bytes are handed to the disk in pieces of this size while the download goes on, so the
// final fsync waits only for the last piece.
constexpr std::uint64_t write_behind_bytes = std::uint64_t{8} << 20;

} // namespace

// Turns an outcome that did not deliver the file into an error. Callers rule out a successful
// response first, since a 200 passed here would also become "answered status 200". The last return
// takes for granted that HttpResponse is the one alternative left; std::get throws for any other,
// so a new outcome type needs its own branch above.
Error update_transfer_error(const HttpOutcome &outcome, std::string_view stopped_text) {
    if (const auto *none = std::get_if<HttpNoResponse>(&outcome))
        return Error(ErrorCode::Unreachable, none->error);
    if (const auto *failed = std::get_if<HttpBodyFailed>(&outcome))
        return Error(ErrorCode::Unreachable, failed->error);
    if (std::holds_alternative<HttpAbandoned>(outcome))
        return Error(ErrorCode::Cancelled, std::string(stopped_text));
    if (const auto *large = std::get_if<HttpBodyTooLarge>(&outcome))
        return Error(ErrorCode::Damaged, "the update service answered more than " +
                                             std::to_string(large->limit) + " bytes");
    return Error(ErrorCode::Unreachable,
                 "the update service answered status " +
                     std::to_string(std::get<HttpResponse>(outcome).status));
}

namespace {

// Writes the body into the temporary file, refusing more than the cap, and feeds a prehashed
// signature's check as the bytes pass; its error wins over the transfer's own.
struct PackageWriter {
    // Borrowed from install_package, which closes it.
    int fd;
    ProgressCoalescer &progress;
    // Null for a signature over the plain bytes, which is verified from the finished file instead.
    MinisignPrehashCheck *check;
    std::uint64_t max_bytes;
    std::uint64_t written = 0;
    // How far the write-out has been started; never more than `written`, and the difference is
    // what still waits.
    std::uint64_t handed_to_disk = 0;
    std::optional<Error> error;

    bool write(std::span<const std::byte> chunk, std::optional<std::uint64_t> length) {
        // `written` never exceeds `max_bytes`, so the subtraction cannot wrap, while adding the
        // chunk's size to `written` could. With a cap of 100 and 90 written, a chunk of 10 passes
        // and one of 11 is refused. A declared length over the cap is refused at the first chunk,
        // before anything is written.
        if ((length && *length > max_bytes) || chunk.size() > max_bytes - written) {
            error = Error(ErrorCode::Damaged,
                          "the package is larger than " + std::to_string(max_bytes) + " bytes");
            return false;
        }
        if (int failed = write_all(
                fd, std::string_view(reinterpret_cast<const char *>(chunk.data()), chunk.size()));
            failed != 0) {
            error = in_context("could not write the package: ", errno_error(failed));
            return false;
        }
        // Fed only after the whole chunk was written, and in arrival order, so the digest covers
        // the same bytes as the file.
        if (check)
            check->add(chunk);
        written += chunk.size();
        // The whole backlog is handed over, not exactly 8 MiB: with chunks of 3 MiB, the third
        // brings it to 9 MiB and the range from 0 to 9 MiB goes out at once.
        if (written - handed_to_disk >= write_behind_bytes) {
            // Starts the write-out without waiting; a failure shows at the fsync.
            (void)::sync_file_range(fd, static_cast<off_t>(handed_to_disk),
                                    static_cast<off_t>(written - handed_to_disk),
                                    SYNC_FILE_RANGE_WRITE);
            handed_to_disk = written;
        }
        progress.add(chunk.size(), length);
        return true;
    }
};

std::expected<void, Error> download_into(int fd, const std::string &url, PackageDownload &download,
                                         MinisignPrehashCheck *check) {
    PackageWriter writer{fd, download.progress, check, download.max_bytes, 0, 0, std::nullopt};
    const BodyChunks chunks = [&writer](std::span<const std::byte> chunk,
                                        std::optional<std::uint64_t> length) {
        return writer.write(chunk, length);
    };
    HttpOutcome outcome = download.client.get_streamed(url, chunks, download.abandon);
    // Reports the bytes still held back below the thresholds, also when the transfer failed.
    download.progress.flush();
    if (writer.error)
        return std::unexpected(*writer.error);
    // Only a status from 200 to 299 counts as a download; a 404 becomes an Unreachable error that
    // names the status.
    if (const auto *response = std::get_if<HttpResponse>(&outcome);
        response && response->status >= 200 && response->status < 300)
        return {};
    return std::unexpected(update_transfer_error(outcome, "the download was stopped"));
}

// Reads the complete package back for a signature over its plain bytes.
std::expected<void, Error> verify_written(const FileDescriptor &folder,
                                          const std::string &temp_name,
                                          const MinisignSignature &signature,
                                          const MinisignPublicKey &key) {
    FileDescriptor written(
        ::openat(folder.get(), temp_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!written.valid())
        return std::unexpected(in_context("could not read the package: ", errno_error(errno)));
    return verify_minisign_file(written, signature, key);
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
    // Borrowed, so the folder's descriptor must stay open until this object is destroyed.
    int folder;
    std::string name;
    bool kept = false;
    ~TemporaryFile() {
        if (!kept)
            ::unlinkat(folder, name.c_str(), 0);
    }
};

} // namespace

// The comment is a row of fields parted by tabs: "timestamp:5\tversion:1.2.3" gives "1.2.3". The
// key must start its field, the first match wins, and "version:" with nothing after it gives an
// empty string, not none.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view key = "version:";
    while (true) {
        const std::size_t tab = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(key))
            return std::string(field.substr(key.size()));
        if (tab == std::string_view::npos)
            return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

std::expected<MinisignSignature, Error> check_release_signature(const UpdateRelease &release,
                                                                const MinisignPublicKey &key,
                                                                const ReleaseVersion &running) {
    auto signature = parse_minisign_signature(release.signature);
    if (!signature)
        return std::unexpected(signature.error());
    // Must come before signed_version: until the global signature is verified, the version in the
    // comment is mere text from the release's data.
    QUILLMARK_TRY_VOID(check_trusted_comment(*signature, key));
    const std::optional<std::string> named = signed_version(signature->trusted_comment);
    if (!named)
        return reject(ErrorCode::Refused, "the signature names no version");
    // Compares the parsed versions, not their text. One that does not parse is refused like a
    // mismatch.
    const auto signed_release = parse_release_version(*named);
    const auto offered = parse_release_version(release.version);
    if (!signed_release || !offered || *signed_release != *offered)
        return reject(ErrorCode::Refused,
                      "the signature is for version " + *named + ", not " + release.version);
    // Equal versions are refused too. Running 1.4.0, a validly signed 1.4.0 or 1.3.9 stops here,
    // so an older signed release cannot replace a newer program.
    if (*signed_release <= running)
        return reject(ErrorCode::Refused,
                      "the signed version " + *named + " is not newer than the running one");
    return signature;
}

// The interval counts from construction, so the first small chunk is not reported at once unless a
// threshold is already met.
ProgressCoalescer::ProgressCoalescer(Report report, std::uint64_t min_bytes,
                                     std::chrono::milliseconds min_interval)
    : m_report(std::move(report)), m_min_bytes(min_bytes), m_min_interval(min_interval),
      m_last(std::chrono::steady_clock::now()) {}

// Either threshold is enough. With a minimum of 1000 bytes, three quick chunks of 400 make one
// report of 1200. The time is looked at only here, with no timer behind it, so a stalled download
// reports nothing until the next chunk or a flush.
void ProgressCoalescer::add(std::uint64_t bytes, std::optional<std::uint64_t> total) {
    m_pending += bytes;
    m_total = total;
    const auto now = std::chrono::steady_clock::now();
    if (m_pending >= m_min_bytes || now - m_last >= m_min_interval) {
        m_last = now;
        flush();
    }
}

// Reports the bytes since the last report, not a running total, so the receiver has to add them
// up. With nothing pending it stays silent, which makes a repeated flush harmless.
void ProgressCoalescer::flush() {
    if (m_pending == 0)
        return;
    m_report(m_pending, m_total);
    m_pending = 0;
}

// For "/opt/app/tool" this is ".tool.update.tmp". The name is fixed, so remove_interrupted_update
// can find what an earlier process left behind.
std::string update_temp_name(const std::filesystem::path &executable) {
    return "." + executable.filename().string() + ".update.tmp";
}

void remove_interrupted_update(const std::filesystem::path &executable) {
    // Without a file name the temporary name would be "..update.tmp", which belongs to no program.
    if (executable.filename().empty())
        return;
    const std::filesystem::path folder = executable.parent_path();
    (void)::unlink((folder / update_temp_name(executable)).c_str());
}

// The order is the guarantee: download, flush to disk, verify, make executable, close, rename.
// Each step returns on failure, and the installed program's name is not touched before the rename,
// so a failure up to there leaves the old program in place.
std::expected<void, Error> install_package(const UpdateRelease &release,
                                           const MinisignSignature &signature,
                                           const MinisignPublicKey &key,
                                           const std::filesystem::path &executable,
                                           PackageDownload &download) {
    const std::filesystem::path folder_path = executable.parent_path();
    const std::string name = executable.filename().string();
    // A bare file name has an empty parent path, which open would refuse; "." stands for the
    // current folder.
    FileDescriptor folder(::open(folder_path.empty() ? "." : folder_path.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(
            in_context("could not open the program's folder: ", errno_error(errno)));
    const std::string temp_name = update_temp_name(executable);
    auto file = create_temporary_file(folder, temp_name);
    if (!file)
        return std::unexpected(in_context("could not write beside the program: ", file.error()));
    // Created only once the file exists, and declared after `folder`, so it is destroyed first and
    // its unlinkat still has an open descriptor.
    TemporaryFile temporary{folder.get(), temp_name};

    // A prehashed signature (minisign's default) is checked over the bytes as they are written;
    // a signature over the plain bytes needs the whole file, which is read back once complete.
    std::optional<MinisignPrehashCheck> streamed;
    if (signature.form == SignedForm::Prehashed)
        streamed.emplace();
    download.status("PENDING");
    if (auto downloaded =
            download_into(file->get(), release.url, download, streamed ? &*streamed : nullptr);
        !downloaded)
        return downloaded;
    // The data must be on disk before the rename, or a crash could leave the program's name on an
    // incomplete file. A failed early write-out from PackageWriter shows up here as well.
    if (::fsync(file->get()) != 0)
        return std::unexpected(in_context("could not write the package: ", errno_error(errno)));
    download.status("DOWNLOADED");

    // Nothing unverified gets the executable mode or the program's name.
    auto verified = streamed ? streamed->finish(signature, key)
                             : verify_written(folder, temp_name, signature, key);
    if (!verified)
        return verified;
    if (::fchmod(file->get(), executable_mode) != 0)
        return std::unexpected(
            in_context("could not make the package executable: ", errno_error(errno)));
    if (int failed = file->close(); failed != 0)
        return std::unexpected(in_context("could not write the package: ", errno_error(failed)));
    if (auto renamed = rename_into_place(folder, temp_name, name); !renamed)
        return std::unexpected(in_context("could not put the package in place: ", renamed.error()));
    // The temporary name is gone after the rename, so the destructor has nothing left to remove.
    temporary.kept = true;
    return {};
}

} // namespace quillmark
