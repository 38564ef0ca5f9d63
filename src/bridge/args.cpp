// Reading command arguments by kind, and the typed accessors bodies use.
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>

#include "bridge/bytes_request.hpp"
#include "platform/sha256.hpp"

namespace quillmark {
namespace {

// Moves a command's JSON arguments into `Args` and gives command bodies typed access to them.
// read_argument handles one declared argument at a time: it finds the member, has mismatch compare
// it with the declared kind, and stores it as a value or as records. The accessors rely on that
// check and do not repeat it. Reading a name that was never stored throws, as a mistake in the
// command and not in its input.
std::string describe(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "bytes";
    default:
        return "value";
    }
}

// An integer where text is wanted reads: invalid type: integer `5`, expected a string.
std::string invalid_type(const Json &value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// The reason text for a present member that does not fit its kind, or nothing when it fits.
std::optional<std::string> mismatch(const Json &value, ArgKind kind) {
    switch (kind) {
    case ArgKind::Text:
        if (!value.is_string())
            return invalid_type(value, "a string");
        return std::nullopt;
    case ArgKind::OptionalText:
        if (!value.is_string() && !value.is_null())
            return invalid_type(value, "a string or null");
        return std::nullopt;
    case ArgKind::Integer:
        // The JSON library keeps parsed non-negative integers as unsigned, and is_number_integer
        // is true for both sorts, so this branch takes the signed ones and the next checks the
        // range of the rest.
        if (value.is_number_integer() && !value.is_number_unsigned())
            return std::nullopt;
        if (value.is_number_unsigned()) {
            // 9223372036854775807 passes and one more is refused, as an invalid value rather than
            // an invalid type. Without this limit Args::integer could return a negative number.
            if (value.get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return "invalid value: " + describe(value) + ", expected i64";
        }
        // Floating point numbers end here too, even whole ones such as 5.0.
        return invalid_type(value, "i64");
    case ArgKind::OptionalBool:
        if (!value.is_boolean() && !value.is_null())
            return invalid_type(value, "a boolean");
        return std::nullopt;
    case ArgKind::Records:
        if (!value.is_array())
            return invalid_type(value, "a sequence");
        return std::nullopt;
    case ArgKind::Bytes:
        if (!value.is_binary())
            return invalid_type(value, "the bytes of a bytes request");
        return std::nullopt;
    // Any JSON fits, null included. The two kinds differ only when the member is absent, which
    // read_argument decides.
    case ArgKind::Value:
    case ArgKind::OptionalValue:
        return std::nullopt;
    }
    return std::nullopt;
}

bool is_optional(ArgKind kind) {
    return kind == ArgKind::OptionalText || kind == ArgKind::OptionalValue ||
           kind == ArgKind::OptionalBool;
}

} // namespace

std::expected<void, CommandError> read_argument(Json &args, const CommandSpec &command,
                                                const ArgSpec &spec, Args &out) {
    // This lambda hides the namespace's function of the same name, hence the qualified call inside
    // it.
    auto reject = [&](const std::string &reason) {
        return quillmark::reject(ErrorCode::InvalidArgs,
                                 "invalid args `" + std::string(spec.name) + "` for command `" +
                                     std::string(command.name) + "`: " + reason);
    };
    const auto member = args.is_object() ? args.find(spec.name) : args.end();
    // Arguments that are not an object count as having no members, so a command whose arguments
    // are all optional still accepts them.
    if (!args.is_object() || member == args.end()) {
        if (!is_optional(spec.kind)) {
            return reject("command " + std::string(command.name) + " missing required key " +
                          std::string(spec.name));
        }
        // The null is stored so that the accessors find the name and answer "nothing" instead of
        // throwing as for an undeclared one.
        out.set(spec.name, nullptr);
        return {};
    }
    if (auto reason = mismatch(*member, spec.kind))
        return reject(*reason);
    if (spec.kind == ArgKind::Records) {
        assert(spec.read_records && "a records argument needs its record reader");
        auto records = spec.read_records(*member);
        if (!records)
            return reject(records.error().message);
        // Records are kept apart from the plain values, so value() does not find them under this
        // name.
        out.set_records(spec.name, std::move(*records));
        return {};
    }
    if (spec.kind == ArgKind::Bytes) {
        // Set only by the shell that attached the bytes (attach_request_bytes).
        const auto digest = args.find(request_bytes_digest_arg);
        // The digest is copied, as it is not this argument's own member. One that is not text is
        // passed over, and request_bytes_sha256_hex then computes it from the bytes.
        if (digest != args.end() && digest->is_string())
            out.set(request_bytes_digest_arg, *digest);
    }
    // The move leaves null in `args`, so the same argument cannot be read from it a second time.
    out.set(spec.name, std::move(*member)); // large values (documents) are never copied
    return {};
}

void Args::set(std::string_view name, Json value) {
    m_values.insert_or_assign(std::string(name), std::move(value));
}

void Args::set_records(std::string_view name, std::any records) {
    m_records.insert_or_assign(std::string(name), std::move(records));
}

// The reference points into this object and holds until the name is set again or the object goes
// away.
const std::string &Args::text(std::string_view name) const {
    return value(name).get_ref<const std::string &>();
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
    const Json &v = value(name);
    if (v.is_null())
        return std::nullopt;
    return v.get<std::string>();
}

std::int64_t Args::integer(std::string_view name) const { return value(name).get<std::int64_t>(); }

const Json &Args::value(std::string_view name) const {
    auto found = m_values.find(name);
    // undeclared() throws, so the end iterator is never dereferenced below.
    if (found == m_values.end())
        undeclared(name, "a value");
    return found->second;
}

const std::any &Args::declared_records(std::string_view name) const {
    auto found = m_records.find(name);
    if (found == m_records.end())
        undeclared(name, "records");
    return found->second;
}

void Args::undeclared(std::string_view name, std::string_view what) {
    throw std::logic_error("argument `" + std::string(name) + "` read as " + std::string(what) +
                           ", which the command does not declare");
}

std::string_view Args::bytes(std::string_view name) const {
    // Leading bytes the request's bytes were received behind are skipped (attach_request_bytes).
    const auto &held = value(name).get_binary();
    // The binary value's subtype carries the number of bytes to skip: with subtype 4 and 10 bytes
    // held, the view covers the last 6. It must not exceed the size, or substr throws. The view
    // borrows from this object.
    const std::size_t lead = held.has_subtype() ? static_cast<std::size_t>(held.subtype()) : 0;
    return std::string_view(reinterpret_cast<const char *>(held.data()), held.size()).substr(lead);
}

std::string Args::request_bytes_sha256_hex() const {
    // It names files: anything but 64 lower-case hexadecimal digits is not taken.
    const auto is_digest = [](const Json &value) {
        return value.is_string() && value.get_ref<const std::string &>().size() == 64 &&
               std::ranges::all_of(value.get_ref<const std::string &>(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    // A well-formed digest that came with the request saves hashing the bytes again; a missing or
    // malformed one, upper-case digits included, falls through to the computation.
    if (auto found = m_values.find(request_bytes_digest_arg);
        found != m_values.end() && is_digest(found->second))
        return found->second.get<std::string>();
    return sha256_hex(bytes(request_bytes_arg));
}

std::optional<bool> Args::optional_bool(std::string_view name) const {
    const Json &v = value(name);
    // Null, which also stands for an absent argument, stays distinct from an explicit false.
    if (v.is_null())
        return std::nullopt;
    return v.get<bool>();
}

} // namespace quillmark
