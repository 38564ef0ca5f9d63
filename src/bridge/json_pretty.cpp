// The pretty serialiser documents are stored with: byte for byte nlohmann's dump(2), written
// through a small staging buffer into a sink, so that saving a large profile costs little more
// than its disk write. A large value is written in ranges on several threads at once.
#include "bridge/json.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "bridge/json_string_bytes.hpp"
#include "bridge/task_runner.hpp"
#include "platform/utf8.hpp"

namespace quillmark {
namespace {

constexpr unsigned indent_step = 2;

// nlohmann's own text for a value the fast writer leaves to it: the error of a string that is
// not valid UTF-8, and the forms of binary and discarded values, which parsing never produces.
std::expected<std::string, Error> nlohmann_pretty(const Json &value, unsigned indent) {
    std::string text;
    try {
        nlohmann::detail::serializer<Json> serializer(
            nlohmann::detail::output_adapter<char, std::string>(text), ' ');
        serializer.dump(value, true, false, indent_step, indent);
    } catch (const nlohmann::json::exception &error) {
        return std::unexpected(json_dump_error(error));
    }
    return text;
}

// Which elements of a non-empty array or object a writer writes, and whether it also writes the
// opening bracket before them and the closing line after them.
struct ElementRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool opens = false;
    bool closes = false;
};

// One stretch of a document's text, which a writer can produce on its own: a whole value, some
// elements of an array or object, or the line break and member name before one element.
struct DumpStep {
    enum class Kind { Value, Elements, Head };
    Kind kind;
    const Json *value;    // the value itself, or the array or object
    unsigned indent;      // of that value
    ElementRange range{}; // Elements: the elements; Head: the element is range.begin
};

class PrettyWriter {
public:
    explicit PrettyWriter(TextSink &sink) : m_sink(sink) {}

    [[nodiscard]] std::expected<void, Error> dump(const Json &value) {
        write(value, 0);
        return finish();
    }

    // Writes one stretch of a document; a later stretch is written by another writer.
    [[nodiscard]] std::expected<void, Error> dump(const DumpStep &step) {
        switch (step.kind) {
        case DumpStep::Kind::Value:
            write(*step.value, step.indent);
            break;
        case DumpStep::Kind::Elements:
            write_elements(*step.value, step.range, step.indent);
            break;
        case DumpStep::Kind::Head:
            (void)write_head(*step.value, step.range.begin, step.indent);
            break;
        }
        return finish();
    }

private:
    // Room for any number, literal or piece of punctuation written in one go.
    static constexpr std::size_t small_room = 64;
    // Indentation up to this width is copied as one fixed-size block.
    static constexpr std::size_t short_indent = 32;
    // Strings up to this length are tried by write_short_plain_string.
    static constexpr std::size_t short_string = 24;

