// Error kinds, their names and the kinds of system failures.
#include "platform/error.hpp"

#include <ostream>

namespace quillmark {

std::string_view error_code_name(ErrorCode code) {
    switch (code) {
    case ErrorCode::Failed:
        return "failed";
    case ErrorCode::Conflict:
        return "conflict";
    case ErrorCode::Busy:
        return "busy";
    case ErrorCode::Cancelled:
        return "cancelled";
    case ErrorCode::NotFound:
        return "not-found";
    case ErrorCode::InvalidArgs:
        return "invalid-args";
    case ErrorCode::Io:
        return "io";
    case ErrorCode::Refused:
        return "refused";
    case ErrorCode::Stale:
        return "stale";
    case ErrorCode::Unreachable:
        return "unreachable";
    case ErrorCode::Damaged:
        return "damaged";
    }
    return "failed";
}

std::ostream &operator<<(std::ostream &out, const Error &error) {
    return out << error.message << " [" << error_code_name(error.code) << "]";
}

Error system_error(const std::error_code &error) {
    // Every system refusal is of kind Io, the data folder's own ("Refused: a link in the data
    // folder leads outside it.", "Refused: this is not a regular file.") too: the page answers
    // them all as the disk refusing.
    return Error(ErrorCode::Io, error.message());
}

Error errno_error(int error) { return system_error({error, std::system_category()}); }

} // namespace quillmark
