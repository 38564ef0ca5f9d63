// Reading a whole file into memory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_descriptor.hpp"

namespace quillmark {

// The file's bytes, or the system error (so callers can tell "not found" from other failures).
[[nodiscard]] std::expected<std::string, std::error_code>
read_whole_file(const std::filesystem::path &path);

// read_whole_file into `out` (replacing its content), so one buffer can serve many reads.
[[nodiscard]] std::expected<void, std::error_code>
read_whole_file_into(const std::filesystem::path &path, std::string &out);

// The rest of the open file into `out` (replacing its content).
[[nodiscard]] std::expected<void, std::error_code> read_open_file_into(const FileDescriptor &file,
                                                                       std::string &out);

// True when the file, or one of the folders on its way, does not exist.
[[nodiscard]] bool is_not_found(const std::error_code &error);

} // namespace quillmark
