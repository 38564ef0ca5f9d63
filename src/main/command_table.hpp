// The product's command table: every command the pages can call, sorted by name.
#pragma once

#include <span>

#include "bridge/command.hpp"

namespace quillmark {

[[nodiscard]] std::span<const CommandSpec> command_table();

// True when `table` is sorted by name with no name twice; checked at compile time.
consteval bool is_valid_command_table(std::span<const CommandSpec> table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!(table[i - 1].name < table[i].name))
            return false;
    }
    return true;
}

} // namespace quillmark