    void write(const Json &value, unsigned indent) {
        switch (value.type()) {
        case Json::value_t::object:
        case Json::value_t::array:
            if (value.empty()) {
                if (value.is_object())
                    put("{}");
                else
                    put("[]");
                return;
            }
            write_elements(value, {.begin = 0, .end = value.size(), .opens = true, .closes = true},
                           indent);
            return;
        case Json::value_t::string:
            write_string(value.get_ref<const std::string &>());
            return;
        case Json::value_t::boolean:
            if (value.get<bool>())
                put("true");
            else
                put("false");
            return;
        case Json::value_t::number_integer:
            write_integer(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            write_integer(value.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            write_float(value.get<double>());
            return;
        case Json::value_t::null:
            put("null");
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            write_by_nlohmann(value, indent);
            return;
        }
    }

    // Elements [range.begin, range.end) of a non-empty array or object at `indent`, each on its
    // own line, with the brackets the range asks for.
    void write_elements(const Json &container, const ElementRange &range, unsigned indent) {
        const bool object = container.is_object();
        if (range.opens) {
            if (object)
                put("{");
            else
                put("[");
        }
        for (std::size_t index = range.begin; index < range.end; ++index) {
            write(write_head(container, index, indent), indent + indent_step);
            if (m_stopped)
                return;
        }
        if (range.closes) {
            new_line(Line::Last, indent);
            if (object)
                put("}");
            else
                put("]");
        }
    }

    // The line break before element `index` of `container` and, in an object, the member's
    // name; answers the element.
    const Json &write_head(const Json &container, std::size_t index, unsigned indent) {
        new_line(index == 0 ? Line::First : Line::Next, indent + indent_step);
        if (!container.is_object())
            return container.get_ref<const Json::array_t &>()[index];
        const auto &member = container.get_ref<const Json::object_t &>().begin()[index];
        write_string(member.first);
        put(": ");
        return member.second;
    }

    // Runs of bytes that need no escape (valid multi-byte characters included) are copied whole.
    void write_string(std::string_view text) {
        if (write_short_plain_string(text))
            return;
        put("\"");
        std::size_t run_start = 0;
        std::size_t i = next_care(text, 0);
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const Utf8Sequence sequence = utf8_sequence_at(text, i);
                if (!sequence.valid) {
                    // nlohmann checks UTF-8 by the same table, so it answers its error text.
                    write_by_nlohmann(Json(text), 0);
                    assert(m_stopped && "nlohmann refuses what utf8_sequence_at refuses");
                    return;
                }
                i = next_care(text, i + sequence.length);
                continue;
            }
            put(text.substr(run_start, i - run_start));
            write_escape(c);
            run_start = i + 1;
            i = next_care(text, run_start);
        }
        put(text.substr(run_start));
        put("\"");
    }

    // Most member names and many values are short and plain: checked a word at a time and
    // copied with fixed-size moves. False, with nothing written, when `text` is longer or needs
    // care.
    bool write_short_plain_string(std::string_view text) {
        const std::size_t size = text.size();
        if (size > short_string)
            return false;
        if (size < 8) {
            for (const char c : text) {
                if (needs_care(static_cast<unsigned char>(c)))
                    return false;
            }
        } else {
            // Words from the start and one ending at the end (overlapping) cover every byte.
            std::uint64_t flags = care_flags(load_word(text.data() + size - 8));
            for (std::size_t i = 0; i + 8 < size; i += 8)
                flags |= care_flags(load_word(text.data() + i));
            if (flags != 0)
                return false;
        }
        make_room(short_string + 2);
        m_at[0] = '"';
        if (size < 8) {
            for (std::size_t i = 0; i < size; ++i)
                m_at[1 + i] = text[i];
        } else {
            for (std::size_t i = 0; i + 8 < size; i += 8)
                std::memcpy(m_at + 1 + i, text.data() + i, 8);
            std::memcpy(m_at + 1 + size - 8, text.data() + size - 8, 8);
        }
        m_at[1 + size] = '"';
        m_at += size + 2;
        return true;
    }

