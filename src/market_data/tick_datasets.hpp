// Tick datasets: fixed 16-byte records built from batches the page sends, then read as bars.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "platform/file_descriptor.hpp"

#include "platform/error.hpp"

namespace quillmark {

struct TickPoint {
    std::int64_t timestamp = 0; // Unix milliseconds, UTC
    double price = 0;
};

inline constexpr std::size_t tick_record_size = 16;

// Record reader of the `ticks` argument: a vector of TickPoint from objects {timestamp, price}
// or two-element arrays; a timestamp must be a JSON integer in the signed 64-bit range.
[[nodiscard]] std::expected<std::any, Error> read_tick_points(const Json &value);

enum class TickFile { Partial, Finished };

// market_data/ticks/<sanitised id>.tmp while importing, .bin once finished.
[[nodiscard]] std::expected<std::filesystem::path, Error>
tick_dataset_path(const std::expected<std::filesystem::path, Error> &data_dir,
                  std::string_view dataset_id, TickFile which);

CommandResult start_tick_import(const Args &args, CallContext &ctx);
CommandResult append_tick_batch(const Args &args, CallContext &ctx);
CommandResult finish_tick_import(const Args &args, CallContext &ctx);
CommandResult cancel_tick_import(const Args &args, CallContext &ctx);
CommandResult delete_tick_dataset(const Args &args, CallContext &ctx);

struct TickBar {
    std::int64_t minute_ms = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
};

// One-minute bars of the finished dataset's records within from..to (both included), as runs
// of consecutive records sharing a minute, in file order. Non-finite prices, records whose
// minute cannot be represented and a trailing partial record are skipped.
// The dataset lies beneath the data folder `root`; a missing one answers "Tick data file not
// found.", a link out of `root` the refusal.
[[nodiscard]] std::expected<std::vector<TickBar>, Error>
read_tick_bars(const std::filesystem::path &root, const std::filesystem::path &dataset,
               std::int64_t from_ms, std::int64_t to_ms);

// The same from a dataset file already open.
[[nodiscard]] std::vector<TickBar> read_tick_bars(const FileDescriptor &file, std::int64_t from_ms,
                                                  std::int64_t to_ms);

// `read_tick_minute_bars` (datasetId, fromMs, toMs): [[timeMs, open, high, low, close], ...].
CommandResult read_tick_minute_bars(const Args &args, CallContext &ctx);

} // namespace quillmark
