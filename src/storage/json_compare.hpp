// The comparisons that decide whether a stored document still is what a writer expects.
#pragma once

#include "bridge/json.hpp"

namespace quillmark {

// Same structure, same member names and values, member order ignored; numbers equal only in the
// same representation (an integer never equals a float: 5 and 5.0 differ). Signed and unsigned
// integers are both integers and compare by value.
[[nodiscard]] bool json_exactly_equal(const Json &a, const Json &b);

// Like json_exactly_equal, but an integer equals a float when the float is finite, has no
// fractional part and its value (clamped to the signed 128-bit range) is the integer's.
[[nodiscard]] bool json_values_equal(const Json &a, const Json &b);

// json_values_equal of the two values after strip_integrity_timestamp of each: when a value's
// `backtest` member holds an object `integrity`, that object's `lastCheckedAt` is not compared
// (a backtest's validation time is rewritten on every load and never makes two profiles
// differ). Compared in place, without copying either document.
[[nodiscard]] bool profile_values_equal(const Json &a, const Json &b);

} // namespace quillmark
