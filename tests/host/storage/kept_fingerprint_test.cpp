// The fingerprint of an edited text, hashed from its first change: always the SHA-256 of the text.
#include "storage/kept_fingerprint.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sha256.hpp"

namespace quillmark {
namespace {

std::string text_of(std::size_t size, char seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 251);
    return text;
}

// Texts in a row, each from the one before by a change at some place: at the start, on and
// beside a checkpoint, near the end, growing past checkpoints, shrinking below them, unchanged,
// emptied and filled again.
TEST(KeptFingerprint, EachTextInARowHasItsOwnSha256) {
    constexpr std::size_t step = KeptFingerprint::checkpoint_bytes;
    std::vector<std::string> texts;
    std::string text = text_of(3 * step + 100, 'a');
    const auto changed = [&](std::size_t at, std::string_view with, std::size_t removed) {
        text.replace(at, removed, with);
        texts.push_back(text);
    };
    texts.push_back(text);
    changed(0, "X", 1);
    changed(step, "Y", 1);
    changed(step - 1, "Z", 1);
    changed(2 * step + 5, "a longer stretch than before", 3);
    changed(text.size() - 1, "end", 1);
    changed(10, std::string(2 * step, 'g'), 0);
    changed(step + 1, "", 3 * step);
    texts.push_back(text);
    changed(0, "", text.size());
    changed(0, text_of(step + 7, 'b'), 0);

    KeptFingerprint kept;
    std::string last;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(kept.of(last, texts[i]), sha256_hex(texts[i])) << "text " << i;
        last = texts[i];
    }
    kept.clear();
    EXPECT_EQ(kept.of({}, texts.front()), sha256_hex(texts.front()));
}

TEST(KeptFingerprint, FirstDifferenceIsWhereTheTextsPart) {
    const std::string long_text = text_of(10'000, 'c');
    std::string other = long_text;
    other[9'000] = 'x';
    EXPECT_EQ(first_difference(long_text, other), 9'000u);
    EXPECT_EQ(first_difference(long_text, long_text), long_text.size());
    EXPECT_EQ(first_difference(long_text, long_text.substr(0, 4'100)), 4'100u);
    EXPECT_EQ(first_difference("", "abc"), 0u);
    EXPECT_EQ(first_difference("abc", "abd"), 2u);
}

} // namespace
} // namespace quillmark
