// Joining large bridge messages from their pieces: addresses, order, windows and the size cap.
#include "shell/gtk/message_pieces.hpp"

#include <gtest/gtest.h>

namespace quillmark::gtk {
namespace {

// What adding a piece answered: the whole message, "(more)" before the last piece, or "refused"
// (always of kind InvalidArgs: the page's request does not fit).
std::string outcome(const std::expected<std::optional<std::string>, Error> &added) {
    // A refusal of another kind gives a different text, so each comparison with "refused" in the
    // tests below checks the error code as well.
    if (!added)
        return added.error().code == ErrorCode::InvalidArgs ? "refused" : "refused, kind lost";
    return added->value_or("(more)");
}

TEST(MessagePieceQuery, ReadsPiecesAndRefusesAnythingElse) {
    // The two flags give three outcomes: refused, a piece, or neither, which stands for a whole
    // message sent without pieces. When `refused` is set, `piece` is not looked at.
    struct Case {
        std::string query;
        std::optional<MessagePiece> piece; // none: a whole message
        bool refused = false;
    };
    // The parameters may come in either order, but both `upload` and `piece` are needed, and
    // `last` may only be 1. Repeated or unknown parameters, a trailing "&", percent escapes and an
    // index too large for 64 bits are refused rather than skipped or cut short.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"upload=p1-2&piece=0", MessagePiece{"p1-2", 0, false}},
        {"upload=a&piece=12&last=1", MessagePiece{"a", 12, true}},
        {"piece=3&upload=B-9&last=1", MessagePiece{"B-9", 3, true}},
        {"upload=a", std::nullopt, true},
        {"piece=1", std::nullopt, true},
        {"upload=&piece=1", std::nullopt, true},
        {"upload=../x&piece=1", std::nullopt, true},
        {"upload=a%20b&piece=1", std::nullopt, true},
        {"upload=a&piece=-1", std::nullopt, true},
        {"upload=a&piece=1x", std::nullopt, true},
        {"upload=a&piece=99999999999999999999999", std::nullopt, true},
        {"upload=a&piece=1&last=0", std::nullopt, true},
        {"upload=a&piece=1&piece=2", std::nullopt, true},
        {"upload=a&piece=1&key=x", std::nullopt, true},
        {"upload=a&piece=1&", std::nullopt, true},
        {"upload=" + std::string(65, 'a') + "&piece=0", std::nullopt, true},
    };
    for (const Case &item : cases) {
        // The result has two layers: the outer one says whether the query was acceptable, the
        // inner one whether it named a piece. An empty query passes the outer layer and leaves the
        // inner one empty.
        auto read = read_piece_query(item.query);
        if (item.refused) {
            ASSERT_FALSE(read) << item.query;
            EXPECT_EQ(read.error().code, ErrorCode::InvalidArgs) << item.query;
            continue;
        }
        ASSERT_TRUE(read) << item.query << ": " << read.error();
        // This has to stop the test on a mismatch, since the lines below dereference the inner
        // value.
        ASSERT_EQ(read->has_value(), item.piece.has_value()) << item.query;
        if (item.piece) {
            EXPECT_EQ((*read)->upload, item.piece->upload) << item.query;
            EXPECT_EQ((*read)->index, item.piece->index) << item.query;
            EXPECT_EQ((*read)->last, item.piece->last) << item.query;
        }
    }
}

TEST(MessagePieces, JoinsPiecesInOrderPerWindowAndUpload) {
    // A piece belongs to its window and upload name together, so window 1's "a" and window 2's "a"
    // grow separately.
    MessagePieces pieces;
    // Two messages of one window and one of another, interleaved.
    EXPECT_EQ(outcome(pieces.add(1, {"a", 0, false}, "{\"x\":")), "(more)");
    EXPECT_EQ(outcome(pieces.add(1, {"b", 0, false}, "[1,")), "(more)");
    EXPECT_EQ(outcome(pieces.add(2, {"a", 0, false}, "\"other")), "(more)");
    EXPECT_EQ(outcome(pieces.add(1, {"a", 1, false}, "\"é")), "(more)");
    EXPECT_EQ(outcome(pieces.add(1, {"b", 1, true}, "2]")), "[1,2]");
    EXPECT_EQ(outcome(pieces.add(1, {"a", 2, true}, "\"}")), "{\"x\":\"é\"}");
    // Both messages of window 1 are finished and no longer counted. What remains is window 2's
    // first piece, a quote and five letters, which makes 6 bytes.
    EXPECT_EQ(pieces.held_bytes(), 6u);
    EXPECT_EQ(outcome(pieces.add(2, {"a", 1, true}, " window\"")), "\"other window\"");
    EXPECT_EQ(pieces.held_bytes(), 0u);
    // A one-piece upload is whole at once.
    EXPECT_EQ(outcome(pieces.add(3, {"c", 0, true}, "7")), "7");
}

TEST(MessagePieces, APieceOutOfOrderDropsTheWholeUpload) {
    MessagePieces pieces;
    ASSERT_EQ(outcome(pieces.add(1, {"a", 0, false}, "abc")), "(more)");
    EXPECT_EQ(outcome(pieces.add(1, {"a", 2, true}, "def")), "refused"); // piece 1 never came
    // The refusal also threw away the three bytes already held. That is why piece 1, which would
    // have fitted before, is refused next.
    EXPECT_EQ(pieces.held_bytes(), 0u);
    EXPECT_EQ(outcome(pieces.add(1, {"a", 1, true}, "def")), "refused") << "the upload is gone";
    EXPECT_EQ(outcome(pieces.add(1, {"z", 1, true}, "x")), "refused") << "never started";
    // Another window cannot continue it.
    ASSERT_EQ(outcome(pieces.add(1, {"b", 0, false}, "abc")), "(more)");
    EXPECT_EQ(outcome(pieces.add(2, {"b", 1, true}, "def")), "refused");
    // The refused attempt from window 2 did not touch window 1's upload of the same name, which
    // still completes.
    EXPECT_EQ(outcome(pieces.add(1, {"b", 1, true}, "def")), "abcdef");
}

TEST(MessagePieces, AReloadedPageOrAClosedWindowLeavesNothingHeld) {
    MessagePieces pieces;
    ASSERT_EQ(outcome(pieces.add(1, {"a", 0, false}, "stale ")), "(more)");
    // The page reloaded and names a new message the same: it starts afresh.
    ASSERT_EQ(outcome(pieces.add(1, {"a", 0, false}, "fresh ")), "(more)");
    EXPECT_EQ(outcome(pieces.add(1, {"a", 1, true}, "text")), "fresh text");
    ASSERT_EQ(outcome(pieces.add(1, {"b", 0, false}, "12345")), "(more)");
    ASSERT_EQ(outcome(pieces.add(2, {"b", 0, false}, "678")), "(more)");
    // Window 1 gives up its five bytes while window 2 keeps "678", although both uploads are
    // called "b".
    pieces.forget_window(1);
    EXPECT_EQ(pieces.held_bytes(), 3u);
    EXPECT_EQ(outcome(pieces.add(1, {"b", 1, true}, "x")), "refused");
    EXPECT_EQ(outcome(pieces.add(2, {"b", 1, true}, "9")), "6789");
}

TEST(MessagePieces, PiecesBeyondTheCapAreRefusedAndDropped) {
    // The cap is inclusive and shared: 6 + 4 bytes fill it exactly and are accepted, and one more
    // byte would make 11.
    MessagePieces pieces(10);
    ASSERT_EQ(outcome(pieces.add(1, {"a", 0, false}, "123456")), "(more)");
    ASSERT_EQ(outcome(pieces.add(2, {"b", 0, false}, "1234")), "(more)");
    EXPECT_EQ(outcome(pieces.add(1, {"a", 1, true}, "7")), "refused")
        << "the cap counts every window's pieces";
    // The refused upload lost its first six bytes as well, leaving only the other window's four.
    // Those and the six that follow reach the cap of 10 again and are accepted.
    EXPECT_EQ(pieces.held_bytes(), 4u);
    EXPECT_EQ(outcome(pieces.add(2, {"b", 1, true}, "567890")), "1234567890");
}

} // namespace
} // namespace quillmark::gtk
