// The stored text edit_json splices: any document text, edited by a set of a root member, a put
// and a removal of an entry of `trades` and a put and a removal of an entry of a list inside
// objects (a market's drawings), then by the entry edits once more through the index the splice
// left. When the text is a JSON object, what the splice answers must read back as the
// document with the same edits applied to its tree; for any other text it may answer anything or
// nothing but must not read outside it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_input.hpp"
#include "storage/entry_splice.hpp"

namespace quillmark::fuzz_targets::entry_splice {

namespace {

const PathEdits &edits() {
    static const PathEdits all = [] {
        PathEdits out;
        for (const char *record : {R"({"path":["m"],"value":{"k":null}})",
                                   R"({"path":["trades"],"putEntry":{"id":"a","n":[1,{"x":"é"}]}})",
                                   R"({"path":["trades"],"removeEntry":"b"})",
                                   R"({"path":["b","c","d"],"putEntry":{"id":"a","p":[1.5]}})",
                                   R"({"path":["b","c","d"],"removeEntry":"e"})"})
            out.push_back(*read_path_edit(Json::parse(record)));
        return out;
    }();
    return all;
}

// The index a splice leaves stands for reading its text: the entry edits once more through it write
// what they write over the text read afresh.
void check_kept_index(std::string_view text) {
    EntryIndex index;
    std::string first;
    if (!splice_entry_edits_into(text, edits(), first, index))
        return;
    const auto entry_edits = std::span(edits()).subspan(1);
    auto fresh = splice_entry_edits(first, entry_edits);
    std::string again;
    const bool indexed = splice_entry_edits_into(first, entry_edits, again, index);
    if (fresh.has_value() != indexed || (fresh && *fresh != again))
        fuzzing::property_broken();
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    check_kept_index(text);
    auto spliced = splice_entry_edits(text, edits());
    auto parsed = parse_json_limited(text);
    if (!parsed || !parsed->is_object())
        return 0;
    Json document = std::move(*parsed);
    for (const PathEdit &edit : edits())
        apply_path_edit(document, edit);
    if (!spliced)
        return 0;
    // The splice keeps the stored text's own layout; compared as values, the two must agree.
    auto reread = parse_json_limited(*spliced);
    if (!reread || *reread != document)
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::entry_splice
