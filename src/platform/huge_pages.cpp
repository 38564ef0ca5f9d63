// Advice to back a large buffer with huge pages.
#include "platform/huge_pages.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace quillmark {

void advise_huge_pages(void *data, std::size_t size) {
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (start + size) & ~(huge_page - 1);
    if (end > first)
        (void)::madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

} // namespace quillmark
