// Where the candle cache lies on disk, and its binary day files (48-byte little-endian records).
#include "market_data/day_files.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "storage/identifiers.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

static_assert(std::endian::native == std::endian::little,
              "day files are stored little-endian and copied as they lie in memory");
// Day files are written and read by copying whole Candle objects, so the order of its fields is
// part of the file format as well as its size. Only the size is checked here.
static_assert(sizeof(Candle) == day_file_record_size, "a candle is one 48-byte record");

} // namespace

bool is_plain_identifier(std::string_view id) {
    // all_of answers true for an empty range, so emptiness has to be tested on its own.
    return !id.empty() && std::ranges::all_of(id, keep_identifier_chars);
}

std::expected<fs::path, Error> resolve_data_dir(const DataDir &dir) {
    // An empty path counts as a failure, since everything joined to it would become relative to
    // the working directory. A failed `dir` keeps its error code but gets the common message; an
    // empty one has no code to keep and uses Failed.
    if (!dir || dir->empty())
        return reject(dir ? ErrorCode::Failed : dir.error().code, std::string(data_dir_message));
    return *dir;
}

std::expected<fs::path, Error> dukascopy_root_dir(const DataDir &dir) {
    auto base = resolve_data_dir(dir);
    if (!base)
        return base;
    return *base / "market_data" / "dukascopy";
}

std::expected<fs::path, Error> profile_folder(const DataDir &dir, std::string_view profile_id) {
    // The id becomes a folder name, so it is checked before any path is built from it. Something
    // like "../x" is refused, as "." and "/" are not identifier characters.
    if (!is_plain_identifier(profile_id))
        return reject(ErrorCode::InvalidArgs, std::string(invalid_profile_message));
    auto base = resolve_data_dir(dir);
    if (!base)
        return base;
    return *base / "backtests" / std::string(profile_id);
}

std::expected<fs::path, Error> profile_market_data_dir(const DataDir &dir, ProfileRef profile) {
    // Without a profile the path leads to the shared cache. The helpers below build on this
    // choice, so a series has the same layout in either tree.
    if (!profile)
        return dukascopy_root_dir(dir);
    auto folder = profile_folder(dir, *profile);
    if (!folder)
        return folder;
    return *folder / "market_data";
}

std::expected<fs::path, Error> instrument_m1_dir(const DataDir &dir, ProfileRef profile,
                                                 std::string_view code) {
    auto root = profile_market_data_dir(dir, profile);
    if (!root)
        return root;
    return *root / std::string(code) / "m1";
}

std::expected<fs::path, Error> market_series_dir(const DataDir &dir, ProfileRef profile,
                                                 const Series &series) {
    auto m1 = instrument_m1_dir(dir, profile, series.code);
    if (!m1)
        return m1;
    return *m1 / std::string(price_type_name(series.price_type)) / "daily";
}

fs::path day_file_relative_path(Day day) {
    // The slices count on a four-digit year: 2024-03-05 gives "2024", "03" and then
    // "2024-03-05.bin".
    const std::string text = format_day(day);
    return fs::path(text.substr(0, 4)) / text.substr(5, 2) / (text + ".bin");
}

std::expected<fs::path, Error> dukascopy_day_path(const DataDir &dir, ProfileRef profile,
                                                  const Series &series, Day day) {
    auto folder = market_series_dir(dir, profile, series);
    if (!folder)
        return folder;
    return *folder / day_file_relative_path(day);
}

std::expected<void, Error> write_cached_candles(const fs::path &root, const fs::path &path,
                                                std::span<const Candle> candles) {
    // The suffix follows the full name, as in "2024-03-05.bin.tmp", so an unfinished write never
    // carries a day file's own name.
    const std::string temp = path.filename().native() + ".tmp";
    // The view borrows the candles' memory without converting it. An empty span gives a file of no
    // bytes, which append_day later reports as a cached day without candles.
    const std::string_view bytes(reinterpret_cast<const char *>(candles.data()),
                                 candles.size_bytes());
    return write_file_beneath(root, path, bytes, temp);
}

namespace {

// How many candles the open day file `file` holds; `path` names it in messages.
std::expected<std::size_t, Error> stored_candles(const FileDescriptor &file, const fs::path &path) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(errno_error(errno));
    const auto size = static_cast<std::size_t>(info.st_size);
    // 96 bytes make two candles and an empty file makes none, while 100 bytes leave a partial
    // record and fail as damaged.
    if (size % day_file_record_size != 0) {
        return reject(ErrorCode::Damaged, std::string(truncated_day_file_message) + path.string());
    }
    return size / day_file_record_size;
}

// Fills `into` with the first candles of the open day file `file`, which holds at least as many.
std::expected<void, Error> read_candles(const FileDescriptor &file, const fs::path &path,
                                        std::span<Candle> into) {
    const auto bytes = std::as_writable_bytes(into);
    std::size_t done = 0;
    // A read may deliver less than was asked or be interrupted by a signal, so it repeats until
    // `into` is full. The break on 0 matters: at the end of the file each further read would
    // return 0 again and the loop would not finish.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(errno_error(errno));
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done != bytes.size()) {
        // The file shrank between the size check and the read: it is no longer whole.
        return reject(ErrorCode::Damaged, std::string(truncated_day_file_message) + path.string());
    }
    return {};
}

// Appends the candles of the open day file `file`; `path` names it in messages.
std::expected<void, Error> append_candles_from(const FileDescriptor &file, const fs::path &path,
                                               std::vector<Candle> &out) {
    QUILLMARK_TRY(count, stored_candles(file, path));
    const std::size_t first = out.size();
    // The room is made first so that the bytes land directly in `out`. If the read then fails, the
    // vector is cut back to its old length, leaving the caller's earlier candles and no half-read
    // day.
    out.resize(first + count);
    if (auto ok = read_candles(file, path, std::span(out).subspan(first)); !ok) {
        out.resize(first);
        return ok;
    }
    return {};
}

