// What the fuzz targets share: the input as text or bytes, and an in-memory file for readers that
// take a path or an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"

namespace quillmark::fuzzing {

inline std::string_view as_text(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

inline std::span<const std::byte> as_bytes(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const std::byte *>(data), size};
}

// The text of `rest` up to its first newline, which `rest` then starts after (all of it when
// there is none): inputs made of one field a line.
inline std::string_view next_line(std::string_view &rest) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// Stops the run with a crash report: the input broke a property the parser promises.
[[noreturn]] inline void property_broken() { std::abort(); }

// A memory-backed file reached through /proc/self/fd/N, so a reader that opens a path reads the
// fuzz input without touching the disk.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (m_fd < 0)
            property_broken();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // Makes `bytes` the file's whole content.
    void replace(std::span<const std::byte> bytes) {
        if (::ftruncate(m_fd, 0) != 0)
            property_broken();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote =
                ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (wrote <= 0)
                property_broken();
            done += static_cast<std::size_t>(wrote);
        }
    }

    [[nodiscard]] const std::string &path() const { return m_path; }

    // A fresh descriptor of the file, read from its start.
    [[nodiscard]] FileDescriptor descriptor() const {
        return FileDescriptor(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    }

private:
    int m_fd;
    std::string m_path;
};

} // namespace quillmark::fuzzing
