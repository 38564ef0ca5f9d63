// Handing back to the system the memory the C library keeps after large frees.
#pragma once

namespace quillmark {

// Returns the free pages of the C library's heaps to the system. The allocator keeps what a
// large document (a whole profile parsed, copied and written) freed, inside its heaps, for
// later allocations, so the resident size stays at the largest such document per heap. This
// walks the heaps: call it after large work, not after every small one. Nothing happens where
// the C library has no such call.
void release_free_memory();

} // namespace quillmark
