// parse_json_limited: any text either parses within the limits or answers an error (always for
// text holding a NUL byte, where the parser would stop reading); what parses
// prints (compact and pretty) to text that parses back to the same value, and the pretty form is
// exactly nlohmann's own. Text the streaming check lets travel as it is parses to the same value
// inside a reply's text, the check accepts nothing that does not parse, and it accepts everything
// the printers write.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/json.hpp"
#include "fuzz_input.hpp"

namespace quillmark::fuzz_targets::json_limited {

int run(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    auto parsed = parse_json_limited(text);
    const bool sendable = is_sendable_json_text(text);
    if (sendable && !parsed)
        fuzzing::property_broken();
    if (!parsed)
        return 0;
    // The parser would stop at a NUL byte; text holding one is never read as a value.
    if (text.find('\0') != std::string_view::npos)
        fuzzing::property_broken();
    if (sendable) {
        auto inside = parse_json_limited("[" + std::string(text) + "]");
        if (!inside || inside->size() != 1 || (*inside)[0] != *parsed)
            fuzzing::property_broken();
    }
    auto compact = dump_compact(*parsed);
    auto pretty = dump_pretty(*parsed);
    if (!compact || !pretty)
        fuzzing::property_broken(); // parsed text is valid UTF-8, so it always prints
    if (!is_sendable_json_text(*compact) || !is_sendable_json_text(*pretty))
        fuzzing::property_broken();
    auto again = parse_json_limited(*compact);
    if (!again || *again != *parsed || !dump_pretty_equals(*parsed, *pretty))
        fuzzing::property_broken();
    // The stored form is nlohmann's dump(2) byte for byte, written by a faster writer of our own.
    if (*pretty != parsed->dump(2))
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::json_limited
