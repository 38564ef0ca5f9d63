// Which addresses pages may open in the desktop's browser.
#include "shell/link_policy.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(LinkPolicyTest, OnlyTheConfiguredFormsOpen) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://quillmark.app/help", true},
        {"http://localhost:8080/x", true},
        {"mailto:support@quillmark.app", true},
        {"tel:0123456", true},
        {"tel:+44123", false}, // the form demands a word character first
        {"https://x", false},  // too short for the form
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"HTTPS://QUILLMARK.APP", false},
        {" https://quillmark.app", false},
        {"https://quillmark.app/\n--x", false},
        {"data:text/html,hi", false},
        {"", false},
    };
    for (const auto &[url, openable] : cases)
        EXPECT_EQ(is_openable_link(url), openable) << url;
}

} // namespace
} // namespace quillmark
