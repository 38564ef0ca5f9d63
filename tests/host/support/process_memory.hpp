// The test process's own memory, from /proc/self/status: for checks that a hostile input is
// refused without the host growing by what it asks for.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace quillmark::testing_support {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when it is not there.
inline long memory_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    }
    return -1;
}

// Starts the peak (VmHWM) again from the present resident size, where the kernel allows it;
// answers that size in KiB.
inline long restart_peak_memory() {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    return memory_kib("VmRSS:");
}

// How far the peak rose past `before` (KiB).
inline long peak_growth_kib(long before) { return memory_kib("VmHWM:") - before; }

} // namespace quillmark::testing_support