    void write_escape(unsigned char c) {
        switch (c) {
        case '\b':
            put("\\b");
            return;
        case '\t':
            put("\\t");
            return;
        case '\n':
            put("\\n");
            return;
        case '\f':
            put("\\f");
            return;
        case '\r':
            put("\\r");
            return;
        case '"':
            put("\\\"");
            return;
        case '\\':
            put("\\\\");
            return;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0x0f]};
            put({escaped, sizeof escaped});
            return;
        }
        }
    }

    template <typename Integer> void write_integer(Integer number) {
        make_room(small_room);
        m_at = std::to_chars(m_at, m_stage.data() + m_stage.size(), number).ptr;
    }

    void write_float(double number) {
        if (!std::isfinite(number)) {
            put("null");
            return;
        }
        // nlohmann's own formatter, so that floats read exactly as its dump writes them.
        make_room(small_room);
        m_at = nlohmann::detail::to_chars(m_at, m_at + small_room, number);
    }

    void write_by_nlohmann(const Json &value, unsigned indent) {
        auto text = nlohmann_pretty(value, indent);
        if (!text) {
            m_error = std::move(text.error());
            m_stopped = true;
            return;
        }
        put(*text);
    }

    // Where a line break goes: only the lines after the first element of a container follow a
    // comma.
    enum class Line { First, Next, Last };

    // The comma the line needs, a line break and `indent` spaces.
    void new_line(Line line, unsigned indent) {
        // Both forms fit in one fixed-size copy of short_indent + 2 bytes.
        static constexpr std::array<char, short_indent + 3> block = [] {
            std::array<char, short_indent + 3> bytes{};
            bytes.fill(' ');
            bytes[0] = ',';
            bytes[1] = '\n';
            return bytes;
        }();
        const std::size_t start = line == Line::Next ? 0 : 1;
        if (indent > short_indent) {
            put({block.data() + start, 2 - start});
            for (unsigned left = indent; left > 0;) {
                const unsigned part = left < short_indent ? left : short_indent;
                put({block.data() + 2, part});
                left -= part;
            }
            return;
        }
        make_room(short_indent + 2);
        std::memcpy(m_at, block.data() + start, short_indent + 2);
        m_at += 2 - start + indent;
    }

    // A literal of known length: copied inline, without a call.
    template <std::size_t N> void put(const char (&literal)[N]) {
        static_assert(N - 1 <= small_room);
        make_room(N - 1);
        std::memcpy(m_at, literal, N - 1);
        m_at += N - 1;
    }

    void put(std::string_view bytes) {
        while (bytes.size() > free_room()) {
            const std::size_t part = free_room();
            std::memcpy(m_at, bytes.data(), part);
            m_at += part;
            bytes.remove_prefix(part);
            flush();
        }
        std::memcpy(m_at, bytes.data(), bytes.size());
        m_at += bytes.size();
    }

    void make_room(std::size_t bytes) {
        if (free_room() < bytes)
            flush();
    }

    std::size_t free_room() const {
        return static_cast<std::size_t>(m_stage.data() + m_stage.size() - m_at);
    }

    [[nodiscard]] std::expected<void, Error> finish() {
        flush();
        if (m_error)
            return std::unexpected(std::move(*m_error));
        return {};
    }

    // Once the sink has stopped or an error is known, the rest of the text goes nowhere; the
    // containers notice m_stopped and end the walk.
    void flush() {
        if (!m_stopped && m_at != m_stage.data())
            m_stopped =
                !m_sink.take({m_stage.data(), static_cast<std::size_t>(m_at - m_stage.data())});
        m_at = m_stage.data();
    }

    TextSink &m_sink;
    std::array<char, std::size_t{64} * 1024> m_stage;
    char *m_at = m_stage.data();
    bool m_stopped = false;
    std::optional<Error> m_error;
};

class StringSink final : public TextSink {
public:
    explicit StringSink(std::string &out) : m_out(out) {}
    bool take(std::string_view piece) override {
        m_out.append(piece);
        return true;
    }

private:
    std::string &m_out;
};

// Compares the dump with a text it asks its source for only when the first piece is ready.
class MatchSink final : public TextSink {
public:
    explicit MatchSink(const TextSource &source) : m_source(source) {}
    bool take(std::string_view piece) override {
        if (!m_started) {
            m_started = true;
            const std::optional<std::string_view> text = m_source();
            m_matches = text.has_value();
            m_rest = text.value_or(std::string_view());
        }
        m_matches = m_matches && m_rest.starts_with(piece);
        m_rest.remove_prefix(m_matches ? piece.size() : 0);
        return m_matches;
    }
    // Every dump hands on at least one piece, so one that has not started has failed.
    [[nodiscard]] bool matched_all() const { return m_started && m_matches && m_rest.empty(); }

private:
    const TextSource &m_source;
    std::string_view m_rest;
    bool m_started = false;
    bool m_matches = false;
};

