// The update commands: check_app_update and install_app_update.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app_updates/package_install.hpp"
#include "bridge/command.hpp"

#include "platform/error.hpp"

namespace quillmark {

// The events an install sends to the calling window: {status[, error]} with "PENDING",
// "DOWNLOADED", "DONE" or "ERROR", and {chunkLength, contentLength (null when unknown)}.
inline constexpr std::string_view update_status_event = "quillmark://update-status";
inline constexpr std::string_view update_progress_event = "quillmark://update-download-progress";

// The platform and architecture that name this build's packages, and the check's address below
// the update service: /<target>/<arch>/<running version>.
inline constexpr std::string_view update_target = "linux";
inline constexpr std::string_view update_arch = "x86_64";

// Texts of the update commands' refusals.
inline constexpr std::string_view check_elsewhere_text =
    "Check for updates in the main Quillmark window.";
inline constexpr std::string_view install_elsewhere_text =
    "Updates can only be installed from the main installed app.";

// The public key of the build's settings: base64 of a minisign public-key file.
[[nodiscard]] std::expected<std::string, Error> decode_update_key_setting(std::string_view setting);

// check_app_update: asks the update service for a newer release and remembers it; answers
// {supported, available, notes, date}.
[[nodiscard]] CommandResult check_app_update(const Args &args, CallContext &ctx);

// Where an install puts the new executable and how the process then starts it.
struct InstallTarget {
    std::filesystem::path executable;
    // Replaces the running process with `executable`; returns only when that failed.
    std::function<std::string(const std::filesystem::path &executable)> restart;
    // The most bytes the downloaded package may have.
    std::uint64_t package_cap = max_package_bytes;
};

// The program's own executable, restarted with the arguments the process was started with.
[[nodiscard]] InstallTarget running_program();

// install_app_update's work for `target`: refuses while another window is open or no release is
// remembered, downloads, verifies and installs it, then restarts.
[[nodiscard]] CommandResult install_pending_update(CallContext &ctx, const InstallTarget &target);

// install_app_update: install_pending_update for the running program.
[[nodiscard]] CommandResult install_app_update(const Args &args, CallContext &ctx);

} // namespace quillmark
