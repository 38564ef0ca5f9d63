// The product's command table: one line per command, sorted by name.
#include "main/command_table.hpp"

#include "main/quit.hpp"

namespace quillmark {
namespace {

using enum ArgKind;
using enum RunMode;

constexpr std::span<const ArgSpec> no_args{};

constexpr CommandSpec table[] = {
    {"ai_dev_usage_enabled", Sync, no_args, nullptr}, // answered false by the dispatcher
    {"begin_quillmark_quit", Sync, no_args, begin_quillmark_quit},
    {"quit_quillmark", Sync, no_args, quit_quillmark},
};

static_assert(is_valid_command_table(table), "command names must be sorted and unique");

} // namespace

std::span<const CommandSpec> command_table() { return table; }

} // namespace quillmark
