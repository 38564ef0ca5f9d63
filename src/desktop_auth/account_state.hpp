// The rules over the account's shared state (bridge/app_state.hpp): its two locks, the saved
// session's entry and the order in which status lookups take turns.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/app_state.hpp"
#include "bridge/command.hpp"
#include "bridge/poisonable_lock.hpp"
#include "desktop_auth/session_store.hpp"

namespace quillmark {

inline constexpr std::string_view missing_session_text = "No Quillmark desktop session is saved.";
inline constexpr std::string_view sign_in_state_text = "Sign-in state unavailable.";
inline constexpr std::string_view session_missing_code = "quillmark_session_missing";
inline constexpr std::string_view session_rejected_code = "quillmark_session_rejected";
inline constexpr std::string_view account_changed_code = "quillmark_account_changed";
inline constexpr std::string_view status_superseded_code = "quillmark_status_superseded";
inline constexpr std::string_view authorization_superseded_code =
    "quillmark_authorization_superseded";

// The account-state lock; a broken one answers that the state is unavailable until a restart.
[[nodiscard]] std::expected<PoisonableLock::Guard, Error> lock_account_state(AccountState &account);

// The pending sign-in slot's lock (taken after the account-state lock).
[[nodiscard]] std::expected<PoisonableLock::Guard, Error> lock_signin_slot(AccountState &account);

// Both locks in their order, held together; the slot's is let go first.
struct SigninLocks {
    PoisonableLock::Guard state;
    PoisonableLock::Guard slot;
};
[[nodiscard]] std::expected<SigninLocks, Error> lock_state_and_slot(AccountState &account);

// The credential store, reached: "The system credential store is unavailable: " + its text, of
// the store's kind (Io: the system refused).
[[nodiscard]] std::expected<std::shared_ptr<SessionStore>, Error>
open_session_entry(AccountState &account);

// The saved session as a request found it before it went out: its token and generation.
struct SavedSession {
    std::string token;
    std::uint64_t generation = 0;
};

// The saved session, read under the account-state lock; quillmark_session_missing (kind
// NotFound) when none is saved.
[[nodiscard]] std::expected<SavedSession, CommandError> read_saved_session(AccountState &account);

// The account-state lock taken again once a request answered, held while the saved session is
// still `before`; quillmark_account_changed when it was replaced or removed meanwhile.
[[nodiscard]] std::expected<PoisonableLock::Guard, CommandError>
relock_unchanged_session(AccountState &account, const SavedSession &before);

// Puts `store` in place of the system credential store (tests, and a store chosen at start-up).
void use_session_store(AccountState &account, std::shared_ptr<SessionStore> store);

// Holds the turn of one status lookup; lookups get their turns in order of arrival.
class LookupTurn {
public:
    explicit LookupTurn(AccountState &account);
    ~LookupTurn();
    LookupTurn(const LookupTurn &) = delete;
    LookupTurn &operator=(const LookupTurn &) = delete;

private:
    AccountState &m_account;
};

} // namespace quillmark
