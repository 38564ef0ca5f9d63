// Resolution beneath the data folder: openat2 where the kernel has it, otherwise one component
// at a time with O_NOFOLLOW.
#include "platform/beneath.hpp"

#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_read.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

// Opens, reads, writes, lists and removes files so that no link met on the way leads out of one
// root folder. A request first passes a purely textual check in inside; open_resolved then lets
// the kernel confine the walk or, when openat2 is not there, hands over to open_component_wise.
// The other operations build on the descriptor this gives. Removing and renaming open the parent
// folder through it and then name a single entry in it, so the parent's path is not walked again.
// Refusals travel as error codes of three categories of their own, which callers can tell apart
// from system errors.
class OutsideCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "beneath"; }
    std::string message(int) const override { return std::string(outside_folder_text); }
};

class LinkedCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "linked"; }
    std::string message(int) const override { return std::string(linked_path_text); }
};

class NotRegularCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "not-regular"; }
    std::string message(int) const override { return std::string(not_regular_file_text); }
};

// `path` relative to `root`, or nothing when it lies outside it.
std::optional<fs::path> inside(const fs::path &root, const fs::path &path) {
    // A relative path is normalised before the check: "a/../b" becomes "b" and passes, "../x"
    // keeps its leading ".." and is refused. An empty path is refused as well.
    if (path.is_relative()) {
        const fs::path normal = path.lexically_normal();
        if (normal.empty() || *normal.begin() == "..")
            return std::nullopt;
        return normal;
    }
    // An absolute path is not normalised. With root "/data", "/data/a/b" gives "a/b", "/data"
    // itself gives "." and "/etc" gives "../etc", which is refused. "/data/a/../../etc" gives
    // "a/../../etc" and gets through, because only the first component is looked at; the walk in
    // open_resolved has to stop that one.
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative;
}

// A failed fstatat counts as "no link". The call can overwrite errno, so a caller that still needs
// its own error must save it first.
bool is_link_at(int folder, const char *name) {
    struct stat info {};
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Without openat2: every component is opened with O_NOFOLLOW, so any link is refused.
std::expected<FileDescriptor, std::error_code>
open_component_wise(FileDescriptor folder, const fs::path &relative, int flags, mode_t mode) {
    std::vector<std::string> parts;
    for (const fs::path &part : relative) {
        if (part != ".")
            parts.push_back(part.native());
    }
    // Nothing is left when the path is the root itself ("."). Opening "." through the descriptor
    // applies the caller's flags without walking the root's path again.
    if (parts.empty())
        return FileDescriptor(file_calls().openat(folder.get(), ".", flags, mode));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const char *name = parts[i].c_str();
        // Any ".." is refused, even one that would stay inside: openat on ".." would step up from
        // `folder` with nothing to hold it beneath the root.
        if (parts[i] == "..")
            return std::unexpected(leads_outside_error());
        // The caller's flags are meant for the final component. Those before it must be folders
        // and are opened just to be walked through, so creating or truncating flags cannot touch
        // them.
        const int part_flags =
            last ? flags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        FileDescriptor next(file_calls().openat(folder.get(), name, part_flags, mode));
        if (!next.valid()) {
            // Taken before is_link_at runs, whose fstatat may replace errno.
            const std::error_code error = last_error();
            // A link shows up under different codes: ELOOP from O_NOFOLLOW, ENOTDIR when
            // O_DIRECTORY is set too, EEXIST when O_CREAT and O_EXCL meet one. The last two also
            // have ordinary causes, such as a plain file in the middle of the path, so the name is
            // looked at before the error becomes a refusal.
            if ((errno == ELOOP || errno == ENOTDIR || errno == EEXIST) &&
                is_link_at(folder.get(), name))
                return std::unexpected(leads_outside_error());
            return std::unexpected(error);
        }
        // O_PATH | O_NOFOLLOW opens a link itself instead of failing on it.
        struct stat info {};
        if (last && (flags & O_PATH) != 0 && ::fstat(next.get(), &info) == 0 &&
            S_ISLNK(info.st_mode))
            return std::unexpected(leads_outside_error());
        // The next component is looked up in the folder just opened, not by its full path, so
        // renaming a folder already passed cannot redirect the walk.
        folder = std::move(next);
    }
    return folder;
}

} // namespace

