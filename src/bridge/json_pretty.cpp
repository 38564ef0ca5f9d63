// The pretty serialiser documents are stored with: byte for byte nlohmann's dump(2), written
// straight into one string so that saving a large profile costs little more than its disk write.
#include "bridge/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/utf8.hpp"

namespace quillmark {
namespace {

constexpr std::size_t indent_step = 2;

// Bytes that cannot be copied into a JSON string as they are: controls, quote, backslash, and
// anything non-ASCII (copied only after its UTF-8 form has been checked).
constexpr bool needs_care(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

class PrettyWriter {
public:
    explicit PrettyWriter(std::string &out) : m_out(out) {}

    // False when a string holds invalid UTF-8; the caller then asks nlohmann for its exact text.
    [[nodiscard]] bool write(const Json &value, std::size_t indent) {
        switch (value.type()) {
        case Json::value_t::object:
            return write_object(value, indent);
        case Json::value_t::array:
            return write_array(value, indent);
        case Json::value_t::string:
            return write_string(value.get_ref<const std::string &>());
        case Json::value_t::boolean:
            m_out.append(value.get<bool>() ? "true" : "false");
            return true;
        case Json::value_t::number_integer:
            write_number(value.get<std::int64_t>());
            return true;
        case Json::value_t::number_unsigned:
            write_number(value.get<std::uint64_t>());
            return true;
        case Json::value_t::number_float:
            write_float(value.get<double>());
            return true;
        case Json::value_t::null:
            m_out.append("null");
            return true;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false; // never produced by parsing; nlohmann reports or formats them
        }
        return false;
    }

private:
    void write_indent(std::size_t indent) { m_out.append(indent, ' '); }

    bool write_object(const Json &value, std::size_t indent) {
        if (value.empty()) {
            m_out.append("{}");
            return true;
        }
        m_out.append("{\n");
        bool first = true;
        for (const auto &[name, member] : value.get_ref<const Json::object_t &>()) {
            if (!first)
                m_out.append(",\n");
            first = false;
            write_indent(indent + indent_step);
            if (!write_string(name))
                return false;
            m_out.append(": ");
            if (!write(member, indent + indent_step))
                return false;
        }
        m_out.push_back('\n');
        write_indent(indent);
        m_out.push_back('}');
        return true;
    }

    bool write_array(const Json &value, std::size_t indent) {
        if (value.empty()) {
            m_out.append("[]");
            return true;
        }
        m_out.append("[\n");
        bool first = true;
        for (const Json &element : value.get_ref<const Json::array_t &>()) {
            if (!first)
                m_out.append(",\n");
            first = false;
            write_indent(indent + indent_step);
            if (!write(element, indent + indent_step))
                return false;
        }
        m_out.push_back('\n');
        write_indent(indent);
        m_out.push_back(']');
        return true;
    }

    bool write_string(std::string_view text) {
        m_out.push_back('"');
        std::size_t run_start = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (!needs_care(c)) {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                const Utf8Sequence sequence = utf8_sequence_at(text, i);
                if (!sequence.valid)
                    return false;
                i += sequence.length;
                continue;
            }
            m_out.append(text.substr(run_start, i - run_start));
            write_escape(c);
            run_start = ++i;
        }
        m_out.append(text.substr(run_start));
        m_out.push_back('"');
        return true;
    }

    void write_escape(unsigned char c) {
        switch (c) {
        case '\b':
            m_out.append("\\b");
            return;
        case '\t':
            m_out.append("\\t");
            return;
        case '\n':
            m_out.append("\\n");
            return;
        case '\f':
            m_out.append("\\f");
            return;
        case '\r':
            m_out.append("\\r");
            return;
        case '"':
            m_out.append("\\\"");
            return;
        case '\\':
            m_out.append("\\\\");
            return;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0x0f]};
            m_out.append(escaped, sizeof escaped);
            return;
        }
        }
    }

    template <typename Integer> void write_number(Integer number) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        m_out.append(buffer, end);
    }

    void write_float(double number) {
        if (!std::isfinite(number)) {
            m_out.append("null");
            return;
        }
        // nlohmann's own formatter, so that floats read exactly as its dump writes them.
        char buffer[64];
        char *end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
        m_out.append(buffer, end);
    }

    std::string &m_out;
};

} // namespace

std::expected<void, std::string> dump_pretty_into(const Json &value, std::string &out) {
    out.clear();
    if (PrettyWriter(out).write(value, 0))
        return {};
    try {
        out = value.dump(2);
        return {};
    } catch (const nlohmann::json::exception &error) {
        return std::unexpected(json_error_text(error));
    }
}

std::expected<std::string, std::string> dump_pretty(const Json &value) {
    std::string out;
    if (auto written = dump_pretty_into(value, out); !written)
        return std::unexpected(written.error());
    return out;
}

} // namespace quillmark
