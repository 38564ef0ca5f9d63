// Whether a C++ benchmark runs in its quick mode (QUILLMARK_BENCH_QUICK set, as bench/quick.mjs
// runs the benches in the test command): one short round at small sizes, which proves the bench
// runs; its figures say nothing.
#pragma once

#include <cstdlib>

namespace quillmark::bench {

[[nodiscard]] inline bool quick_mode() { return std::getenv("QUILLMARK_BENCH_QUICK") != nullptr; }

} // namespace quillmark::bench