std::error_code leads_outside_error() {
    // Error codes compare equal when value and category address match, so this one static object
    // is what makes `== leads_outside_error()` work. The value is 1 because an error code of 0
    // tests as "no error".
    static const OutsideCategory category;
    return {1, category};
}

std::error_code linked_path_error() {
    static const LinkedCategory category;
    return {1, category};
}

std::error_code not_regular_file_error() {
    static const NotRegularCategory category;
    return {1, category};
}

namespace {

// open_beneath, with openat2's `extra` resolve flags.
std::expected<FileDescriptor, std::error_code> open_resolved(const fs::path &root,
                                                             const fs::path &path, int flags,
                                                             mode_t mode, std::uint64_t extra) {
    const auto relative = inside(root, path);
    if (!relative)
        return std::unexpected(leads_outside_error());
    // The root is opened by its plain path, so links in or above it are followed. Confinement
    // starts below this descriptor.
    FileDescriptor base(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return std::unexpected(last_error());
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // O_TMPFILE includes the bit of O_DIRECTORY, so it is compared as a whole mask; a plain `&`
    // test would take every folder open for a creating one. openat2 fails with EINVAL when a mode
    // is given without a creating flag, whereas openat ignores it.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    how.mode = creates ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | extra;
    const long fd = file_calls().openat2(base.get(), relative->c_str(), &how, sizeof how);
    if (fd >= 0)
        return FileDescriptor(static_cast<int>(fd));
    // RESOLVE_BENEATH reports an escape as EXDEV, and the flags that forbid links report ELOOP.
    // With RESOLVE_NO_SYMLINKS in `extra`, a link that stays inside lands here too, which is why
    // open_file_beneath_without_links asks a second time.
    if (errno == EXDEV || errno == ELOOP)
        return std::unexpected(leads_outside_error());
    // ENOSYS alone leads to the fallback. Other failures, such as a missing file, are real answers
    // about the path and are passed on.
    if (errno != ENOSYS)
        return std::unexpected(last_error());
    // One component at a time refuses every link already.
    return open_component_wise(std::move(base), *relative, flags | O_CLOEXEC, mode);
}

} // namespace

std::expected<FileDescriptor, std::error_code>
open_beneath(const fs::path &root, const fs::path &path, int flags, mode_t mode) {
    // With no extra flags, openat2 still follows links that stay inside the root.
    return open_resolved(root, path, flags, mode, 0);
}

std::expected<FileDescriptor, std::error_code>
open_file_beneath_without_links(const fs::path &root, const fs::path &path) {
    auto file = open_resolved(root, path, O_RDONLY | O_NONBLOCK, 0, RESOLVE_NO_SYMLINKS);
    if (!file && file.error() == leads_outside_error()) {
        // Refused for some link: one that leads outside keeps that refusal.
        auto followed = open_beneath(root, path, O_PATH);
        return std::unexpected(followed || followed.error() != leads_outside_error()
                                   ? linked_path_error()
                                   : leads_outside_error());
    }
    if (!file)
        return file;
    return regular_file_only(std::move(*file));
}

std::expected<FileDescriptor, std::error_code>
open_folder_beneath(const fs::path &root, const fs::path &path, MissingFolders missing) {
    // Tries the whole path first, so folders that exist cost one open. Just a missing component
    // starts the creating part; a refusal or a permission error is returned as it is.
    auto folder = open_beneath(root, path, O_RDONLY | O_DIRECTORY);
    if (folder || missing == MissingFolders::Fail ||
        folder.error() != std::errc::no_such_file_or_directory)
        return folder;
    const auto relative = inside(root, path);
    if (!relative)
        return folder;
    if (relative->filename().empty() || *relative == ".") {
        // The data folder itself has gone (its parent is not ours to make).
        if (::mkdir(root.c_str(), private_folder_mode) != 0 && errno != EEXIST)
            return std::unexpected(last_error());
        return open_beneath(root, path, O_RDONLY | O_DIRECTORY);
    }
    // Recurses upwards until a folder opens, then makes the missing ones on the way back. For
    // "/data/a/b" with just "/data" there, the call for "a/b" asks for "a", which asks for the
    // root; that opens, then "a" is made and after it "b". A missing root ends the recursion in
    // the branch above.
    auto parent = open_folder_beneath(root, root / relative->parent_path(), missing);
    if (!parent)
        return parent;
    // mkdirat never follows a link standing at the name; the open below refuses one.
    if (::mkdirat(parent->get(), relative->filename().c_str(), private_folder_mode) != 0 &&
        errno != EEXIST)
        return std::unexpected(last_error());
    // EEXIST was let through because somebody else may have made the entry meanwhile. This open
    // settles what it is: O_DIRECTORY fails on a plain file.
    return open_beneath(root, path, O_RDONLY | O_DIRECTORY);
}

std::expected<void, std::error_code> refuse_links_out(const fs::path &root, const fs::path &path) {
    // O_PATH without O_NOFOLLOW makes the walk include a link at the last component, and the file
    // needs no read permission. The descriptor is dropped; its error is all that matters.
    auto file = open_beneath(root, path, O_PATH);
    if (!file && file.error() != std::errc::no_such_file_or_directory)
        return std::unexpected(file.error());
    return {};
}

std::expected<FileDescriptor, std::error_code> regular_file_only(FileDescriptor file) {
    // An invalid descriptor is answered from errno, so the caller must pass the result of its open
    // before any other call can change errno.
    if (!file.valid())
        return std::unexpected(last_error());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(last_error());
    if (S_ISDIR(info.st_mode))
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(not_regular_file_error());
    // O_NONBLOCK was needed just to get past the open. The flags are read back first so that
    // clearing this one keeps the others.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(last_error());
    return file;
}

std::expected<FileDescriptor, std::error_code> open_file_beneath(const fs::path &root,
                                                                 const fs::path &path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    auto file = open_beneath(root, path, O_RDONLY | O_NONBLOCK);
    if (!file)
        return file;
    return regular_file_only(std::move(*file));
}

std::expected<void, std::error_code>
read_file_beneath_into(const fs::path &root, const fs::path &path, std::string &out) {
    auto file = open_file_beneath(root, path);
    if (!file)
        return std::unexpected(file.error());
    return read_open_file_into(*file, out);
}

std::expected<std::string, std::error_code> read_file_beneath(const fs::path &root,
                                                              const fs::path &path) {
    std::string bytes;
    if (auto read = read_file_beneath_into(root, path, bytes); !read)
        return std::unexpected(read.error());
    return bytes;
}

std::expected<struct stat, std::error_code> stat_beneath(const fs::path &root,
                                                         const fs::path &path) {
    // O_PATH gives fstat a descriptor without opening the contents, so files without read
    // permission and FIFOs can be examined too.
    auto file = open_beneath(root, path, O_PATH);
    if (!file)
        return std::unexpected(file.error());
    struct stat info {};
    if (::fstat(file->get(), &info) != 0)
        return std::unexpected(last_error());
    if (S_ISLNK(info.st_mode))
        return std::unexpected(leads_outside_error());
    return info;
}

bool is_file_beneath(const fs::path &root, const fs::path &path) {
    auto info = stat_beneath(root, path);
    // Every failure answers false, a refused path or a missing permission just as much as a
    // missing file.
    return info && S_ISREG(info->st_mode);
}

namespace {

// The folder of `target` beneath `root` (created when missing), once `target` is known not to
// be a link out of `root`.
std::expected<FileDescriptor, Error> folder_to_write(const fs::path &root, const fs::path &target) {
    // The folder stays open from here on, and the write goes to this descriptor, so a later rename
    // of the folder does not send the file elsewhere. It is made before the target is checked; a
    // target that does not exist yet passes that check.
    auto folder = open_folder_beneath(root, target.parent_path(), MissingFolders::Create);
    if (!folder)
        return std::unexpected(system_error(folder.error()));
    if (auto checked = refuse_links_out(root, target); !checked)
        return std::unexpected(system_error(checked.error()));
    return std::move(*folder);
}

} // namespace

std::expected<void, Error> write_file_beneath(const fs::path &root, const fs::path &target,
                                              std::string_view bytes, std::string_view temp_name) {
    auto folder = folder_to_write(root, target);
    if (!folder)
        return std::unexpected(folder.error());
    return write_file_atomically(*folder, target.filename().native(), bytes, temp_name);
}

std::expected<FileDescriptor, Error> write_file_beneath_held(const fs::path &root,
                                                             const fs::path &target,
                                                             std::string_view bytes,
                                                             std::string_view temp_name) {
    auto folder = folder_to_write(root, target);
    if (!folder)
        return std::unexpected(folder.error());
    return write_file_atomically_held(*folder, target.filename().native(), bytes, temp_name);
}

namespace {

FolderEntry::Kind kind_of(int folder, const dirent &entry) {
    unsigned char type = entry.d_type;
    // Some file systems leave d_type unset, so the type is then asked for by name, again without
    // following links. If that fails too, for instance because the entry has gone, it stays
    // unknown and ends up as Other.
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = IFTODT(info.st_mode);
    }
    switch (type) {
    case DT_REG:
        return FolderEntry::Kind::File;
    case DT_DIR:
        return FolderEntry::Kind::Folder;
    case DT_LNK:
        return FolderEntry::Kind::Link;
    default:
        return FolderEntry::Kind::Other;
    }
}

// The entries of an open folder (read through a duplicate, so `folder` stays usable).
std::expected<std::vector<FolderEntry>, std::error_code>
list_open_folder(const FileDescriptor &folder) {
    // fdopendir takes over the descriptor it gets and closedir closes it, hence the duplicate.
    // Both share one read position, so a second listing through the same `folder` would start at
    // the end; the callers here list each folder they open once.
    const int listing_fd = ::dup(folder.get());
    if (listing_fd < 0)
        return std::unexpected(last_error());
    DIR *listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return std::unexpected(last_error());
    }
    std::vector<FolderEntry> entries;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back({std::string(name), kind_of(folder.get(), *entry)});
    }
    ::closedir(listing);
    return entries;
}

