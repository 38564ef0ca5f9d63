// Tick imports: the page's JSON batches of {timestamp, price} or [timestamp, price] records, and
// the finished dataset's 16-byte records read back as minute bars. The JSON batch is the input
// as text; the same bytes, after a 16-byte from/to window, are also read as a dataset file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.hpp"
#include "market_data/tick_datasets.hpp"

namespace quillmark::fuzz_targets::tick_records {

int run(const std::uint8_t *data, std::size_t size) {
    if (auto parsed = parse_json_limited(fuzzing::as_text(data, size));
        parsed && parsed->is_array()) {
        auto points = read_tick_points(*parsed);
        if (points &&
            std::any_cast<const std::vector<TickPoint> &>(*points).size() != parsed->size())
            fuzzing::property_broken();
    }

    if (size < 16)
        return 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::memcpy(&from, data, 8);
    std::memcpy(&to, data + 8, 8);
    static fuzzing::MemoryFile file;
    file.replace(fuzzing::as_bytes(data + 16, size - 16));
    for (const TickBar &bar : read_tick_bars(file.descriptor(), from, to)) {
        if (bar.minute_ms % 60'000 != 0 || !(bar.low <= bar.open && bar.open <= bar.high) ||
            !(bar.low <= bar.close && bar.close <= bar.high))
            fuzzing::property_broken();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::tick_records
