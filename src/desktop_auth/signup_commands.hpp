// Creating an account from the desktop (tied to a running device sign-in attempt) and the
// one-time acquisition survey.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

CommandResult desktop_signup(const Args &args, CallContext &ctx);
CommandResult submit_acquisition_survey(const Args &args, CallContext &ctx);

} // namespace quillmark
