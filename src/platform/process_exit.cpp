// Ending the process from any thread.
#include "platform/process_exit.hpp"

#include <cstdio>
#include <unistd.h>

namespace quillmark {

void end_process(int status) {
    std::fflush(nullptr);
    _exit(status);
}

} // namespace quillmark
