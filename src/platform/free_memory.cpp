// Handing back to the system the memory the C library keeps after large frees (glibc only).
#include "platform/free_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under AddressSanitizer the sanitizer owns the heap: glibc's allocator holds nothing to hand
// back, and trimming its never-used arenas reads through null.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMARK_HEAP_IS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMARK_HEAP_IS_SANITIZED 1
#endif
#endif

namespace quillmark {

void release_free_memory() {
#if defined(__GLIBC__) && !defined(QUILLMARK_HEAP_IS_SANITIZED)
    malloc_trim(0);
#endif
}

} // namespace quillmark
