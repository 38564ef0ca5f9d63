// The stored text edit_json splices: any document text, edited by a put and a removal of an entry
// of `trades` and a set of a root member. When the text is a JSON object, what the splice answers
// must read back as the document with the same edits applied to its tree; for any other text it
// may answer anything or nothing but must not read outside it.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "storage/entry_splice.hpp"

using namespace quillmark;

namespace {

const PathEdits &edits() {
    static const PathEdits all = [] {
        PathEdits out;
        for (const char *record :
             {R"({"path":["trades"],"putEntry":{"id":"a","n":[1,{"x":"é"}]}})",
              R"({"path":["trades"],"removeEntry":"b"})", R"({"path":["m"],"value":{"k":null}})"})
            out.push_back(*read_path_edit(Json::parse(record)));
        return out;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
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
