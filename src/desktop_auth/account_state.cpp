// The account's locks, credential-store entry and lookup turns.
#include "desktop_auth/account_state.hpp"

#include <mutex>

namespace quillmark {

// Keeps the lock's error kind but replaces its text with one meant for the user.
std::expected<PoisonableLock::Guard, Error> lock_account_state(AccountState &account) {
    auto guard = account.state.acquire();
    if (!guard)
        return reject(guard.error().code,
                      "Quillmark account state is unavailable. Please restart the app.");
    return std::move(*guard);
}

std::expected<PoisonableLock::Guard, Error> lock_signin_slot(AccountState &account) {
    auto guard = account.slot_lock.acquire();
    if (!guard)
        return reject(guard.error().code, std::string(sign_in_state_text));
    return std::move(*guard);
}

std::expected<SigninLocks, Error> lock_state_and_slot(AccountState &account) {
    auto state = lock_account_state(account);
    if (!state)
        return std::unexpected(state.error());
    // If this lock fails, returning lets go of the state lock already held, so the caller gets
    // both or neither.
    auto slot = lock_signin_slot(account);
    if (!slot)
        return std::unexpected(slot.error());
    return SigninLocks{std::move(*state), std::move(*slot)};
}

std::expected<std::shared_ptr<SessionStore>, Error> open_session_entry(AccountState &account) {
    std::shared_ptr<SessionStore> store;
    {
        // store_lock covers the pointer alone. The shared copy keeps the store alive if
        // use_session_store swaps it meanwhile, and open(), which may wait on the system, runs
        // after the lock is released.
        std::lock_guard lock(account.store_lock);
        if (!account.sessions)
            account.sessions = make_secret_service_store();
        store = account.sessions;
    }
    if (auto opened = store->open(); !opened)
        return std::unexpected(
            in_context("The system credential store is unavailable: ", opened.error()));
    return store;
}

std::expected<SavedSession, CommandError> read_saved_session(AccountState &account) {
    // Held to the end, so the token and the generation are read under one hold of the lock.
    QUILLMARK_TRY(state, lock_account_state(account));
    QUILLMARK_TRY(store, open_session_entry(account));
    std::optional<std::string> saved = store->read();
    if (!saved)
        return reject(ErrorCode::NotFound, std::string(session_missing_code));
    return SavedSession{std::move(*saved), account.session_generation};
}

std::expected<PoisonableLock::Guard, CommandError>
relock_unchanged_session(AccountState &account, const SavedSession &before) {
    auto state = lock_account_state(account);
    if (!state)
        return std::unexpected(state.error());
    QUILLMARK_TRY(store, open_session_entry(account));
    // Either difference counts. Generation 4 before and 5 now is a change even with equal token
    // text, and the token comparison notices an entry altered in the credential store itself. A
    // removed entry reads as nullopt, which differs from any token.
    if (account.session_generation != before.generation || store->read() != before.token)
        return reject(ErrorCode::Conflict, std::string(account_changed_code));
    // The guard goes to the caller, so what it does next happens under the same hold as the check.
    return std::move(*state);
}

void use_session_store(AccountState &account, std::shared_ptr<SessionStore> store) {
    std::lock_guard lock(account.store_lock);
    account.sessions = std::move(store);
}

// Works by numbered tickets: with ticket 7 taken while 5 is being served, this waits until two
// earlier turns have ended. The constructor blocks until then.
LookupTurn::LookupTurn(AccountState &account) : m_account(account) {
    std::unique_lock lock(account.lookup_lock);
    const std::uint64_t ticket = account.lookup_next++;
    account.lookup_turn.wait(lock, [&] { return account.lookup_serving == ticket; });
}

LookupTurn::~LookupTurn() {
    {
        std::lock_guard lock(m_account.lookup_lock);
        // Changed under the lock so that a waiter cannot miss it between testing its ticket and
        // going to sleep.
        ++m_account.lookup_serving;
    }
    // Wakes all waiters, because notify_one might pick one whose ticket is not next; it would
    // sleep again and the turn would stall.
    m_account.lookup_turn.notify_all();
}

} // namespace quillmark
