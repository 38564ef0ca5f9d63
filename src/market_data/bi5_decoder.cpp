// The feed's compressed day files turned into candles, and mid candles from bid and ask.
#include "market_data/bi5_decoder.hpp"

#include <bit>
#include <cstring>
#include <unordered_map>

#include "market_data/instruments.hpp"
#include "platform/lzma.hpp"

namespace quillmark {
namespace {

// Decompression, record parsing and bid/ask averaging are separate steps. The decoder unpacks a
// day file into a buffer kept per thread and hands it to the parser, which reads fixed 24-byte
// records and turns their integer prices into candles with absolute timestamps. Averaging works on
// candles that are already parsed, so both sides have to be decoded before they can be joined by
// timestamp.
constexpr std::size_t feed_record_size = 24;
constexpr std::uint32_t last_second_of_day = 86'399;

std::uint32_t big_endian_u32(const std::byte *at) {
    std::uint32_t value;
    // Copied rather than read through a cast pointer, because a field inside the byte buffer need
    // not be aligned for a 32-bit load.
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::little)
        value = std::byteswap(value);
    return value;
}

} // namespace

std::expected<std::vector<Candle>, Error> parse_feed_records(std::span<const std::byte> records,
                                                             Day day, std::string_view code) {
    // A partial record at the end rejects the whole file, while empty input passes and gives no
    // candles.
    if (records.size() % feed_record_size != 0) {
        return reject(ErrorCode::Damaged, std::string(truncated_feed_file_message));
    }
    const double scale = price_scale(code);
    const std::int64_t start = day_start_seconds(day);
    std::vector<Candle> candles;
    candles.reserve(records.size() / feed_record_size);
    for (std::size_t at = 0; at < records.size(); at += feed_record_size) {
        const std::byte *record = records.data() + at;
        const std::uint32_t second = big_endian_u32(record);
        // Second 86,399 is the last one kept; 86,400 would already be the next day's midnight.
        if (second > last_second_of_day)
            continue;
        // The record holds open, close, low, high, whereas Candle takes open, high, low, close.
        // Keep the offsets and the order below in step.
        const std::uint32_t open = big_endian_u32(record + 4);
        const std::uint32_t close = big_endian_u32(record + 8);
        const std::uint32_t low = big_endian_u32(record + 12);
        const std::uint32_t high = big_endian_u32(record + 16);
        // The OR is zero only when all four prices are zero, so a record with a single non-zero
        // price is kept.
        if ((open | close | low | high) == 0)
            continue;
        // The volume field holds the bits of a float, not an integer: 0x3F800000 means 1.0.
        const float volume = std::bit_cast<float>(big_endian_u32(record + 20));
        candles.push_back(Candle{start + second, open / scale, high / scale, low / scale,
                                 close / scale, static_cast<double>(volume)});
    }
    return candles;
}

std::expected<std::vector<Candle>, Error> decode_dukascopy_bi5(std::span<const std::byte> bytes,
                                                               Day day, std::string_view code) {
    // One buffer per thread: a download decodes day after day without reallocating.
    thread_local std::vector<std::byte> decompressed;
    if (auto ok = lzma_alone_decompress(bytes, decompressed); !ok) {
        return std::unexpected(in_context("Could not decompress Dukascopy data: ", ok.error()));
    }
    // The candles hold values of their own, so the next call on this thread may overwrite the
    // buffer.
    return parse_feed_records(decompressed, day, code);
}

Candle merge_mid_candle(const Candle &bid, const Candle &ask) {
    return Candle{bid.timestamp,
                  (ask.open + bid.open) * 0.5,
                  (ask.high + bid.high) * 0.5,
                  (ask.low + bid.low) * 0.5,
                  (ask.close + bid.close) * 0.5,
                  (ask.volume + bid.volume) * 0.5};
}

std::vector<Candle> mid_candles(std::span<const Candle> bid, std::span<const Candle> ask) {
    // The pointers refer into `ask`, which outlives this map.
    std::unordered_map<std::int64_t, const Candle *> ask_by_time;
    ask_by_time.reserve(ask.size());
    for (const Candle &candle : ask)
        ask_by_time.insert_or_assign(candle.timestamp, &candle);
    std::vector<Candle> out;
    out.reserve(bid.size());
    // Two bid candles with the same timestamp each give an output candle.
    for (const Candle &candle : bid) {
        if (auto found = ask_by_time.find(candle.timestamp); found != ask_by_time.end()) {
            out.push_back(merge_mid_candle(candle, *found->second));
        }
    }
    return out;
}

} // namespace quillmark
