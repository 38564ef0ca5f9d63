// Device sign-in: the page shows a short code, the user approves it in the browser, the host
// polls until the service hands over the access token, which becomes the saved session.
#pragma once

#include <string>

#include "bridge/command.hpp"

namespace quillmark {

// "Quillmark on " + COMPUTERNAME, else HOSTNAME, else "computer" (a name that is not UTF-8
// counts as missing).
[[nodiscard]] std::string device_label();

CommandResult start_desktop_authorization(const Args &args, CallContext &ctx);
CommandResult poll_desktop_authorization(const Args &args, CallContext &ctx);
CommandResult cancel_desktop_authorization(const Args &args, CallContext &ctx);

} // namespace quillmark
