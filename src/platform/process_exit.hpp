// Ending the process from any thread.
#pragma once

namespace quillmark {

// Ends the process at once with `status`, without running static destructors (they would race
// the UI thread and workers still using them). Standard streams are flushed first.
[[noreturn]] void end_process(int status);

} // namespace quillmark