// Arrays and objects with at least this many elements are written in ranges, side by side.
constexpr std::size_t split_elements = 256;
// How far below the root the planner looks for such arrays and objects.
constexpr unsigned split_depth = 3;
// Ranges of one split array or object: enough for the writers to share the work evenly and for
// the first range to be handed on early, and no range of fewer than min_range_elements.
constexpr std::size_t ranges_per_split = 32;
constexpr std::size_t min_range_elements = 16;
// Helpers one dump asks for at most, besides its caller.
constexpr unsigned max_dump_helpers = 7;

const Json &element_at(const Json &container, std::size_t index) {
    if (container.is_object())
        return container.get_ref<const Json::object_t &>().begin()[index].second;
    return container.get_ref<const Json::array_t &>()[index];
}

// True when `value`, or a value within split_depth levels below it, is split into ranges.
bool holds_split(const Json &value, unsigned depth) {
    if (!value.is_structured())
        return false;
    if (value.size() >= split_elements)
        return true;
    if (depth >= split_depth)
        return false;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (holds_split(element_at(value, index), depth + 1))
            return true;
    }
    return false;
}

// The steps that write `value` at `indent`, in the order of their text.
void plan_steps(const Json &value, unsigned indent, unsigned depth, std::vector<DumpStep> &steps) {
    if (!holds_split(value, depth)) {
        steps.push_back({DumpStep::Kind::Value, &value, indent});
        return;
    }
    const std::size_t count = value.size();
    if (count >= split_elements) {
        const std::size_t ranges = std::min(ranges_per_split, count / min_range_elements);
        for (std::size_t range = 0; range < ranges; ++range) {
            steps.push_back({DumpStep::Kind::Elements,
                             &value,
                             indent,
                             {.begin = count * range / ranges,
                              .end = count * (range + 1) / ranges,
                              .opens = range == 0,
                              .closes = range + 1 == ranges}});
        }
        return;
    }
    // A few elements, some holding a split value: the others are written in runs between them.
    std::size_t from = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const Json &element = element_at(value, index);
        if (!holds_split(element, depth + 1))
            continue;
        steps.push_back({DumpStep::Kind::Elements,
                         &value,
                         indent,
                         {.begin = from, .end = index, .opens = from == 0}});
        steps.push_back({DumpStep::Kind::Head, &value, indent, {.begin = index}});
        plan_steps(element, indent + indent_step, depth + 1, steps);
        from = index + 1;
    }
    steps.push_back(
        {DumpStep::Kind::Elements, &value, indent, {.begin = from, .end = count, .closes = true}});
}

// The steps of one dump, written by the caller and by helpers side by side, each into its own
// text, and handed to the sink in order as soon as each is done: the sink starts taking the
// document while the rest is still being written. Steps are taken in order, so the one the sink
// needs next is never left for last; the caller writes what no helper has taken.
class SteppedDump {
public:
    SteppedDump(std::span<const DumpStep> steps, std::vector<std::string> &texts)
        : m_steps(steps), m_texts(texts), m_errors(steps.size()), m_done(steps.size(), false) {
        if (m_texts.size() < steps.size())
            m_texts.resize(steps.size());
    }

    [[nodiscard]] std::expected<void, Error> run(TaskRunner &helpers, TextSink &sink) {
        std::expected<void, Error> result;
        {
            static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            const std::size_t wanted =
                std::min<std::size_t>({m_steps.size() - 1, cores - 1, max_dump_helpers});
            std::deque<SideTask> writers; // a deque, as a SideTask never moves
            for (std::size_t i = 0; i < wanted; ++i)
                writers.emplace_back(helpers, [this] {
                    while (write_next()) {
                    }
                });
            result = hand_on(sink);
            // Steps not yet taken are left alone; those being written stop at their next piece.
            m_cancelled = true;
        } // every writer has returned: nothing touches the texts any more
        return result;
    }

private:
    // A sink that keeps the text of one step, and stops it once the dump is abandoned.
    class StepSink final : public TextSink {
    public:
        StepSink(std::string &text, const std::atomic<bool> &cancelled)
            : m_text(text), m_cancelled(cancelled) {
            m_text.clear();
        }
        bool take(std::string_view piece) override {
            m_text.append(piece);
            return !m_cancelled.load(std::memory_order_relaxed);
        }

