// Files the user picked in a save dialog, each writable once by the window that asked.
#include "shell/chosen_files.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"
#include "shell/random_token.hpp"

namespace quillmark {
namespace {

// Maps random handles to paths, each bound to the window that asked, and writes text to a path
// once its handle is spent. Writing goes through take, so the entry is gone before the file is
// touched. Unspent handles stay until forget_window drops them.
constexpr std::size_t handle_bytes = 16;

} // namespace

std::expected<std::string, Error> ChosenFiles::remember(std::uint64_t window_id,
                                                        std::filesystem::path path) {
    QUILLMARK_TRY(handle, random_token_hex(handle_bytes));
    m_chosen.insert_or_assign(handle, Chosen{window_id, std::move(path)});
    return handle;
}

std::expected<std::filesystem::path, CommandError> ChosenFiles::take(std::uint64_t window_id,
                                                                     std::string_view handle) {
    auto found = m_chosen.find(handle);
    // A foreign handle gets the same answer as an unknown one and stays in the map for its own
    // window.
    if (found == m_chosen.end() || found->second.window_id != window_id) {
        return reject(ErrorCode::NotFound,
                      "The chosen file is no longer available. Choose it again.");
    }
    // The path is moved out first because erase destroys the entry.
    std::filesystem::path path = std::move(found->second.path);
    m_chosen.erase(found);
    return path;
}

std::expected<void, CommandError>
ChosenFiles::write(std::uint64_t window_id, std::string_view handle, std::string_view text) {
    QUILLMARK_TRY(path, take(window_id, handle));
    std::filesystem::path temporary = path;
    // Appending to the full path keeps the temporary in the target's directory: "notes.md" becomes
    // "notes.md.quillmark-<hex>.tmp".
    temporary += ".quillmark-" + random_token_hex(handle_bytes).value_or("write") + ".tmp";
    auto written = write_file_atomically(path, text, temporary);
    if (!written) {
        // A failed cleanup is ignored so that the write's own error is reported.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return reject(ErrorCode::Io,
                      "could not write " + path.string() + ": " + written.error().message);
    }
    return {};
}

void ChosenFiles::forget_window(std::uint64_t window_id) {
    std::erase_if(m_chosen,
                  [window_id](const auto &item) { return item.second.window_id == window_id; });
}

} // namespace quillmark
