// The one error value of the host: a user-facing text, exactly as written, and its kind, from the
// lowest layer up, so that every layer above passes the kind on instead of guessing it again.
#pragma once

#include <concepts>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmark {

// What kind of failure an error is, so that pages tell kinds apart without reading texts.
enum class ErrorCode {
    Failed,      // anything without a kind of its own
    Conflict,    // a compare-and-save found that another window saved first
    Busy,        // another operation holds what this one needs
    Cancelled,   // stopped on request
    NotFound,    // no such command, window, display or saved session
    InvalidArgs, // the request or its arguments do not fit
    Io,          // the disk or the system refused
    Refused,     // not allowed for this caller or this input
    Stale,       // a write named a stored version that is no longer there; nothing was written
    Unreachable, // an outside service could not be reached or gave no answer
    Damaged,     // what came from outside (a file, a download, a service's answer) does not read
};

// The stable name a page sees: "failed", "conflict", "busy", "cancelled", "not-found",
// "invalid-args", "io", "refused", "stale", "unreachable", "damaged".
[[nodiscard]] std::string_view error_code_name(ErrorCode code);

// An error: its text and its kind. A bare text converts implicitly (kind Failed), so helpers
// that answer texts without a kind of their own stay as they are.
struct Error {
    ErrorCode code = ErrorCode::Failed;
    std::string message;

    Error(std::string text) : message(std::move(text)) {}
    Error(const char *text) : message(text) {}
    Error(ErrorCode kind, std::string text) : code(kind), message(std::move(text)) {}

    friend bool operator==(const Error &, const Error &) = default;
    // Compares the text only: the kind is checked on its own where it matters.
    template <typename Text>
    requires std::convertible_to<const Text &, std::string_view>
    friend bool operator==(const Error &error, const Text &text) {
        return error.message == std::string_view(text);
    }
};

// Writes the text and the kind's name (diagnostics and test output).
std::ostream &operator<<(std::ostream &out, const Error &error);

// A system call's failure as an error: the system's text, with no prefix, of kind Io. The one
// place an errno becomes a kind.
[[nodiscard]] Error system_error(const std::error_code &error);

// The same for an errno value.
[[nodiscard]] Error errno_error(int error);

// `error` told in the words of the layer that meets it: `context` before its text, its kind kept.
[[nodiscard]] inline Error in_context(std::string_view context, Error error) {
    error.message.insert(0, context);
    return error;
}

// An error of kind `code`, as the failure of any std::expected.
[[nodiscard]] inline std::unexpected<Error> reject(ErrorCode code, std::string text) {
    return std::unexpected(Error(code, std::move(text)));
}

} // namespace quillmark

// Passes a failure up unchanged: `QUILLMARK_TRY(name, expr)` evaluates `expr` (a std::expected)
// once, returns its error from the enclosing function when it failed, and otherwise declares
// `name` as a reference to its value (which may be held only for its lifetime, as a lock is).
// For an expected<void, ...> write `QUILLMARK_TRY_VOID(expr)`.
#define QUILLMARK_TRY_CONCAT_(a, b) a##b
#define QUILLMARK_TRY_NAME_(line) QUILLMARK_TRY_CONCAT_(quillmark_try_result_, line)
#define QUILLMARK_TRY(name, expr)                                                                  \
    auto &&QUILLMARK_TRY_NAME_(__LINE__) = (expr);                                                 \
    if (!QUILLMARK_TRY_NAME_(__LINE__))                                                            \
        return std::unexpected(std::move(QUILLMARK_TRY_NAME_(__LINE__)).error());                  \
    [[maybe_unused]] auto &&name = *std::move(QUILLMARK_TRY_NAME_(__LINE__))
#define QUILLMARK_TRY_VOID(expr)                                                                   \
    if (auto &&QUILLMARK_TRY_NAME_(__LINE__) = (expr); !QUILLMARK_TRY_NAME_(__LINE__))             \
    return std::unexpected(std::move(QUILLMARK_TRY_NAME_(__LINE__)).error())