    private:
        std::string &m_text;
        const std::atomic<bool> &m_cancelled;
    };

    // Writes the next step nobody has taken; false when there is none (or the dump is over).
    bool write_next() {
        if (m_cancelled.load(std::memory_order_relaxed))
            return false;
        const std::size_t index = m_next.fetch_add(1);
        if (index >= m_steps.size())
            return false;
        StepSink sink(m_texts[index], m_cancelled);
        auto written = PrettyWriter(sink).dump(m_steps[index]);
        {
            std::scoped_lock guard(m_lock);
            if (!written)
                m_errors[index] = std::move(written.error());
            m_done[index] = true;
        }
        m_finished.notify_all();
        return true;
    }

    // Waits for each step in turn (writing others meanwhile) and hands its text to the sink in
    // pieces of at most the writer's size.
    [[nodiscard]] std::expected<void, Error> hand_on(TextSink &sink) {
        constexpr std::size_t piece_bytes = std::size_t{64} * 1024;
        for (std::size_t index = 0; index < m_steps.size(); ++index) {
            while (!is_done(index)) {
                if (!write_next()) {
                    std::unique_lock guard(m_lock);
                    m_finished.wait(guard, [&] { return m_done[index]; });
                }
            }
            if (m_errors[index])
                return std::unexpected(std::move(*m_errors[index]));
            for (std::string_view text = m_texts[index]; !text.empty();) {
                const std::size_t part = std::min(text.size(), piece_bytes);
                if (!sink.take(text.substr(0, part)))
                    return {};
                text.remove_prefix(part);
            }
        }
        return {};
    }

    bool is_done(std::size_t index) {
        std::scoped_lock guard(m_lock);
        return m_done[index];
    }

    std::span<const DumpStep> m_steps;
    std::vector<std::string> &m_texts;
    std::atomic<std::size_t> m_next = 0;
    std::atomic<bool> m_cancelled = false;
    std::mutex m_lock; // guards m_errors and m_done
    std::condition_variable m_finished;
    std::vector<std::optional<Error>> m_errors; // the error a step ended with
    std::vector<bool> m_done;
};

} // namespace

std::expected<void, Error> dump_pretty_to(const Json &value, TextSink &sink) {
    return PrettyWriter(sink).dump(value);
}

std::expected<void, Error> dump_pretty_to(const Json &value, TextSink &sink, TaskRunner &helpers,
                                          DumpScratch &scratch) {
    std::vector<DumpStep> steps;
    plan_steps(value, 0, 0, steps);
    if (steps.size() == 1)
        return dump_pretty_to(value, sink);
    return SteppedDump(steps, scratch.texts).run(helpers, sink);
}

bool dump_pretty_equals(const Json &value, std::string_view text) {
    const TextSource source = [text] { return std::optional(text); };
    MatchSink sink(source);
    return dump_pretty_to(value, sink) && sink.matched_all();
}

bool dump_pretty_equals(const Json &value, const TextSource &text, TaskRunner &helpers,
                        DumpScratch &scratch) {
    MatchSink sink(text);
    return dump_pretty_to(value, sink, helpers, scratch) && sink.matched_all();
}

bool dump_pretty_equals(const Json &value, std::string_view text, TaskRunner &helpers,
                        DumpScratch &scratch) {
    return dump_pretty_equals(
        value, [text] { return std::optional(text); }, helpers, scratch);
}

std::expected<void, Error> dump_pretty_into(const Json &value, std::string &out) {
    out.clear();
    StringSink sink(out);
    return dump_pretty_to(value, sink);
}

std::expected<std::string, Error> dump_pretty(const Json &value) {
    std::string out;
    if (auto written = dump_pretty_into(value, out); !written)
        return std::unexpected(written.error());
    return out;
}

} // namespace quillmark
