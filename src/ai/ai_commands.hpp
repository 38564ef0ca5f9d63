// The AI commands: one request for the signed-in user, the state or stop of a long one, and the
// credit balance. The service's JSON answers pass through unchanged.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

inline constexpr std::string_view ai_refusal_text =
    "Quillmark AI commands are only for the app's own windows.";

CommandResult desktop_ai_respond(const Args &args, CallContext &ctx);
CommandResult desktop_ai_job(const Args &args, CallContext &ctx);
CommandResult desktop_ai_credit_balance(const Args &args, CallContext &ctx);

} // namespace quillmark