// Removes everything inside the open folder; links are removed, never followed.
std::expected<void, std::error_code> empty_folder(const FileDescriptor &folder, int depth) {
    // The top folder has depth 0, so depth 64 is still emptied and 65 fails. Each level keeps a
    // descriptor open, which this bounds.
    if (depth > 64)
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    // The listing is complete and closed before the first removal, so removing entries cannot
    // disturb the reading of the folder.
    auto entries = list_open_folder(folder);
    if (!entries)
        return std::unexpected(entries.error());
    for (const FolderEntry &entry : *entries) {
        const std::string &name = entry.name;
        // unlinkat without AT_REMOVEDIR is tried on everything. It removes files and links, one to
        // a folder included, and Linux answers EISDIR for a real folder, which alone goes on to be
        // emptied. An entry already gone counts as removed.
        if (::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR)
            return std::unexpected(last_error());
        // O_NOFOLLOW matters here: if the folder was swapped for a link after unlinkat looked at
        // it, this open fails instead of emptying the link's target.
        FileDescriptor inner(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid())
            return std::unexpected(last_error());
        if (auto emptied = empty_folder(inner, depth + 1); !emptied)
            return emptied;
        if (::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return std::unexpected(last_error());
    }
    return {};
}

// "Not a directory" counts as missing because nothing can exist below a plain file: removing "a/b"
// where "a" is a file has nothing to do.
bool is_missing(const std::error_code &error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

std::expected<void, Error> remove_file_beneath(const fs::path &root, const fs::path &path) {
    auto folder = open_beneath(root, path.parent_path(), O_RDONLY | O_DIRECTORY);
    if (!folder)
        return is_missing(folder.error()) ? std::expected<void, Error>{}
                                          : std::unexpected(system_error(folder.error()));
    // unlinkat does not follow its last component, so confining the parent folder is enough.
    if (::unlinkat(folder->get(), path.filename().c_str(), 0) == 0 || errno == ENOENT)
        return {};
    return std::unexpected(errno_error(errno));
}

std::expected<void, Error> remove_tree_beneath(const fs::path &root, const fs::path &path) {
    // A trailing slash leaves an empty filename and is refused. The root itself passes this test,
    // but its parent lies outside, so the open below refuses it and the root cannot be removed.
    if (!inside(root, path) || path.filename().empty())
        return std::unexpected(system_error(leads_outside_error()));
    auto folder = open_beneath(root, path.parent_path(), O_RDONLY | O_DIRECTORY);
    if (!folder)
        return is_missing(folder.error()) ? std::expected<void, Error>{}
                                          : std::unexpected(system_error(folder.error()));
    const std::string name = path.filename().string();
    if (::unlinkat(folder->get(), name.c_str(), 0) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR)
        return std::unexpected(errno_error(errno));
    FileDescriptor inner(
        ::openat(folder->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid())
        return std::unexpected(errno_error(errno));
    if (auto emptied = empty_folder(inner, 0); !emptied)
        return std::unexpected(system_error(emptied.error()));
    if (::unlinkat(folder->get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return std::unexpected(errno_error(errno));
    return {};
}

std::expected<void, std::error_code> rename_beneath(const fs::path &root, const fs::path &from,
                                                    const fs::path &to) {
    // Both parent folders must exist already; a missing one is an error here, unlike in the
    // writing functions. A file already standing at `to` is replaced by the rename.
    auto from_folder = open_beneath(root, from.parent_path(), O_RDONLY | O_DIRECTORY);
    if (!from_folder)
        return std::unexpected(from_folder.error());
    auto to_folder = open_beneath(root, to.parent_path(), O_RDONLY | O_DIRECTORY);
    if (!to_folder)
        return std::unexpected(to_folder.error());
    if (file_calls().renameat(from_folder->get(), from.filename().c_str(), to_folder->get(),
                              to.filename().c_str()) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<std::vector<FolderEntry>, std::error_code> list_folder_beneath(const fs::path &root,
                                                                             const fs::path &path) {
    auto folder = open_beneath(root, path, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return std::unexpected(folder.error());
    return list_open_folder(*folder);
}

namespace {

std::expected<void, std::error_code> collect_files(const FileDescriptor &folder,
                                                   const fs::path &path, EnterFolder enter,
                                                   int depth, std::vector<fs::path> &files) {
    if (depth > 64)
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    auto entries = list_open_folder(folder);
    if (!entries)
        return std::unexpected(entries.error());
    for (const FolderEntry &entry : *entries) {
        if (entry.kind == FolderEntry::Kind::File) {
            files.push_back(path / entry.name);
            continue;
        }
        // `enter` sees the bare name, not the path, and is asked at every level below the starting
        // folder, which is itself not asked about. Without it, all folders are entered.
        if (entry.kind != FolderEntry::Kind::Folder || (enter && !enter(entry.name)))
            continue;
        FileDescriptor inner(::openat(folder.get(), entry.name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) {
            if (errno == ENOENT)
                continue; // removed while listed
            return std::unexpected(last_error());
        }
        // Files of a subfolder are added where it stands in the listing: "notes" holding "a.md"
        // and "sub/b.md" gives "notes/a.md" and "notes/sub/b.md". A failure at any depth ends the
        // whole walk, and list_files_below then returns the error without the files found so far.
        if (auto ok = collect_files(inner, path / entry.name, enter, depth + 1, files); !ok)
            return ok;
    }
    return {};
}

} // namespace

std::expected<std::vector<fs::path>, std::error_code>
list_files_below(const fs::path &root, const fs::path &path, EnterFolder enter) {
    std::vector<fs::path> files;
    auto folder = open_beneath(root, path, O_RDONLY | O_DIRECTORY);
    if (!folder) {
        if (is_missing(folder.error()))
            return files;
        return std::unexpected(folder.error());
    }
    if (auto ok = collect_files(*folder, path, enter, 0, files); !ok)
        return std::unexpected(ok.error());
    return files;
}

} // namespace quillmark
