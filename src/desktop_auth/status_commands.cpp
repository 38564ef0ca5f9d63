// The account-status lookup with its supersession rules, and the logout that signs out locally
// first and tells the service afterwards.
#include "desktop_auth/status_commands.hpp"

#include <iostream>

#include "bridge/settings.hpp"
#include "desktop_auth/account_requests.hpp"
#include "desktop_auth/account_state.hpp"
#include "shell/shell.hpp"

namespace quillmark {
namespace {

constexpr int status_attempts = 3;

// The page knows these answers by their text; their kinds say what happened: a session the
// service no longer takes is refused, a lookup overtaken by a newer one a conflict.
std::unexpected<CommandError> code(ErrorCode kind, std::string_view text) {
    return reject(kind, std::string(text));
}

// One lookup attempt: nothing when it was overtaken by a newer lookup and may be tried again.
std::optional<CommandResult> status_attempt(CallContext &ctx) {
    AccountState &account = ctx.app.account;
    QUILLMARK_TRY(session, read_saved_session(account));
    // Lookups take their turns one at a time (LookupTurn), so the ticket is this lookup's.
    const std::uint64_t ticket = ++account.status_generation;
    auto lookup = send_account_request(ctx.app.settings, "GET", "/api/desktop/me", session.token);
    if (!lookup)
        std::cerr << "Quillmark desktop account lookup failed: " << lookup.error().message << '\n';

    QUILLMARK_TRY(state, relock_unchanged_session(account, session));
    if (!lookup && lookup.error() == "unauthenticated") {
        ++account.session_generation;
        ++account.status_generation;
        ctx.app.shell.emit(session_rejected_event, Json(nullptr));
        return code(ErrorCode::Refused, session_rejected_code);
    }
    if (account.status_generation != ticket)
        return std::nullopt;
    if (!lookup) {
        // Only "unauthenticated" ends the saved session: any other refusal by the service leaves
        // it saved here, so the page must not take it as a rejected session either.
        Error failure = std::move(lookup.error());
        if (failure.code == ErrorCode::Refused)
            failure.code = ErrorCode::Failed;
        return std::unexpected(std::move(failure));
    }
    return Json{{"user", std::move(*lookup)}, {"connection", "online"}};
}

} // namespace

CommandResult desktop_account_status(const Args &, CallContext &ctx) {
    LookupTurn turn(ctx.app.account);
    for (int attempt = 0; attempt < status_attempts; ++attempt) {
        if (auto answer = status_attempt(ctx))
            return std::move(*answer);
    }
    return code(ErrorCode::Conflict, status_superseded_code);
}

CommandResult logout_desktop_account(const Args &, CallContext &ctx) {
    AccountState &account = ctx.app.account;
    std::string token;
    {
        QUILLMARK_TRY(state, lock_account_state(account));
        QUILLMARK_TRY(store, open_session_entry(account));
        ++account.session_generation;
        ++account.status_generation;
        ++account.signin_generation;
        {
            QUILLMARK_TRY(slot, lock_signin_slot(account));
            account.slot.reset();
        }
        std::optional<std::string> saved = store->read();
        if (!saved)
            return Json(nullptr);
        if (auto removed = store->remove(); !removed)
            return std::unexpected(
                in_context("Could not remove the saved Quillmark session: ", removed.error()));
        token = std::move(*saved);
    }
    auto remote = send_account_request(ctx.app.settings, "POST", "/api/desktop/logout", token);
    if (!remote) {
        std::cerr << "Quillmark remote logout could not be confirmed after local sign-out: "
                  << remote.error().message << '\n';
    }
    return Json(nullptr);
}

CommandResult account_service_origin(const Args &, CallContext &ctx) {
    return Json(ctx.app.settings.account_url);
}

} // namespace quillmark
