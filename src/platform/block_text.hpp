// Text kept in fixed blocks that never move, so another thread can read what is finished while
// the rest is still being appended.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

class BlockText {
public:
    // One huge page: a large text costs a few page faults when its blocks are first touched.
    static constexpr std::size_t block_bytes = std::size_t{2} << 20;

    BlockText() = default;
    BlockText(const BlockText &) = delete;
    BlockText &operator=(const BlockText &) = delete;

    // Empties the text but keeps its blocks, so the next text is written into memory in use.
    void clear() { m_size = 0; }

    // Appends `piece` (at most block_bytes long) and answers where it now lives: one stretch, or
    // two when it crossed into a new block. The stretches stay valid and unchanged until clear().
    std::array<std::string_view, 2> append(std::string_view piece);

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool equals(std::string_view other) const;
    [[nodiscard]] std::string joined() const;

private:
    struct BlockDelete {
        void operator()(char *block) const;
    };
    using Block = std::unique_ptr<char, BlockDelete>;

    // The text of block `index` as far as it is filled.
    [[nodiscard]] std::string_view filled(std::size_t index) const;

    std::vector<Block> m_blocks;
    std::size_t m_size = 0;
};

} // namespace quillmark