// ENOTDIR means that a part of the path is not a folder, so the day cannot exist there either.
// Callers treat both codes as "not cached" rather than as a failure.
bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

} // namespace

SeriesDayReader::SeriesDayReader(fs::path root, fs::path series_folder)
    : m_root(std::move(root)), m_folder(std::move(series_folder)) {}

std::expected<std::string, Error> SeriesDayReader::enter_month(Day day) {
    const std::string name = format_day(day); // YYYY-MM-DD
    const std::string month = name.substr(0, 4) + "/" + name.substr(5, 2);
    // The month is remembered even when its folder is missing, so the other days of that month
    // cost no further lookup. A folder created meanwhile is noticed only after the reader has
    // moved to another month and back.
    if (month != m_month) {
        m_month = month;
        m_month_folder.reset();
        // A missing folder is an ordinary answer and leaves m_month_folder empty. The category is
        // compared along with the number, because the same value in another error category can
        // mean something else.
        auto folder = open_folder_beneath(m_root, m_folder / month, MissingFolders::Fail);
        if (folder)
            m_month_folder.emplace(std::move(*folder));
        else if (!is_missing(folder.error().value()) ||
                 folder.error().category() != std::system_category())
            return std::unexpected(system_error(folder.error()));
    }
    return name + ".bin";
}

std::expected<std::optional<FileDescriptor>, Error> SeriesDayReader::open_day(Day day) {
    QUILLMARK_TRY(file_name, enter_month(day));
    // enter_month succeeds without a folder when the month is not cached, so this test must come
    // before the descriptor is used.
    if (!m_month_folder)
        return std::nullopt;
    // Day files are plain files: a link standing in for one is refused, never followed.
    FileDescriptor file(
        ::openat(m_month_folder->get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        if (is_missing(errno))
            return std::nullopt;
        // With O_NOFOLLOW, openat reports ELOOP when the last name is a link. That gets its own
        // message in place of the system's text about too many links.
        if (errno == ELOOP)
            return reject(ErrorCode::Io, std::string(outside_folder_text));
        return std::unexpected(errno_error(errno));
    }
    // Kept only for messages, as the file itself is opened by name within the month folder. It is
    // set after a successful open, so it names the file the caller is about to read.
    m_day_path = m_folder / m_month / file_name;
    return std::optional<FileDescriptor>(std::move(file));
}

std::expected<bool, Error> SeriesDayReader::append_day(Day day, std::vector<Candle> &out) {
    QUILLMARK_TRY(file, open_day(day));
    if (!file)
        return false;
    QUILLMARK_TRY_VOID(append_candles_from(*file, m_day_path, out));
    return true;
}

std::expected<std::size_t, Error> SeriesDayReader::read_day(Day day, std::span<Candle> room) {
    auto file = open_day(day);
    if (!file)
        return std::unexpected(file.error());
    if (!*file)
        return 0;
    // One read takes the whole file, its size never asked: the room and one byte past it, which
    // only a file longer than the room reaches. A read of a plain file comes back short only at
    // the file's end.
    const auto bytes = std::as_writable_bytes(room);
    std::byte past{};
    // readv fills the parts in order, so `past` is reached only once the room is full. With room
    // for 1,440 candles (69,120 bytes), a file of that length returns 69,120 and a longer one
    // 69,121.
    std::array<iovec, 2> parts{{{bytes.data(), bytes.size()}, {&past, 1}}};
    ssize_t got = 0;
    do {
        got = ::readv((*file)->get(), parts.data(), static_cast<int>(parts.size()));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return std::unexpected(errno_error(errno));
    const auto read = static_cast<std::size_t>(got);
    if (read > bytes.size()) {
        // Too long for the room: its size says whether it is whole, and how much room it needs.
        auto count = stored_candles(**file, m_day_path);
        if (!count)
            return count;
        // The file may have shrunk since the read, so its count alone could fit the room again.
        // The maximum keeps the answer above room.size(), which is how the caller learns that the
        // room was too small: with room for 10 and a count of 10, it answers 11.
        return std::max(*count, room.size() + 1);
    }
    if (read % day_file_record_size != 0)
        return reject(ErrorCode::Damaged,
                      std::string(truncated_day_file_message) + m_day_path.string());
    return read / day_file_record_size;
}

std::optional<std::size_t> SeriesDayReader::stored_bytes(Day day) {
    auto file_name = enter_month(day);
    if (!file_name || !m_month_folder)
        return std::nullopt;
    struct stat info {};
    // Looks at the entry itself without opening it. A link or a folder under the day's name counts
    // as no file here, whereas open_day reports a link as an error. The size is returned unchecked
    // and need not be a multiple of 48.
    if (::fstatat(m_month_folder->get(), file_name->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

std::expected<std::vector<Candle>, Error> read_cached_candles(const FileDescriptor &file,
                                                              const fs::path &path) {
    std::vector<Candle> candles;
    QUILLMARK_TRY_VOID(append_candles_from(file, path, candles));
    return candles;
}

std::expected<std::vector<Candle>, Error> read_cached_candles(const fs::path &root,
                                                              const fs::path &path) {
    // A missing file is an error here, unlike in SeriesDayReader, where it means that the day is
    // not cached.
    auto file = open_file_beneath(root, path);
    if (!file)
        return std::unexpected(system_error(file.error()));
    return read_cached_candles(*file, path);
}

} // namespace quillmark
