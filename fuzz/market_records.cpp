// The market-data records on disk: cache summaries, coverage indexes and profile data manifests,
// each read from the text parsed once as the record files are (read_cache_summary and
// read_coverage_index are exactly these two steps). What reads writes back to JSON that reads
// again to the same record.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "market_data/records.hpp"

namespace quillmark::fuzz_targets::market_records {

namespace {

template <typename Read, typename Write>
void check_round_trip(const Json &json, Read read, Write write) {
    auto record = read(json);
    if (!record)
        return;
    const Json written = write(*record);
    auto again = read(written);
    if (!again || write(*again) != written)
        fuzzing::property_broken();
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    auto json = parse_record_json(fuzzing::as_text(data, size));
    if (!json)
        return 0;
    check_round_trip(*json, cache_summary_from_json, cache_summary_to_json);
    check_round_trip(*json, coverage_index_from_json, coverage_index_to_json);
    check_round_trip(*json, profile_manifest_from_json, profile_manifest_to_json);
    return 0;
}

} // namespace quillmark::fuzz_targets::market_records
