// SHA-256 against published vectors and libsodium; base64 round trips and the decoder's refusals.
#include "platform/base64.hpp"
#include "platform/sha256.hpp"

#include <initializer_list>

#include <gtest/gtest.h>
#include <sodium.h>

namespace quillmark {
namespace {

TEST(Sha256, MatchesPublishedVectors) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes are exactly 15,625 blocks of 64, so the padding has to go into a block of
    // its own.
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length around the padding's edges and the block size, fed whole and in uneven pieces,
// against libsodium's digest of the same bytes.
TEST(Sha256, StreamMatchesLibsodiumForEveryLengthAndSplit) {
    std::string bytes(1000, '\0');
    // 131 is odd, so each run of 256 bytes takes every value once, those above 127 included.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 % 256);
    // Lengths 0 to 200 are tried one by one, then 297, 394 and so on up to 976. The dense part
    // covers the padding's edge: 55 bytes plus the marker byte and the 8-byte length fill one
    // block of 64, while 56 bytes need a second block.
    for (std::size_t length = 0; length < bytes.size(); length += length < 200 ? 1 : 97) {
        const std::string_view text = std::string_view(bytes).substr(0, length);
        Sha256Digest expected{};
        crypto_hash_sha256(expected.data(), reinterpret_cast<const unsigned char *>(text.data()),
                           text.size());
        EXPECT_EQ(sha256(text), expected) << length;
        // Pieces of 64 always end on a block's edge, 63 and 65 shift the remainder with each call,
        // and 1 fills a block byte by byte. substr cuts the last piece to what is left, so 200
        // bytes in pieces of 65 arrive as 65, 65, 65 and 5. For length 0 nothing is added before
        // finish.
        for (std::size_t piece : {1, 7, 63, 64, 65}) {
            Sha256Stream stream;
            for (std::size_t at = 0; at < text.size(); at += piece)
                stream.add(text.substr(at, piece));
            EXPECT_EQ(stream.finish(), expected) << length << " in pieces of " << piece;
        }
    }
}

// A copy taken partway goes on from there as the original would, and the original is untouched.
TEST(Sha256, ACopiedStreamGoesOnFromWhereItStood) {
    const std::string text =
        "The first part of a document, a block or more of it, then the part that changes.";
    // The text has 80 characters, so the splits stand before the first byte, inside the first
    // block, exactly at its end (64) and after the last byte. The list's type is spelled out
    // because int literals and a size_t would not agree on one.
    for (std::size_t split : std::initializer_list<std::size_t>{0, 1, 30, 64, text.size()}) {
        Sha256Stream stream;
        stream.add(std::string_view(text).substr(0, split));
        Sha256Stream copy(stream);
        Sha256Stream assigned;
        // Copy construction and assignment are separate functions, so each gets a stream of its
        // own.
        assigned = copy;
        copy.add(std::string_view(text).substr(split));
        assigned.add("other");
        EXPECT_EQ(copy.finish_hex(), sha256_hex(text)) << split;
        EXPECT_EQ(assigned.finish_hex(), sha256_hex(text.substr(0, split) + "other")) << split;
        // The original gets its rest only after both copies have gone different ways and finished.
        // Any state shared between them would spoil this last digest.
        stream.add(std::string_view(text).substr(split));
        EXPECT_EQ(stream.finish_hex(), sha256_hex(text)) << split;
    }
}

struct Base64Case {
    std::string bytes;
    std::string text;
};

class Base64Vectors : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Vectors, EncodeAndDecodeAgree) {
    EXPECT_EQ(base64_encode(GetParam().bytes), GetParam().text);
    auto decoded = base64_decode(GetParam().text);
    // Stops the test on a refusal, since the value may only be read when there is one.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, GetParam().bytes);
}

// The inputs of one to six letters go through each kind of ending twice: two padding signs, one
// and none. The last case gives its length, 4, because a literal with a zero byte would otherwise
// end after two bytes; its first two symbols are "/", the alphabet's last.
INSTANTIATE_TEST_SUITE_P(
    Rfc4648, Base64Vectors,
    ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                      Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                      Base64Case{"fooba", "Zm9vYmE="}, Base64Case{"foobar", "Zm9vYmFy"},
                      Base64Case{std::string("\xff\xfe\x00\x3e", 4), "//4APg=="}));

// Every length decodes whole groups and each kind of tail (none, two or three symbols) alike.
TEST(Base64, DecodesWhatItEncodedForEveryLengthUpTo300) {
    std::string bytes;
    // The byte is added at the end of the round, so round n tests exactly n bytes, starting with
    // none. n % 3 decides the tail: 0 leaves none, 1 leaves two symbols and 2 leaves three.
    for (int n = 0; n <= 300; ++n) {
        auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded) << n;
        EXPECT_EQ(*decoded, bytes) << n;
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
}

struct Base64Refusal {
    std::string name;
    std::string text;
    std::string error;
};

void PrintTo(const Base64Refusal &c, std::ostream *out) { *out << c.name; }

class Base64Refusals : public ::testing::TestWithParam<Base64Refusal> {};

TEST_P(Base64Refusals, NameTheProblem) {
    auto decoded = base64_decode(GetParam().text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), GetParam().error);
    // The comparison above is with the text alone, so the error's kind needs a check of its own.
    EXPECT_EQ(decoded.error().code, ErrorCode::Damaged) << "text from outside that does not read";
}

// Symbols are reported by character code and counted from 0: "$" is 36 at offset 3. In "Zh==" the
// h stands for 33, binary 100001, and its low four bits belong to no byte, so they must be zero;
// g, 100000, would pass. In "Zm9vZm9=" the last 9 stands for 61, binary 111101, whose low two bits
// are left over. A lone fifth symbol carries six bits, too few for a byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Refusals,
    ::testing::Values(Base64Refusal{"MissingPadding", "Zg", "Invalid padding"},
                      Base64Refusal{"TooMuchPadding", "Zm8==", "Invalid padding"},
                      Base64Refusal{"PaddingInTheMiddle", "Zg==Zg==", "Invalid padding"},
                      Base64Refusal{"PaddingOnly", "====", "Invalid padding"},
                      Base64Refusal{"LoneSymbol", "Zm9vY", "Invalid input length."},
                      Base64Refusal{"ForeignSymbol", "Zm9$", "Invalid symbol 36, offset 3."},
                      Base64Refusal{"UrlAlphabet", "-_8=", "Invalid symbol 45, offset 0."},
                      Base64Refusal{"Whitespace", "Zm9v\nYg==", "Invalid symbol 10, offset 4."},
                      Base64Refusal{"ForeignSymbolInALongText", "Zm9vZm9vZm9v*m9v",
                                    "Invalid symbol 42, offset 12."},
                      Base64Refusal{"NonZeroTrailingBits",
                                    "Zh==", "Invalid last symbol 104, offset 1."},
                      Base64Refusal{"NonZeroTrailingBitsOfTwoBytes",
                                    "Zm9vZm9=", "Invalid last symbol 57, offset 6."}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quillmark
