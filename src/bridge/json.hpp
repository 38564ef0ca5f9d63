// The JSON type every layer shares, and the guarded parser for text from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace quillmark {

class TaskRunner;

// Member order is kept, so documents round-trip exactly as the page wrote them.
using Json = nlohmann::ordered_json;

// The value as a signed 64-bit integer; nothing where it is not a whole number in that range.
[[nodiscard]] std::optional<std::int64_t> whole_number(const Json &value);

// Limits applied to every JSON text that comes from outside the process (command arguments,
// documents on disk, replies of remote services). nlohmann recurses once per nesting level,
// so a deep enough text would overflow the stack while parsing or destroying the value.
inline constexpr std::size_t max_json_depth = 512;
inline constexpr std::size_t max_json_bytes = std::size_t{512} * 1024 * 1024;

// The deepest nesting of arrays and objects in `text` (string contents skipped), without parsing.
[[nodiscard]] std::size_t json_nesting_depth(std::string_view text);

// The deepest nesting of arrays and objects in `value`, counted as json_nesting_depth counts it
// in the value's text. Recursive: only for values no deeper than a parsed text and a short path.
[[nodiscard]] std::size_t json_value_depth(const Json &value);

// Parses `text` after checking its size and nesting depth. The error is of kind Damaged (text
// from outside that does not read; a caller that got the text from the page says invalid-args)
// with a readable sentence, always valid UTF-8: the parser's own description of the problem
// (where it would quote bytes that are not valid UTF-8, the offending byte and its offset
// instead), or the limit exceeded.
[[nodiscard]] std::expected<Json, Error> parse_json_limited(std::string_view text);

// True when parse_json_limited accepts `text` and the text can travel inside a reply exactly as
// it is (it does not begin with a byte order mark, which the parser skips). Checked by a scanner
// of the grammar that builds nothing and is stricter than the parser in rare cases (a number that
// underflows); a false answer says only that the text has to go through parse_json_limited.
[[nodiscard]] bool is_sendable_json_text(std::string_view text);

// The parser's error text without nlohmann's "[json.exception.parse_error.101]" style prefix.
[[nodiscard]] std::string json_error_text(const nlohmann::json::exception &error);

// A value the writer refused (a text in it that is not valid UTF-8, read from outside): that
// text, of kind Damaged.
[[nodiscard]] Error json_dump_error(const nlohmann::json::exception &error);

// Pretty-printed with two-space indentation, as documents are stored (nlohmann's dump(2),
// byte for byte). The error is json_dump_error's.
[[nodiscard]] std::expected<std::string, Error> dump_pretty(const Json &value);

// dump_pretty into `out` (cleared first), so a caller can reuse one buffer for many large
// documents: filling fresh memory costs far more than writing into memory already in use.
[[nodiscard]] std::expected<void, Error> dump_pretty_into(const Json &value, std::string &out);

// Takes pretty text piece by piece, in order, as it is written.
class TextSink {
public:
    // Answers false to end the dump early (the dump then answers success; the sink knows why).
    [[nodiscard]] virtual bool take(std::string_view piece) = 0;

protected:
    ~TextSink() = default;
};

// dump_pretty handed to `sink` in pieces of at most 64 KiB, so a large document can be written
// or compared while it is being produced, without holding its whole text. On an error the sink
// may already have taken the text before the offending value.
[[nodiscard]] std::expected<void, Error> dump_pretty_to(const Json &value, TextSink &sink);

// Where a dump side by side writes the texts of its ranges. Kept by the caller between dumps:
// writing a large text into memory already in use is several times faster than into fresh
// memory. One dump at a time.
struct DumpScratch {
    std::vector<std::string> texts; // one per range
};

// dump_pretty_to with a large value's text written side by side on `helpers` and the calling
// thread: its big arrays and objects are split into ranges of elements, each written into a
// text of its own in `scratch`, and the texts are handed to `sink` in order as each is done. The
// same text and errors as dump_pretty_to, in pieces of at most 64 KiB too; a small value is
// written on the calling thread alone. Helpers that are busy never hold the dump up: the caller
// writes whatever no helper has taken.
[[nodiscard]] std::expected<void, Error> dump_pretty_to(const Json &value, TextSink &sink,
                                                        TaskRunner &helpers, DumpScratch &scratch);

// True when dump_pretty(value) would be exactly `text`; stops at the first difference.
[[nodiscard]] bool dump_pretty_equals(const Json &value, std::string_view text);

// The same, the value written side by side on `helpers` as by dump_pretty_to.
[[nodiscard]] bool dump_pretty_equals(const Json &value, std::string_view text, TaskRunner &helpers,
                                      DumpScratch &scratch);

// Where dump_pretty_equals finds the text to compare with: asked once, when the first piece of
// the dump is ready (so the text can be read meanwhile); nullopt when there is none to match.
using TextSource = std::function<std::optional<std::string_view>()>;

// dump_pretty_equals with the text from `text`, which is not asked when the dump fails first.
[[nodiscard]] bool dump_pretty_equals(const Json &value, const TextSource &text,
                                      TaskRunner &helpers, DumpScratch &scratch);

// Compact form, as replies and events travel. The error is json_dump_error's.
[[nodiscard]] std::expected<std::string, Error> dump_compact(const Json &value);

} // namespace quillmark
