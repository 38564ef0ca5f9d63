// A file written piece by piece while its bytes are still being produced.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/file_descriptor.hpp"

#include "platform/error.hpp"

namespace quillmark {

// Writes the bytes handed to it at once, in order, to a file its owner opened, and starts the
// disk on them every MiB, so that the flush at the end has little left to wait for while the
// producer goes on working. No thread of its own: the kernel writes back in the background.
class StreamedFileWrite {
public:
    // `file` is the open file, or the text of why it could not be opened (which finish() answers).
    explicit StreamedFileWrite(std::expected<FileDescriptor, Error> file);
    // Without finish() the file is closed unflushed: whoever drops the write does not want it.
    ~StreamedFileWrite() = default;
    StreamedFileWrite(const StreamedFileWrite &) = delete;
    StreamedFileWrite &operator=(const StreamedFileWrite &) = delete;

    // Writes the next bytes; after a failure the rest is ignored (finish() answers it).
    void write(std::string_view bytes);

    // No more bytes: flushes the file to disk and closes it; the text of the first failure to
    // open, write, flush or close it.
    [[nodiscard]] std::expected<void, Error> finish();

private:
    std::expected<FileDescriptor, Error> m_file;
    int m_error = 0;
    std::size_t m_written = 0;
    std::size_t m_handed_to_disk = 0;
};

} // namespace quillmark
