// An install killed half-way leaves its temporary file beside the program; the next start
// removes it and nothing else.
#include <gtest/gtest.h>

#include "app_updates/package_install.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::read_file_bytes;
using testing_support::write_file_bytes;

TEST(InterruptedUpdate, TheNextStartRemovesWhatAKilledInstallLeftBesideTheProgram) {
    testing_support::TempDir dir;
    const auto program = dir.path() / "quillmark";
    write_file_bytes(program, "the program");
    write_file_bytes(dir.path() / ".quillmark.update.tmp", "half a package");
    write_file_bytes(dir.path() / ".other.update.tmp", "another program's");
    EXPECT_EQ(update_temp_name(program), ".quillmark.update.tmp");

    remove_interrupted_update(program);

    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".quillmark.update.tmp"));
    EXPECT_EQ(read_file_bytes(program), "the program");
    EXPECT_EQ(read_file_bytes(dir.path() / ".other.update.tmp"), "another program's");
    remove_interrupted_update(program); // none left is no matter
    remove_interrupted_update({});
}

} // namespace
} // namespace quillmark
