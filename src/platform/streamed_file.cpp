// Writing a file on a helper thread from bytes queued by their producer.
#include "platform/streamed_file.hpp"

#include <cerrno>

#include <fcntl.h>

#include "platform/file_descriptor.hpp"

namespace quillmark {
namespace {

constexpr std::size_t writeback_step = std::size_t{1} << 20;

} // namespace

StreamedFileWrite::StreamedFileWrite(std::expected<FileDescriptor, std::string> file)
    : m_file(std::move(file)), m_thread([this] { run(); }) {}

StreamedFileWrite::~StreamedFileWrite() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_dropped = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StreamedFileWrite::push(std::string_view bytes) {
    if (bytes.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Bytes that continue the last queued stretch join it: fewer, larger writes.
        if (!m_queued.empty() && m_queued.back().data() + m_queued.back().size() == bytes.data())
            m_queued.back() = {m_queued.back().data(), m_queued.back().size() + bytes.size()};
        else
            m_queued.push_back(bytes);
    }
    m_wake.notify_one();
}

void StreamedFileWrite::end() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_wake.notify_one();
}

std::expected<void, std::string> StreamedFileWrite::wait() {
    m_thread.join();
    return m_result;
}

void StreamedFileWrite::run() {
    if (!m_file) {
        std::lock_guard lock(m_mutex);
        m_result = std::unexpected(m_file.error());
        return; // what is pushed is never written
    }
    int error = 0;
    std::vector<std::string_view> batch;
    std::size_t written = 0;
    std::size_t handed_to_disk = 0;
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queued.empty() || m_ended || m_dropped; });
            if (m_dropped)
                return;
            if (m_queued.empty())
                break; // ended, and everything is written
            batch.swap(m_queued);
        }
        // After a failure the rest is only drained: the producer never waits on this thread.
        for (std::string_view bytes : batch) {
            if (error == 0)
                error = write_all(m_file->get(), bytes);
            written += bytes.size();
        }
        batch.clear();
        // The disk starts on what is written while the rest is produced, so the final flush
        // has less left to wait for. Only a hint: the flush reports any failure.
        if (error == 0 && written - handed_to_disk >= writeback_step) {
            (void)::sync_file_range(m_file->get(), static_cast<off_t>(handed_to_disk),
                                    static_cast<off_t>(written - handed_to_disk),
                                    SYNC_FILE_RANGE_WRITE);
            handed_to_disk = written;
        }
    }
    if (error == 0)
        error = fsync_retrying(m_file->get());
    if (error == 0)
        error = m_file->close();
    std::lock_guard lock(m_mutex);
    if (error != 0)
        m_result = std::unexpected(system_error_text(error));
}

} // namespace quillmark
