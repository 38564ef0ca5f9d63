// Tick datasets: fixed 16-byte records built from batches the page sends, then read as bars.
#include "market_data/tick_datasets.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "storage/identifiers.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

// An import moves a dataset through two files. Starting creates an empty partial file, each batch
// appends packed records to it, and finishing renames it to the name that readers open; cancelling
// removes the partial file and deleting removes the finished one. The commands keep no state
// between calls other than these files, so the dataset id alone ties them together and start has
// to come before the first batch. Reading streams the finished file in chunks, folds its records
// into one-minute bars and returns them as JSON rows. The records are raw memory copies, hence the
// byte-order check.
static_assert(std::endian::native == std::endian::little,
              "tick records are stored little-endian as they lie in memory");

constexpr std::int64_t minute_ms = 60'000;

// Accepts both shapes by pointing `timestamp` and `price` at the right elements first, so the type
// checks below are written once. Extra keys in an object are ignored, while an array must have
// exactly two elements.
std::expected<TickPoint, Error> read_tick_point(const Json &value) {
    const Json *timestamp = nullptr;
    const Json *price = nullptr;
    if (value.is_array()) {
        if (value.size() != 2) {
            return reject(ErrorCode::InvalidArgs,
                          "invalid length " + std::to_string(value.size()) +
                              ", expected struct TickPoint with 2 elements");
        }
        timestamp = &value[0];
        price = &value[1];
    } else if (value.is_object()) {
        auto t = value.find("timestamp");
        if (t == value.end())
            return reject(ErrorCode::InvalidArgs, "missing field `timestamp`");
        auto p = value.find("price");
        if (p == value.end())
            return reject(ErrorCode::InvalidArgs, "missing field `price`");
        timestamp = &*t;
        price = &*p;
    } else {
        return reject(ErrorCode::InvalidArgs, "invalid type: expected struct TickPoint");
    }
    TickPoint point;
    // The unsigned case must come first, because is_number_integer is also true for unsigned
    // values and would skip the range check. For example, 9223372036854775808 is one past the
    // signed maximum and is refused here instead of wrapping to a negative time.
    if (timestamp->is_number_unsigned()) {
        if (timestamp->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return reject(ErrorCode::InvalidArgs,
                          "invalid value: integer `" + timestamp->dump() + "`, expected i64");
        }
        point.timestamp = static_cast<std::int64_t>(timestamp->get<std::uint64_t>());
    } else if (timestamp->is_number_integer()) {
        point.timestamp = timestamp->get<std::int64_t>();
    } else {
        return reject(ErrorCode::InvalidArgs,
                      "invalid type: " + timestamp->dump() + ", expected i64");
    }
    // Integers pass as well as fractions, so a price of 3 is stored as 3.0.
    if (!price->is_number()) {
        return reject(ErrorCode::InvalidArgs, "invalid type: " + price->dump() + ", expected f64");
    }
    point.price = price->get<double>();
    return point;
}

std::string dataset_id_of(const Args &args) { return args.text("datasetId"); }

// floor(timestamp / 60000) * 60000, or nothing where that minute is below the 64-bit range.
std::optional<std::int64_t> minute_of(std::int64_t timestamp) {
    // Division truncates toward zero, so a negative remainder needs one more step down: -1 gives 0
    // with remainder -1, then minute -1, which starts at -60000.
    std::int64_t minutes = timestamp / minute_ms;
    if (timestamp % minute_ms < 0)
        --minutes;
    std::int64_t start = 0;
    // Only the step down near the lowest 64-bit value can overflow: the minimum,
    // -9223372036854775808, would floor to -9223372036854780000, which does not fit.
    if (__builtin_mul_overflow(minutes, minute_ms, &start))
        return std::nullopt;
    return start;
}

} // namespace

// The first bad item ends the whole batch with its error, so no part of it reaches
// append_tick_batch. The std::any has to hold exactly std::vector<TickPoint>, the type that
// command asks for.
std::expected<std::any, Error> read_tick_points(const Json &value) {
    std::vector<TickPoint> points;
    points.reserve(value.size());
    for (const Json &item : value) {
        QUILLMARK_TRY(point, read_tick_point(item));
        points.push_back(point);
    }
    return points;
}

std::expected<fs::path, Error> tick_dataset_path(const std::expected<fs::path, Error> &data_dir,
                                                 std::string_view dataset_id, TickFile which) {
    if (!data_dir)
        return std::unexpected(data_dir.error());
    // The suffix is added after the id is sanitised. Both files share one folder, so finishing is
    // a rename within it.
    return *data_dir / "market_data" / "ticks" /
           (sanitize_identifier(dataset_id) + (which == TickFile::Partial ? ".tmp" : ".bin"));
}

CommandResult start_tick_import(const Args &args, CallContext &ctx) {
    auto path = tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Partial);
    if (!path)
        return std::unexpected(path.error());
    // Dereferencing data_dir is sound here because tick_dataset_path has already returned its
    // error if there was none. The other commands rely on the same order.
    const fs::path &root = *ctx.app.data_dir;
    // The folder must exist before the open below, since O_CREAT makes the file but not its
    // parents.
    if (auto folder = open_folder_beneath(root, path->parent_path(), MissingFolders::Create);
        !folder)
        return std::unexpected(system_error(folder.error()));
    // O_TRUNC drops what an earlier unfinished import of the same id left behind. A finished
    // dataset of that id stays readable until finish_tick_import replaces it.
    if (auto file = open_beneath(root, *path, O_WRONLY | O_CREAT | O_TRUNC); !file)
        return std::unexpected(system_error(file.error()));
    return Json(nullptr);
}

