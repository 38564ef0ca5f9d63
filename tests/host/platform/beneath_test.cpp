// Removing files and folders beneath a root: everything named goes, links are never followed, and
// a success answer means the thing is really gone.
#include "platform/beneath.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file_bytes;

// Folder names both short and long: a long name lives outside the path object, a short one inside.
const char *const folder_names[] = {
    "t1",
    "trade-1765800000000-screenshots",
    "profile_a1b2c3d4e5f60718293a4b5c6d7e8f90_images_with_a_name_well_past_any_small_buffer",
};

TEST(RemoveTreeBeneath, RemovesAFolderWithNestedFilesWhateverItsNameLength) {
    for (const char *name : folder_names) {
        // The rounds share the same lines, so the trace tells which folder name a failure belongs
        // to.
        SCOPED_TRACE(name);
        TempDir root;
        const fs::path folder = root.path() / "images" / name;
        write_file_bytes(folder / "executed.jpg", "a");
        write_file_bytes(folder / "gallery" / "1.jpg", "b");
        // A neighbour in the same parent folder: a removal that began one level too high would
        // take it along.
        write_file_bytes(root.path() / "images" / "keep.jpg", "c");
        ASSERT_TRUE(remove_tree_beneath(root.path(), folder));
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(fs::exists(root.path() / "images" / "keep.jpg"));
    }
}

TEST(RemoveTreeBeneath, RemovesASingleFileAndCountsAMissingOneAsGone) {
    for (const char *name : folder_names) {
        SCOPED_TRACE(name);
        TempDir root;
        const fs::path file = root.path() / name;
        write_file_bytes(file, "x");
        ASSERT_TRUE(remove_tree_beneath(root.path(), file));
        EXPECT_FALSE(fs::exists(file));
        // The second call finds nothing to remove and must still answer success, because what the
        // caller wants is that the file is gone. A repeated clean-up therefore does not fail.
        EXPECT_TRUE(remove_tree_beneath(root.path(), file));
    }
}

TEST(RemoveTreeBeneath, RemovesALinkInsideWithoutTouchingItsTarget) {
    TempDir root;
    TempDir outside;
    write_file_bytes(outside.path() / "precious.txt", "keep");
    const fs::path folder = root.path() / "trade-1765800000000-screenshots";
    write_file_bytes(folder / "a.jpg", "a");
    // A walk that treated the link as an ordinary folder would go into the other directory and
    // delete precious.txt. The link itself has to go all the same, since a folder that still has
    // an entry cannot be removed.
    fs::create_directory_symlink(outside.path(), folder / "link");
    ASSERT_TRUE(remove_tree_beneath(root.path(), folder));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(outside.path() / "precious.txt"));
}

TEST(RemoveTreeBeneath, RefusesAPathOutsideTheRoot) {
    TempDir root;
    TempDir outside;
    write_file_bytes(outside.path() / "x" / "a.txt", "a");
    // The path exists on purpose. A missing one could count as already gone and answer success, so
    // only an existing one shows that the refusal comes from where it lies.
    EXPECT_FALSE(remove_tree_beneath(root.path(), outside.path() / "x"));
    EXPECT_TRUE(fs::exists(outside.path() / "x" / "a.txt"));
}

} // namespace
} // namespace quillmark
