// Files the user picked in a save dialog, each writable once by the window that asked.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace quillmark {

// The page never names a path: it gets an opaque one-use handle for the path the dialog just
// returned, and writing through the handle spends it. Main thread only.
class ChosenFiles {
public:
    // Remembers `path` for the window `window_id`; answers the handle (fails only when no
    // random bytes can be had).
    [[nodiscard]] std::expected<std::string, Error> remember(std::uint64_t window_id,
                                                             std::filesystem::path path);

    // The path behind `handle`, spending it. Unknown, spent or foreign handles answer kind
    // NotFound.
    [[nodiscard]] std::expected<std::filesystem::path, CommandError> take(std::uint64_t window_id,
                                                                          std::string_view handle);

    // Writes `text` to the file behind `handle` (temporary sibling, flush, rename) and spends
    // the handle, also when the write fails. Unknown, spent or foreign handles write nothing
    // (kind NotFound); a failed write is of kind Io.
    [[nodiscard]] std::expected<void, CommandError>
    write(std::uint64_t window_id, std::string_view handle, std::string_view text);

    // Drops the handles of a closed window.
    void forget_window(std::uint64_t window_id);

private:
    struct Chosen {
        std::uint64_t window_id;
        std::filesystem::path path;
    };
    std::map<std::string, Chosen, std::less<>> m_chosen;
};

} // namespace quillmark
