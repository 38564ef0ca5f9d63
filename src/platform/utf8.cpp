// UTF-8 validation and repair.
#include "platform/utf8.hpp"

#include <cstdint>

namespace quillmark {
namespace {

// Classifies UTF-8 one sequence at a time. utf8_sequence_at does the decoding; validation stops at
// its first invalid result, while repair substitutes U+FFFD and continues. Both advance by the
// reported length, which is at least 1, so their loops end.
bool in(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
    return byte >= low && byte <= high;
}

} // namespace

Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {1, true};

    // The allowed range of the second byte depends on the lead; later bytes are 80..BF.
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    if (in(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (in(lead, 0xe0, 0xef)) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // no overlong forms
        if (lead == 0xed)
            high = 0x9f; // no surrogates
    } else if (in(lead, 0xf0, 0xf4)) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90; // no overlong forms
        if (lead == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    } else {
        // Bytes 80..C1 and F5..FF can't start a character, so just this one is skipped.
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Text ending mid-character is invalid: a final E2 82 gives length 2.
        if (at + i >= text.size())
            return {i, false};
        const bool fits = i == 1 ? in(byte(i), low, high) : in(byte(i), 0x80, 0xbf);
        // The offending byte is left out of the length, since it may start a character itself: E2
        // 82 41 gives 2, and 41 is read next as "A".
        if (!fits)
            return {i, false};
    }
    return {length, true};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII skips the full decoder.
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence sequence = utf8_sequence_at(text, i);
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, i);
        if (sequence.valid) {
            out.append(text.substr(i, sequence.length));
        } else {
            // One replacement per reported sequence: ED A0 80 fails at its second byte, so each of
            // its three bytes gets its own.
            out.append("\xef\xbf\xbd");
        }
        i += sequence.length;
    }
    return out;
}

std::string path_text(const std::filesystem::path &path) { return lossy_utf8(path.native()); }

} // namespace quillmark
