// The pretty serialiser documents are stored with: byte for byte nlohmann's dump(2), written
// through a small staging buffer into a sink, so that saving a large profile costs little more
// than its disk write.
#include "bridge/json.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/utf8.hpp"

namespace quillmark {
namespace {

constexpr unsigned indent_step = 2;

// nlohmann's own text for a value the fast writer leaves to it: the error of a string that is
// not valid UTF-8, and the forms of binary and discarded values, which parsing never produces.
std::expected<std::string, std::string> nlohmann_pretty(const Json &value, unsigned indent) {
    std::string text;
    try {
        nlohmann::detail::serializer<Json> serializer(
            nlohmann::detail::output_adapter<char, std::string>(text), ' ');
        serializer.dump(value, true, false, indent_step, indent);
    } catch (const nlohmann::json::exception &error) {
        return std::unexpected(json_error_text(error));
    }
    return text;
}

// Bytes that cannot be copied into a JSON string as they are: controls, quote, backslash, and
// anything non-ASCII (copied only after its UTF-8 form has been checked).
constexpr bool needs_care(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// One flag bit per byte of `word` that needs care. Flags can be wrong only above a true flag
// (a borrow runs upwards from a flagged byte), so the lowest one is always right and any flag
// means some byte needs care.
constexpr std::uint64_t care_flags(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return control | zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\')) |
           (word & highs);
}

std::uint64_t load_word(const char *bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The position of the first byte at or after `from` that needs care, or text.size().
std::size_t next_care(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = load_word(text.data() + i);
        if constexpr (std::endian::native == std::endian::big)
            word = std::byteswap(word); // the first byte in the lowest bits, as below
        if (const std::uint64_t flags = care_flags(word))
            return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    }
    for (; i < text.size(); ++i) {
        if (needs_care(static_cast<unsigned char>(text[i])))
            return i;
    }
    return text.size();
}

class PrettyWriter {
public:
    explicit PrettyWriter(TextSink &sink) : m_sink(sink) {}

    [[nodiscard]] std::expected<void, std::string> dump(const Json &value) {
        write(value, 0);
        flush();
        if (!m_error.empty())
            return std::unexpected(std::move(m_error));
        return {};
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
            write_object(value.get_ref<const Json::object_t &>(), indent);
            return;
        case Json::value_t::array:
            write_array(value.get_ref<const Json::array_t &>(), indent);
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

    void write_object(const Json::object_t &members, unsigned indent) {
        if (members.empty()) {
            put("{}");
            return;
        }
        put("{");
        Line line = Line::First;
        for (const auto &[name, member] : members) {
            new_line(line, indent + indent_step);
            line = Line::Next;
            write_string(name);
            put(": ");
            write(member, indent + indent_step);
            if (m_stopped)
                return;
        }
        new_line(Line::Last, indent);
        put("}");
    }

    void write_array(const Json::array_t &elements, unsigned indent) {
        if (elements.empty()) {
            put("[]");
            return;
        }
        put("[");
        Line line = Line::First;
        for (const Json &element : elements) {
            new_line(line, indent + indent_step);
            line = Line::Next;
            write(element, indent + indent_step);
            if (m_stopped)
                return;
        }
        new_line(Line::Last, indent);
        put("]");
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
    std::string m_error;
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

class MatchSink final : public TextSink {
public:
    explicit MatchSink(std::string_view text) : m_rest(text) {}
    bool take(std::string_view piece) override {
        m_matches = m_rest.starts_with(piece);
        m_rest.remove_prefix(m_matches ? piece.size() : 0);
        return m_matches;
    }
    [[nodiscard]] bool matched_all() const { return m_matches && m_rest.empty(); }

private:
    std::string_view m_rest;
    bool m_matches = true;
};

} // namespace

std::expected<void, std::string> dump_pretty_to(const Json &value, TextSink &sink) {
    return PrettyWriter(sink).dump(value);
}

bool dump_pretty_equals(const Json &value, std::string_view text) {
    MatchSink sink(text);
    return dump_pretty_to(value, sink) && sink.matched_all();
}

std::expected<void, std::string> dump_pretty_into(const Json &value, std::string &out) {
    out.clear();
    StringSink sink(out);
    return dump_pretty_to(value, sink);
}

std::expected<std::string, std::string> dump_pretty(const Json &value) {
    std::string out;
    if (auto written = dump_pretty_into(value, out); !written)
        return std::unexpected(written.error());
    return out;
}

} // namespace quillmark
