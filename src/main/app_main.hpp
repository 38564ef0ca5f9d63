// Process start-up: builds the services, registers the hooks and runs the shell.
#pragma once

#include <memory>
#include <span>

#include "bridge/command.hpp"

namespace quillmark {

class Shell;

// Runs the application on `shell` until the process ends. Never returns normally; a failure to
// build or run the shell ends the process with status 101.
[[noreturn]] void app_main(std::unique_ptr<Shell> shell);

// The same with another command table (sorted by name); test hosts add their probe commands.
[[noreturn]] void app_main(std::unique_ptr<Shell> shell, std::span<const CommandSpec> commands);

} // namespace quillmark
