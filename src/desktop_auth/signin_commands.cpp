// The three device sign-in commands over the pending sign-in slot and the generation counters.
#include "desktop_auth/signin_commands.hpp"

#include <chrono>
#include <cstdlib>

#include "bridge/settings.hpp"
#include "desktop_auth/account_http.hpp"
#include "desktop_auth/account_replies.hpp"
#include "desktop_auth/account_state.hpp"
#include "platform/utf8.hpp"

namespace quillmark {
namespace {

using Attempt = AccountState::Attempt;

// Joins the path straight onto the account URL, so `path` must start with its own slash. Only the
// whole exchange has a limit, with none set for connecting alone: start and poll pass 20 seconds,
// cancel 5.
AccountHttpRequest device_request(const Settings &settings, std::string_view path, Json body,
                                  std::chrono::milliseconds limit) {
    return AccountHttpRequest{
        .method = "POST",
        .url = settings.account_url + std::string(path),
        .headers = {},
        .json_body = body.dump(),
        .connect_limit = std::nullopt,
        .whole_limit = limit,
        .stop = {},
    };
}

std::unexpected<CommandError> superseded() {
    return reject(ErrorCode::Conflict, std::string(authorization_superseded_code));
}

// Call with the slot locked. An empty slot and an attempt still waiting for its code both answer
// false, so an empty `device_code` cannot match an attempt that has none.
bool holds_code(const std::optional<Attempt> &slot, const std::string &device_code) {
    return slot && slot->device_code && *slot->device_code == device_code;
}

// The outcome of one poll request, before the slot is looked at again.
std::expected<Json, Error> poll_service(const Settings &settings, const std::string &device_code) {
    // Runs with no lock held, as it may take the full 20 seconds; a cancel or a logout can go
    // through meanwhile, which is why the caller checks the slot again afterwards.
    auto outcome = send_account_http(device_request(settings, "/api/device/authorize/poll",
                                                    Json{{"deviceCode", device_code}},
                                                    std::chrono::seconds(20)));
    if (!outcome)
        return std::unexpected(outcome.error());
    if (const auto *none = std::get_if<AccountHttpNoReply>(&*outcome))
        return reject(ErrorCode::Unreachable, "Could not check Quillmark sign-in: " + none->error);
    const auto &reply = std::get<AccountHttpReply>(*outcome);
    return read_poll_reply({reply.status, reply.body});
}

// Builds a new object from the status alone, so the access token in an authorized outcome does not
// go back to the page. An outcome that is no object, or whose status is missing or not a string,
// counts as "failed".
Json status_of(const Json &outcome) {
    if (outcome.is_object()) {
        auto status = outcome.find("status");
        if (status != outcome.end() && status->is_string())
            return Json{{"status", *status}};
    }
    return Json{{"status", "failed"}};
}

// The character right after the origin must end the host part. With an origin of 20 characters,
// the address needs at least 21 and a '/' or '?' at index 20; a longer host name that merely
// begins with the origin has another character there and is refused, as is the bare origin.
bool is_service_page(const std::string &origin, const std::string &address) {
    return address.size() > origin.size() && address.starts_with(origin) &&
           (address[origin.size()] == '/' || address[origin.size()] == '?');
}

// True only for an object, since `status_of` turns anything else into "failed"; the poll relies on
// this when it looks up the token by key.
bool is_authorized(const Json &outcome) { return status_of(outcome)["status"] == "authorized"; }

} // namespace

std::string device_label() {
    // A name that is not UTF-8 could not travel in the JSON body; the next one is used instead.
    for (const char *variable : {"COMPUTERNAME", "HOSTNAME"}) {
        const char *name = std::getenv(variable);
        if (name && is_valid_utf8(name))
            return std::string("Quillmark on ") + name;
    }
    return "Quillmark on computer";
}

CommandResult start_desktop_authorization(const Args &args, CallContext &ctx) {
    const std::string &attempt_id = args.text("attemptId");
    // The length is counted in bytes: 100 pass, 101 are refused.
    if (attempt_id.empty() || attempt_id.size() > 100)
        return reject(ErrorCode::InvalidArgs, "Invalid sign-in attempt.");
    AccountState &account = ctx.app.account;
    std::uint64_t ticket = 0;
    {
        auto locks = lock_state_and_slot(account);
        if (!locks)
            return std::unexpected(locks.error());
        // An approval gives a session that only the credential store may keep: without the store
        // the service is not asked, so the trader never approves a sign-in that cannot last.
        if (auto store = open_session_entry(account); !store)
            return std::unexpected(store.error());
        // Replaces whatever attempt was pending. If the counter stood at 4, this start holds
        // ticket 5; a second start makes it 6, and the first one's late answer then fails the
        // comparison below. Until the service answers, the attempt has no device code, so no poll
        // can match it.
        account.slot = Attempt{attempt_id, std::nullopt, false};
        ticket = ++account.signin_generation;
    }
    auto outcome = send_account_http(device_request(ctx.app.settings, "/api/device/authorize/start",
                                                    Json{{"deviceLabel", device_label()}},
                                                    std::chrono::seconds(20)));
    if (!outcome)
        return std::unexpected(outcome.error());
    if (const auto *none = std::get_if<AccountHttpNoReply>(&*outcome))
        return reject(ErrorCode::Unreachable, "Could not start Quillmark sign-in: " + none->error);
    const auto &reply = std::get<AccountHttpReply>(*outcome);
    auto value = map_account_error({reply.status, reply.body});
    if (!value)
        return std::unexpected(value.error());
    auto start = read_device_authorization_start(*value);
    if (!start)
        return std::unexpected(
            in_context("Could not read Quillmark sign-in request: ", start.error()));
    // The page opens this address in the browser: only a page of the service itself.
    if (!is_service_page(ctx.app.settings.account_url, start->verification_uri)) {
        return reject(ErrorCode::Refused, "Could not read Quillmark sign-in request: the approval "
                                          "page is not on the account service");
    }

    // The locks were released for the request, so the attempt may have been cancelled, replaced or
    // ended by a logout since. Its code is stored only if both the ticket and the attempt id still
    // match.
    QUILLMARK_TRY(locks, lock_state_and_slot(account));
    if (account.signin_generation != ticket || !account.slot ||
        account.slot->attempt_id != attempt_id) {
        return superseded();
    }
    account.slot->device_code = start->device_code;
    account.slot->poll_in_flight = false;
    return device_authorization_start_json(*start);
}

CommandResult poll_desktop_authorization(const Args &args, CallContext &ctx) {
    const std::string &device_code = args.text("deviceCode");
    AccountState &account = ctx.app.account;
    std::uint64_t attempt_generation = 0;
    std::uint64_t session_generation = 0;
    {
        // Marks the poll and notes both counters under one lock, so that a change made while the
        // request is out shows up as a difference later.
        QUILLMARK_TRY(locks, lock_state_and_slot(account));
        if (!holds_code(account.slot, device_code))
            return superseded();
        // One request per attempt at a time: a second poll that arrives meanwhile is told
        // "pending" without asking the service.
        if (account.slot->poll_in_flight)
            return Json{{"status", "pending"}};
        account.slot->poll_in_flight = true;
        attempt_generation = account.signin_generation;
        session_generation = account.session_generation;
    }
    auto outcome = poll_service(ctx.app.settings, device_code);

    // Held until the function returns, so that checking the counters and saving the token are one
    // step to a logout, which takes the same lock. A logout either came first and moved the
    // counters, or comes later and finds the token to remove.
    QUILLMARK_TRY(state, lock_account_state(account));
    {
        auto slot = lock_signin_slot(account);
        if (!slot)
            return std::unexpected(slot.error());
        // The poll is over whatever it found, so the attempt's next poll goes out again even
        // when this one was overtaken (a rejected session moves the generations but keeps the
        // attempt).
        if (holds_code(account.slot, device_code))
            account.slot->poll_in_flight = false;
        // Checked before the outcome is looked at, so an overtaken poll reports the conflict even
        // if its request failed, and never saves a token it was given.
        if (account.signin_generation != attempt_generation ||
            account.session_generation != session_generation ||
            !holds_code(account.slot, device_code)) {
            return superseded();
        }
    }
    if (!outcome)
        return std::unexpected(outcome.error());
    if (is_authorized(*outcome)) {
        auto token = outcome->find("accessToken");
        if (token == outcome->end() || !token->is_string())
            return reject(ErrorCode::Damaged, "Quillmark did not return a desktop session.");
        // A failure to open or write the store returns before the counters move and the slot is
        // emptied, so the attempt stays and can be polled again.
        auto store = open_session_entry(account);
        if (!store)
            return std::unexpected(store.error());
        if (auto saved = (*store)->write(token->get<std::string>()); !saved) {
            return std::unexpected(
                in_context("Could not save the Quillmark session in the system credential store: ",
                           saved.error()));
        }
        // The saved session is now another one. Moving the counters makes work begun before it
        // notice: a status lookup in progress, for one, finds its ticket outdated and is tried
        // again.
        ++account.session_generation;
        ++account.status_generation;
        ++account.signin_generation;
        // Taken again after the check above released it, and always after the account state, the
        // order that logout uses too.
        QUILLMARK_TRY(slot, lock_signin_slot(account));
        account.slot.reset();
    }
    return status_of(*outcome);
}

CommandResult cancel_desktop_authorization(const Args &args, CallContext &ctx) {
    const std::string &attempt_id = args.text("attemptId");
    AccountState &account = ctx.app.account;
    std::optional<std::string> device_code;
    {
        QUILLMARK_TRY(locks, lock_state_and_slot(account));
        // A cancel that names another attempt changes nothing and still succeeds, so a late cancel
        // cannot end a newer sign-in.
        if (account.slot && account.slot->attempt_id == attempt_id) {
            // Copied before the reset destroys it. It is empty when the start request is still
            // out; that start then finds the slot gone and reports itself superseded.
            device_code = account.slot->device_code;
            account.slot.reset();
            ++account.signin_generation;
        }
    }
    // The request is built here and moved into the task as its own copy, because the task may run
    // after this call and its `ctx` have ended.
    if (device_code) {
        // Best effort: the service forgets the code sooner; its answer does not matter.
        ctx.app.helpers.submit(
            [request = device_request(ctx.app.settings, "/api/device/authorize/cancel",
                                      Json{{"deviceCode", *device_code}}, std::chrono::seconds(5))](
                std::stop_token) { (void)send_account_http(request); });
    }
    return Json(nullptr);
}

} // namespace quillmark