CommandResult append_tick_batch(const Args &args, CallContext &ctx) {
    QUILLMARK_TRY(path,
                  tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Partial));
    const auto &ticks = args.records<std::vector<TickPoint>>("ticks");
    // Without O_CREAT, a batch for an import that was not started, or was already finished or
    // cancelled, fails instead of creating a file. O_APPEND puts each batch after the previous
    // one.
    auto opened = open_beneath(*ctx.app.data_dir, path, O_WRONLY | O_APPEND);
    if (!opened)
        return std::unexpected(system_error(opened.error()));
    const FileDescriptor &file = *opened;
    // Each record holds the timestamp in bytes 0 to 7 and the price in bytes 8 to 15, so record 2
    // starts at 32 with its price at 40. read_tick_bars uses the same offsets; change both
    // together.
    std::vector<char> bytes(ticks.size() * tick_record_size);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        std::memcpy(bytes.data() + i * tick_record_size, &ticks[i].timestamp, 8);
        std::memcpy(bytes.data() + i * tick_record_size + 8, &ticks[i].price, 8);
    }
    if (int error = write_all(file.get(), std::string_view(bytes.data(), bytes.size())))
        return std::unexpected(errno_error(error));
    return Json(nullptr);
}

// The partial name is gone after the rename, so further batches need a new start_tick_import.
CommandResult finish_tick_import(const Args &args, CallContext &ctx) {
    QUILLMARK_TRY(partial,
                  tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Partial));
    auto finished = tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Finished);
    if (!finished)
        return std::unexpected(finished.error());
    // rename replaces an existing finished dataset in one step.
    if (auto renamed = rename_beneath(*ctx.app.data_dir, partial, *finished); !renamed)
        return std::unexpected(system_error(renamed.error()));
    return Json(nullptr);
}

// Touches only the partial file; a finished dataset with the same id remains.
CommandResult cancel_tick_import(const Args &args, CallContext &ctx) {
    QUILLMARK_TRY(path,
                  tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Partial));
    QUILLMARK_TRY_VOID(remove_file_beneath(*ctx.app.data_dir, path));
    return Json(nullptr);
}

CommandResult delete_tick_dataset(const Args &args, CallContext &ctx) {
    QUILLMARK_TRY(path,
                  tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Finished));
    QUILLMARK_TRY_VOID(remove_file_beneath(*ctx.app.data_dir, path));
    return Json(nullptr);
}

std::expected<std::vector<TickBar>, Error> read_tick_bars(const fs::path &root,
                                                          const fs::path &dataset,
                                                          std::int64_t from_ms,
                                                          std::int64_t to_ms) {
    auto file = open_file_beneath(root, dataset);
    // These two refusals keep their own error text; every other failure to open is answered as not
    // found.
    if (!file &&
        (file.error() == leads_outside_error() || file.error() == not_regular_file_error()))
        return std::unexpected(system_error(file.error()));
    if (!file)
        return reject(ErrorCode::NotFound, "Tick data file not found.");
    return read_tick_bars(*file, from_ms, to_ms);
}

std::vector<TickBar> read_tick_bars(const FileDescriptor &file, std::int64_t from_ms,
                                    std::int64_t to_ms) {
    std::vector<TickBar> bars;
    constexpr std::size_t chunk = 4096 * tick_record_size;
    std::vector<char> buffer(chunk);
    std::size_t held = 0; // bytes of a partial record carried to the next read
    while (true) {
        // `held` is always below 16, so there is room left in the buffer and a result of 0 means
        // end of file, not a full buffer.
        const ssize_t got = ::read(file.get(), buffer.data() + held, chunk - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or a read error: what was gathered is the answer
        const std::size_t available = held + static_cast<std::size_t>(got);
        // Only whole records are decoded: with 40 bytes available, 32 are used and 8 wait for the
        // next read.
        const std::size_t whole = available - available % tick_record_size;
        for (std::size_t at = 0; at < whole; at += tick_record_size) {
            std::int64_t timestamp;
            double price;
            std::memcpy(&timestamp, buffer.data() + at, 8);
            std::memcpy(&price, buffer.data() + at + 8, 8);
            // A skipped record does not end a run: the next accepted one can still extend the last
            // bar.
            if (!std::isfinite(price) || timestamp < from_ms || timestamp > to_ms)
                continue;
            const auto minute = minute_of(timestamp);
            if (!minute)
                continue;
            // Only the last bar is compared, so minutes 0, 60000, 0 give three bars. Prices 5, 7,
            // 4 in one minute give open 5, high 7, low 4, close 4.
            if (!bars.empty() && bars.back().minute_ms == *minute) {
                TickBar &bar = bars.back();
                bar.high = std::max(bar.high, price);
                bar.low = std::min(bar.low, price);
                bar.close = price;
            } else {
                bars.push_back({*minute, price, price, price, price});
            }
        }
        held = available - whole;
        // memmove is needed because source and destination are the same when less than one record
        // has arrived and `whole` is 0.
        std::memmove(buffer.data(), buffer.data() + whole, held);
    }
    return bars;
}

CommandResult read_tick_minute_bars(const Args &args, CallContext &ctx) {
    QUILLMARK_TRY(path,
                  tick_dataset_path(ctx.app.data_dir, dataset_id_of(args), TickFile::Finished));
    auto bars =
        read_tick_bars(*ctx.app.data_dir, path, args.integer("fromMs"), args.integer("toMs"));
    if (!bars)
        return std::unexpected(bars.error());
    Json out = Json::array();
    for (const TickBar &bar : *bars) {
        // The time goes out as a double, which is exact for whole milliseconds up to 2^53.
        out.push_back(Json::array(
            {static_cast<double>(bar.minute_ms), bar.open, bar.high, bar.low, bar.close}));
    }
    return out;
}

} // namespace quillmark
