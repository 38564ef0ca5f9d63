// Who the saved session belongs to, and signing this computer out.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

inline constexpr const char *session_rejected_event = "quillmark-session-rejected";

CommandResult desktop_account_status(const Args &args, CallContext &ctx);
CommandResult logout_desktop_account(const Args &args, CallContext &ctx);
// The account service's address, below which the page opens its account, Terms and Privacy pages.
CommandResult account_service_origin(const Args &args, CallContext &ctx);

} // namespace quillmark
