// The update service's release manifest: the flat form and the form with one entry per platform.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/app_state.hpp"

#include "platform/error.hpp"

namespace quillmark {

// Larger manifests are refused unread.
inline constexpr std::size_t max_manifest_bytes = std::size_t{256} * 1024;

// Reads a manifest: `version` (an optional leading "v" is dropped), `notes` (text, null or
// absent: ""), `pub_date` (text, or null/absent), and `url` plus `signature` either directly or
// in `platforms["<platform>"]` (`platform` e.g. "linux-x86_64"; when `platforms` is present it
// is the one that counts). The package address must be https (or http on loopback), the
// signature is base64 of a minisign signature file and is answered decoded. The error says what
// is wrong, e.g. "the manifest has no package for linux-x86_64".
[[nodiscard]] std::expected<UpdateRelease, Error> parse_update_manifest(std::string_view text,
                                                                        std::string_view platform);

} // namespace quillmark
