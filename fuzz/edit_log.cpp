// The edit log reader: any bytes after a log's head (a log cut short, damaged, or written by
// anything at all) read as some whole records and no more. What it reads, written again as
// records, reads back as the same edits, and it never reads past the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "storage/edit_log.hpp"

namespace quillmark::fuzz_targets::edit_log {

namespace {

const std::string base(64, 'f');

Json records_of(const PathEdits &edits) {
    Json out = Json::array();
    for (const PathEdit &edit : edits)
        out.push_back(path_edit_record(edit));
    return out;
}

void check(std::string_view log) {
    const EditLogRead read = read_edit_log(log, base);
    if (read.whole_bytes > log.size())
        fuzzing::property_broken();
    std::string again = edit_log_head(base);
    for (const PathEdits &edits : read.records) {
        auto record = edit_log_record(edits);
        if (!record)
            fuzzing::property_broken();
        again += *record;
    }
    const EditLogRead reread = read_edit_log(again, base);
    if (reread.records.size() != read.records.size() || reread.whole_bytes != again.size())
        fuzzing::property_broken();
    for (std::size_t i = 0; i < read.records.size(); ++i) {
        if (records_of(reread.records[i]) != records_of(read.records[i]))
            fuzzing::property_broken();
    }
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes = fuzzing::as_text(data, size);
    check(bytes);
    check(edit_log_head(base) + std::string(bytes));
    return 0;
}

} // namespace quillmark::fuzz_targets::edit_log
