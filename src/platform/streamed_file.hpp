// A file written and flushed on its own thread while its bytes are still being produced.
#pragma once

#include <condition_variable>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_descriptor.hpp"

namespace quillmark {

// Writes the bytes handed to it in order to a file its owner opened, and once the input has
// ended flushes it to disk and closes it. Copying into the page cache and flushing mostly wait
// on the kernel, so the producer keeps working meanwhile.
class StreamedFileWrite {
public:
    // `file` is the open file, or the text of why it could not be opened (which wait() answers).
    explicit StreamedFileWrite(std::expected<FileDescriptor, std::string> file);
    // Without end(), or before the flush has begun, the file is closed unflushed: whoever drops
    // the write does not want the file.
    ~StreamedFileWrite();
    StreamedFileWrite(const StreamedFileWrite &) = delete;
    StreamedFileWrite &operator=(const StreamedFileWrite &) = delete;

    // Queues the next bytes, which must stay valid and unchanged until wait() has answered or
    // this object is gone.
    void push(std::string_view bytes);

    // No more bytes: the thread writes what is queued, flushes and closes the file.
    void end();

    // After end(): waits for the thread; the text of the first failure to open, write, flush or
    // close the file.
    [[nodiscard]] std::expected<void, std::string> wait();

private:
    void run();

    std::expected<FileDescriptor, std::string> m_file;
    std::mutex m_mutex; // guards the four members below
    std::condition_variable m_wake;
    std::vector<std::string_view> m_queued;
    bool m_ended = false;
    bool m_dropped = false;
    std::expected<void, std::string> m_result;
    std::thread m_thread; // last: starts once everything it uses exists
};

} // namespace quillmark
