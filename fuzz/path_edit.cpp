// The `updates` records of patch_chart_preferences and patch_json: an array of edits, each an
// object {path, value?, remove?} or an array [path, value, remove?].
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "storage/path_edit.hpp"

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto parsed = parse_json_limited(fuzzing::as_text(data, size));
    if (!parsed)
        return 0;
    if (!parsed->is_array()) {
        (void)read_path_edit(*parsed);
        return 0;
    }
    auto read = read_path_edits(*parsed);
    if (!read)
        return 0;
    const auto &updates = std::any_cast<const PathEdits &>(*read);
    if (updates.size() != parsed->size())
        fuzzing::property_broken();
    return 0;
}
