// The saved desktop session: one entry of the system credential store holding the access token.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace quillmark {

// The entry's names in the credential store.
inline constexpr const char *session_service_name = "Quillmark Trading Journal";
inline constexpr const char *session_entry_name = "quillmark-desktop-session-production";

// One credential-store entry. The token is handed only to the account requests; nothing here
// writes it to a file or to standard error.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    // Reaches the store; the error is the store's own text, of kind unreachable.
    [[nodiscard]] virtual std::expected<void, Error> open() = 0;
    // The saved token; nothing when there is none or it cannot be read for any reason.
    [[nodiscard]] virtual std::optional<std::string> read() = 0;
    [[nodiscard]] virtual std::expected<void, Error> write(const std::string &token) = 0;
    // Removing an entry that is not there succeeds.
    [[nodiscard]] virtual std::expected<void, Error> remove() = 0;
};

// The Secret Service (libsecret) on the session bus. There is no fallback: when the service
// cannot be reached, `open` says why and the app works without an account.
[[nodiscard]] std::shared_ptr<SessionStore> make_secret_service_store();

} // namespace quillmark
