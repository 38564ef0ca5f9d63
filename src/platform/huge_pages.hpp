// Advice to back a large buffer with huge pages.
#pragma once

#include <cstddef>

namespace quillmark {

// Asks the kernel to back the whole 2 MiB blocks inside [data, data + size) with huge pages when
// they are first touched. Filling tens of megabytes of fresh memory otherwise takes one page
// fault per 4 KiB, which can cost more than writing the bytes. Only advice: nothing changes when
// the kernel declines.
void advise_huge_pages(void *data, std::size_t size);

} // namespace quillmark
