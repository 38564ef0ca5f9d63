// One-use downloads of the browser backend: each token taken once, none after its time, and the
// file names the browser is told.
#include "shell/browser/download_offers.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace quillmark {
namespace {

// Checks how long a download token stays usable and how a name is reduced before the browser sees
// it. The helper backs each offer with an empty in-memory file, so the tests need no disk. Time is
// passed in to add(), take() and sweep(), which lets expiry be tested without waiting.
DownloadOffer offer_named(std::string name) {
    return DownloadOffer{FileDescriptor(::memfd_create("offer", MFD_CLOEXEC)), 0, std::move(name)};
}

TEST(DownloadOffersTest, AnOfferIsTakenOnceAndOnlyWithinItsTime) {
    DownloadOffers offers;
    const auto start = DownloadOffers::Clock::now();
    auto first = offers.add(offer_named("a"), start);
    auto second = offers.add(offer_named("b"), start);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->size(), 64U);

    // Asking with 63 of the 64 characters must also leave the offer in place, since the full token
    // is taken next.
    EXPECT_FALSE(offers.take(first->substr(0, 63), start)) << "a token's prefix is no token";
    auto taken = offers.take(*first, start);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, "a");
    EXPECT_TRUE(taken->file.valid());
    EXPECT_FALSE(offers.take(*first, start)) << "spent";

    // The end of the lifetime is exclusive: at exactly start + lifetime the offer is already gone.
    EXPECT_FALSE(offers.take(*second, start + DownloadOffers::lifetime)) << "expired";
    auto third = offers.add(offer_named("c"), start);
    ASSERT_TRUE(third);
    offers.sweep(start + DownloadOffers::lifetime);
    // Asked as of start, when the offer would still be in time, so only the sweep can explain the
    // refusal.
    EXPECT_FALSE(offers.take(*third, start)) << "swept";
    auto fourth = offers.add(offer_named("d"), start);
    ASSERT_TRUE(fourth);
    offers.clear();
    EXPECT_FALSE(offers.take(*fourth, start)) << "cleared";
}

TEST(DownloadOffersTest, FileNamesKeepOnlyPlainCharacters) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // Replacement goes byte by byte: a quote, CR and LF in a row give three underscores, and the
    // two UTF-8 bytes of "ü" give two. An empty name becomes "download", a leading dot gets that
    // word in front, and 200 characters are cut to 120.
    const Case cases[] = {
        {"quillmark-trading-full-backup-2026-12-16.json",
         "quillmark-trading-full-backup-2026-12-16.json"},
        {"a \"b\"\r\nSet-Cookie: x.json", "a__b___Set-Cookie__x.json"},
        {"", "download"},
        {".hidden", "download.hidden"},
        {"ü.json", "__.json"},
        {std::string(200, 'x'), std::string(120, 'x')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(download_file_name(c.name), c.expected) << c.name;
}

} // namespace
} // namespace quillmark
