// Block storage for text that one thread appends while another reads the finished part.
#include "platform/block_text.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "platform/huge_pages.hpp"

namespace quillmark {
namespace {

// Text is kept in equal, separately allocated blocks that are filled in order and do not move, so
// views returned by append stay valid while more text follows. The total m_size alone tells which
// block is being filled and how far; the reading methods derive every block's length from it.
constexpr std::align_val_t block_alignment{BlockText::block_bytes};

} // namespace

// Memory from the aligned operator new must be released with the same alignment.
void BlockText::BlockDelete::operator()(char *block) const {
    ::operator delete(block, block_alignment);
}

std::array<std::string_view, 2> BlockText::append(std::string_view piece) {
    assert(piece.size() <= block_bytes && "a piece fits in one block");
    std::array<std::string_view, 2> stored{};
    // Two stretches suffice because a piece is at most one block long. If blocks held 100 bytes
    // and m_size were 95, a 12-byte piece would put 5 bytes in block 0 and 7 in block 1.
    for (std::string_view &stretch : stored) {
        if (piece.empty())
            break;
        const std::size_t index = m_size / block_bytes;
        const std::size_t offset = m_size % block_bytes;
        if (index == m_blocks.size()) {
            m_blocks.emplace_back(
                static_cast<char *>(::operator new(block_bytes, block_alignment)));
            advise_huge_pages(m_blocks.back().get(), block_bytes);
        }
        const std::size_t length = std::min(piece.size(), block_bytes - offset);
        char *at = m_blocks[index].get() + offset;
        std::memcpy(at, piece.data(), length);
        stretch = {at, length};
        m_size += length;
        piece.remove_prefix(length);
    }
    return stored;
}

// `index` must name a block that has been started, otherwise the subtraction wraps around.
std::string_view BlockText::filled(std::size_t index) const {
    const std::size_t start = index * block_bytes;
    return {m_blocks[index].get(), std::min(block_bytes, m_size - start)};
}

bool BlockText::equals(std::string_view other) const {
    if (other.size() != m_size)
        return false;
    for (std::size_t index = 0; index * block_bytes < m_size; ++index) {
        const std::string_view block = filled(index);
        if (other.substr(index * block_bytes, block.size()) != block)
            return false;
    }
    return true;
}

std::string BlockText::joined() const {
    std::string text;
    text.reserve(m_size);
    for (std::size_t index = 0; index * block_bytes < m_size; ++index)
        text.append(filled(index));
    return text;
}

} // namespace quillmark
