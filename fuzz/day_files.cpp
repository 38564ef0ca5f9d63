// The candle cache's day files: 48-byte little-endian records read from a file, as every reader
// of the cache does through read_cached_candles.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "market_data/day_files.hpp"

namespace quillmark::fuzz_targets::day_files {

int run(const std::uint8_t *data, std::size_t size) {
    static fuzzing::MemoryFile file;
    file.replace(fuzzing::as_bytes(data, size));
    auto candles = read_cached_candles(file.descriptor(), file.path());
    const bool whole = size % day_file_record_size == 0;
    if (bool(candles) != whole)
        fuzzing::property_broken();
    if (!candles)
        return 0;
    if (candles->size() != size / day_file_record_size)
        fuzzing::property_broken();
    for (const Candle &candle : *candles)
        (void)is_consistent(candle);
    return 0;
}

} // namespace quillmark::fuzz_targets::day_files
