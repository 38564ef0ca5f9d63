// Writing a file from bytes as they are produced, its writeback started along the way.
#include "platform/streamed_file.hpp"

#include <fcntl.h>

namespace quillmark {
namespace {

constexpr std::size_t writeback_step = std::size_t{1} << 20;

} // namespace

StreamedFileWrite::StreamedFileWrite(std::expected<FileDescriptor, Error> file)
    : m_file(std::move(file)) {}

void StreamedFileWrite::write(std::string_view bytes) {
    if (!m_file || m_error != 0 || bytes.empty())
        return;
    m_error = write_all(m_file->get(), bytes);
    m_written += bytes.size();
    // The disk starts on what is written while the rest is produced. Only a hint: the flush
    // reports any failure.
    if (m_error == 0 && m_written - m_handed_to_disk >= writeback_step) {
        (void)::sync_file_range(m_file->get(), static_cast<off_t>(m_handed_to_disk),
                                static_cast<off_t>(m_written - m_handed_to_disk),
                                SYNC_FILE_RANGE_WRITE);
        m_handed_to_disk = m_written;
    }
}

std::expected<void, Error> StreamedFileWrite::finish() {
    if (!m_file)
        return std::unexpected(m_file.error());
    int error = m_error;
    if (error == 0)
        error = fsync_retrying(m_file->get());
    if (error == 0)
        error = m_file->close();
    if (error != 0)
        return std::unexpected(errno_error(error));
    return {};
}

} // namespace quillmark
