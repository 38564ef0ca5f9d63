// The saved session in a real Secret Service (run by scripts/with-keyring; skipped elsewhere).
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop_auth/session_store.hpp"

namespace quillmark {
namespace {

TEST(SecretServiceStore, KeepsReadsAndRemovesTheSession) {
    if (!std::getenv("QUILLMARK_TEST_KEYRING"))
        GTEST_SKIP() << "needs scripts/with-keyring";
    auto store = make_secret_service_store();
    ASSERT_TRUE(store->open());
    EXPECT_FALSE(store->read());
    ASSERT_TRUE(store->write("first-token"));
    ASSERT_TRUE(store->write("second-token")); // replaces, never adds a second entry
    EXPECT_EQ(store->read(), "second-token");
    auto again = make_secret_service_store();
    ASSERT_TRUE(again->open());
    EXPECT_EQ(again->read(), "second-token");
    ASSERT_TRUE(store->remove());
    EXPECT_FALSE(store->read());
    EXPECT_TRUE(store->remove()); // nothing left to remove
}

} // namespace
} // namespace quillmark
