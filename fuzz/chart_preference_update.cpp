// The `updates` records of the chart-preferences command: an array of edits, each an object
// {path, value?, remove?} or an array [path, value, remove?].
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "storage/chart_preference_update.hpp"

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto parsed = parse_json_limited(fuzzing::as_text(data, size));
    if (!parsed)
        return 0;
    if (!parsed->is_array()) {
        (void)read_chart_preference_update(*parsed);
        return 0;
    }
    auto read = read_chart_preference_updates(*parsed);
    if (!read)
        return 0;
    const auto &updates = std::any_cast<const ChartPreferenceUpdates &>(*read);
    if (updates.size() != parsed->size())
        fuzzing::property_broken();
    return 0;
}
