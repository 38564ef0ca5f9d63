// A stored file a page shows by its address (a trade image): what a backend needs to answer it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_descriptor.hpp"

namespace quillmark {

struct ServedFile {
    FileDescriptor file; // open for reading; its bytes go to the page piece by piece
    std::uint64_t size = 0;
    std::string_view mime; // the Content-Type of the stored file's kind
};

// Opens the stored file an address names (the part after the backend's prefix); refusals keep
// their kind: NotFound for anything that is not such a file, Refused for a link out.
using ServedFileOpener = std::function<std::expected<ServedFile, Error>(std::string_view)>;

} // namespace quillmark
