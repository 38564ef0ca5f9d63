// Every fuzz target in one program: the build links it once and names it after each target
// (fuzz/<name>, a link to fuzz/fuzz_targets), and the name it is started by picks the target, so
// each target is still run, replayed and fuzzed on its own corpus as a program of its own would be.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_target_list.hpp"

#define QUILLMARK_FUZZ_DECLARE(name)                                                               \
    namespace quillmark::fuzz_targets::name {                                                      \
    int run(const std::uint8_t *data, std::size_t size);                                           \
    }
QUILLMARK_FUZZ_TARGETS(QUILLMARK_FUZZ_DECLARE)

namespace quillmark::fuzz_targets {
namespace {

struct Target {
    std::string_view name;
    int (*run)(const std::uint8_t *data, std::size_t size);
};

#define QUILLMARK_FUZZ_ENTRY(name) Target{#name, &name::run},
constexpr Target targets[] = {QUILLMARK_FUZZ_TARGETS(QUILLMARK_FUZZ_ENTRY)};

const Target *chosen = nullptr;

} // namespace
} // namespace quillmark::fuzz_targets

// libFuzzer calls this once, before it reads a corpus or runs an input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    using namespace quillmark::fuzz_targets;
    std::string_view program = *argc > 0 ? (*argv)[0] : "";
    program.remove_prefix(program.rfind('/') + 1); // npos + 1: a name without a folder
    for (const Target &target : targets) {
        if (target.name == program) {
            chosen = &target;
            return 0;
        }
    }
    std::fprintf(stderr, "%.*s is no fuzz target's name; run fuzz/<target>, one of:\n",
                 static_cast<int>(program.size()), program.data());
    for (const Target &target : targets)
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(target.name.size()), target.name.data());
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return quillmark::fuzz_targets::chosen->run(data, size);
}
