// The desktop's session-bus name by data folder: a second launch is handed over only to the
// running host of its own folder.
#include "shell/gtk/instance_id.hpp"

#include <gtest/gtest.h>

namespace quillmark::gtk {
namespace {

TEST(InstanceAppId, OneNamePerDataFolderAndTheUsualFolderKeepsTheAppsOwn) {
    const std::filesystem::path home = "/home/trader";
    const std::string usual =
        instance_app_id("app.quillmark.Trading", home / ".local/share/app.quillmark.Trading", home);
    EXPECT_EQ(usual, "app.quillmark.Trading");
    EXPECT_EQ(instance_app_id("app.quillmark.Trading",
                              home / ".local/share/./app.quillmark.Trading/", home),
              usual);
    EXPECT_EQ(instance_app_id("app.quillmark.Trading", std::nullopt, home), usual);

    const std::string other = instance_app_id(
        "app.quillmark.Trading", std::filesystem::path("/data/other/app.quillmark.Trading"), home);
    const std::string third = instance_app_id(
        "app.quillmark.Trading", std::filesystem::path("/data/third/app.quillmark.Trading"), home);
    EXPECT_NE(other, usual);
    EXPECT_NE(other, third);
    EXPECT_TRUE(other.starts_with("app.quillmark.Trading.d"));
    EXPECT_EQ(other.size(), usual.size() + 2 + 16);
    // The same folder, however it is written, is the same host.
    EXPECT_EQ(instance_app_id("app.quillmark.Trading",
                              std::filesystem::path("/data/other/./app.quillmark.Trading"), home),
              other);
    EXPECT_EQ(instance_app_id("app.quillmark.Trading",
                              std::filesystem::path("/data/other/app.quillmark.Trading"),
                              std::nullopt),
              other);
}

} // namespace
} // namespace quillmark::gtk
