// Hand-written JSON comparisons: nlohmann's == respects member order and mixes 5 with 5.0.
#include "storage/json_compare.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace quillmark {
namespace {

enum class Numbers { SameRepresentation, ByValue };

bool values_equal(const Json &a, const Json &b, Numbers numbers);

bool is_integer(const Json &v) { return v.is_number_integer(); } // signed or unsigned

// nlohmann keeps non-negative integers as unsigned and negative ones as signed; a value of one
// form equals one of the other only when both lie in the shared range.
bool integers_equal(const Json &a, const Json &b) {
    if (a.is_number_unsigned() == b.is_number_unsigned())
        return a.is_number_unsigned() ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                                      : a.get<std::int64_t>() == b.get<std::int64_t>();
    const Json &signed_one = a.is_number_unsigned() ? b : a;
    const Json &unsigned_one = a.is_number_unsigned() ? a : b;
    const std::int64_t value = signed_one.get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) == unsigned_one.get<std::uint64_t>();
}

// A float clamped to the signed 128-bit range never reaches a 64-bit integer it does not equal,
// so the range checks below stand in for the clamp.
bool integer_equals_float(const Json &integer, double number) {
    if (!std::isfinite(number) || std::trunc(number) != number)
        return false;
    constexpr double two_to_63 = 9223372036854775808.0;
    if (integer.is_number_unsigned()) {
        return number >= 0 && number < 2 * two_to_63 &&
               static_cast<std::uint64_t>(number) == integer.get<std::uint64_t>();
    }
    return number >= -two_to_63 && number < two_to_63 &&
           static_cast<std::int64_t>(number) == integer.get<std::int64_t>();
}

bool numbers_equal(const Json &a, const Json &b, Numbers numbers) {
    if (is_integer(a) && is_integer(b))
        return integers_equal(a, b);
    if (a.is_number_float() && b.is_number_float())
        return a.get<double>() == b.get<double>();
    if (numbers == Numbers::SameRepresentation)
        return false;
    if (is_integer(a))
        return integer_equals_float(a, b.get<double>());
    return integer_equals_float(b, a.get<double>());
}

// Members named `skipped` (when not empty) are left out on both sides. Members are first tried
// at the same position, so documents that kept their order compare in linear time.
template <typename MemberEqual>
bool objects_equal(const Json &a, const Json &b, std::string_view skipped,
                   MemberEqual member_equal) {
    const auto &left = a.get_ref<const Json::object_t &>();
    const auto &right = b.get_ref<const Json::object_t &>();
    const auto counted = [&](const Json::object_t &members) {
        std::size_t count = members.size();
        if (!skipped.empty() && members.find(std::string(skipped)) != members.end())
            --count;
        return count;
    };
    if (counted(left) != counted(right))
        return false;
    std::size_t position = 0;
    for (const auto &[name, value] : left) {
        const std::size_t here = position++;
        if (!skipped.empty() && name == skipped)
            continue;
        const Json *other = nullptr;
        if (here < right.size() && (right.begin() + here)->first == name) {
            other = &(right.begin() + here)->second;
        } else {
            const auto found = right.find(name);
            if (found == right.end())
                return false;
            other = &found->second;
        }
        if (!member_equal(name, value, *other))
            return false;
    }
    return true;
}

bool arrays_equal(const Json &a, const Json &b, Numbers numbers) {
    const auto &left = a.get_ref<const Json::array_t &>();
    const auto &right = b.get_ref<const Json::array_t &>();
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!values_equal(left[i], right[i], numbers))
            return false;
    }
    return true;
}

bool values_equal(const Json &a, const Json &b, Numbers numbers) {
    if (a.is_number() && b.is_number())
        return numbers_equal(a, b, numbers);
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object:
        return objects_equal(a, b, {}, [numbers](std::string_view, const Json &x, const Json &y) {
            return values_equal(x, y, numbers);
        });
    case Json::value_t::array:
        return arrays_equal(a, b, numbers);
    default:
        return a == b; // null, booleans, texts
    }
}

} // namespace

bool json_exactly_equal(const Json &a, const Json &b) {
    return values_equal(a, b, Numbers::SameRepresentation);
}

bool json_values_equal(const Json &a, const Json &b) {
    return values_equal(a, b, Numbers::ByValue);
}

bool profile_values_equal(const Json &a, const Json &b) {
    if (!a.is_object() || !b.is_object())
        return json_values_equal(a, b);
    const auto integrity_equal = [](std::string_view name, const Json &x, const Json &y) {
        if (name == "integrity" && x.is_object() && y.is_object())
            return objects_equal(x, y, "lastCheckedAt",
                                 [](std::string_view, const Json &p, const Json &q) {
                                     return json_values_equal(p, q);
                                 });
        return json_values_equal(x, y);
    };
    return objects_equal(a, b, {}, [&](std::string_view name, const Json &x, const Json &y) {
        if (name == "backtest" && x.is_object() && y.is_object())
            return objects_equal(x, y, {}, integrity_equal);
        return json_values_equal(x, y);
    });
}

} // namespace quillmark
