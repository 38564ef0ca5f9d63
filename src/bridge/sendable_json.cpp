// The check that lets a stored document travel inside a reply as it is: a scanner of the JSON
// grammar that builds nothing and accepts only text the parser accepts within our limits. It
// runs on every document a window reads at start, so it reads strings eight bytes at a time.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "bridge/json.hpp"
#include "bridge/json_string_bytes.hpp"
#include "platform/utf8.hpp"

namespace quillmark {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class SendableScan {
public:
    explicit SendableScan(std::string_view text)
        : m_text(text), m_at(text.data()), m_end(text.data() + text.size()) {}

    bool accepts() {
        for (;;) {
            skip_whitespace();
            const Step step = value();
            if (step == Step::Refused)
                return false;
            if (step == Step::Opened)
                continue;
            // After a whole value: close as many containers as the text closes, then go on with
            // the next member or element, or end.
            for (;;) {
                skip_whitespace();
                if (m_depth == 0)
                    return m_at == m_end;
                if (m_at == m_end)
                    return false;
                const char c = *m_at++;
                const bool in_object = m_in_object[m_depth - 1];
                if (c == ',') {
                    if (in_object && !member_name())
                        return false;
                    break;
                }
                if (c != (in_object ? '}' : ']'))
                    return false;
                --m_depth;
            }
        }
    }

private:
    enum class Step { Refused, Whole, Opened };

    // One whole value, or the opening of a container that holds something (with an object's
    // first member name): its first value comes next.
    Step value() {
        if (m_at == m_end)
            return Step::Refused;
        const auto whole = [](bool accepted) { return accepted ? Step::Whole : Step::Refused; };
        switch (*m_at) {
        case '{':
        case '[': {
            const bool object = *m_at++ == '{';
            if (m_depth == max_json_depth)
                return Step::Refused;
            skip_whitespace();
            if (m_at != m_end && *m_at == (object ? '}' : ']')) {
                ++m_at;
                return Step::Whole;
            }
            m_in_object[m_depth++] = object;
            if (object && !member_name())
                return Step::Refused;
            return Step::Opened;
        }
        case '"':
            ++m_at;
            return whole(string_rest());
        case 't':
            return whole(literal("true"));
        case 'f':
            return whole(literal("false"));
        case 'n':
            return whole(literal("null"));
        default:
            return whole(number());
        }
    }

    // `"name"` and its colon, whitespace around them skipped.
    bool member_name() {
        skip_whitespace();
        if (m_at == m_end || *m_at != '"')
            return false;
        ++m_at;
        if (!string_rest())
            return false;
        skip_whitespace();
        if (m_at == m_end || *m_at != ':')
            return false;
        ++m_at;
        return true;
    }

    void skip_whitespace() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    template <std::size_t N> bool literal(const char (&word)[N]) {
        if (static_cast<std::size_t>(m_end - m_at) < N - 1 || std::memcmp(m_at, word, N - 1) != 0)
            return false;
        m_at += N - 1;
        return true;
    }

    // The rest of a string after its opening quote.
    bool string_rest() {
        for (;;) {
            m_at = m_text.data() + next_care(m_text, offset());
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                if (!escape())
                    return false;
            } else if (c < 0x20) {
                return false;
            } else {
                const Utf8Sequence sequence = utf8_sequence_at(m_text, offset());
                if (!sequence.valid)
                    return false;
                m_at += sequence.length;
            }
        }
    }

    std::size_t offset() const { return static_cast<std::size_t>(m_at - m_text.data()); }

    bool escape() {
        if (m_end - m_at < 2)
            return false;
        switch (m_at[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            m_at += 2;
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        // A surrogate is accepted only as a high one escaped right before a low one.
        const auto unit = code_unit();
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
            return false;
        if (*unit < 0xD800 || *unit > 0xDBFF)
            return true;
        const auto low = code_unit();
        return low && *low >= 0xDC00 && *low <= 0xDFFF;
    }

    // `\uXXXX` at the current position.
    std::optional<unsigned> code_unit() {
        if (m_end - m_at < 6 || m_at[0] != '\\' || m_at[1] != 'u')
            return std::nullopt;
        unsigned unit = 0;
        const auto [past, error] = std::from_chars(m_at + 2, m_at + 6, unit, 16);
        if (error != std::errc() || past != m_at + 6)
            return std::nullopt;
        m_at += 6;
        return unit;
    }

    void skip_digits() {
        while (m_at != m_end && is_digit(*m_at))
            ++m_at;
    }

    // JSON's number grammar. The parser refuses a number too large for a double: anything that
    // is not a short integer is converted to see. A conversion that underflows is refused too,
    // though the parser takes it as zero; such text simply goes through the parser.
    bool number() {
        const char *start = m_at;
        if (*m_at == '-')
            ++m_at;
        if (m_at == m_end || !is_digit(*m_at))
            return false;
        if (*m_at++ != '0')
            skip_digits();
        bool integer = true;
        if (m_at != m_end && *m_at == '.') {
            integer = false;
            ++m_at;
            if (m_at == m_end || !is_digit(*m_at))
                return false;
            skip_digits();
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integer = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !is_digit(*m_at))
                return false;
            skip_digits();
        }
        // Eighteen characters hold at most eighteen digits: always a 64-bit integer.
        if (integer && m_at - start <= 18)
            return true;
        double converted = 0;
        const auto [past, error] = std::from_chars(start, m_at, converted);
        return error == std::errc() && past == m_at && std::isfinite(converted);
    }

    std::string_view m_text;
    const char *m_at;
    const char *m_end;
    std::size_t m_depth = 0;
    std::array<bool, max_json_depth> m_in_object{};
};

} // namespace

bool is_sendable_json_text(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.size() > max_json_bytes || text.starts_with(byte_order_mark))
        return false;
    return SendableScan(text).accepts();
}

} // namespace quillmark
