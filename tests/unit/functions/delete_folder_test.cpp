// DeleteFolder on trees the tests build.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "unit/registry/settings_env.h"

using vxo::testing::RunInChild;
using vxo::testing::WriteText;
namespace fs = std::filesystem;

namespace {

// Builds its trees below the fixture's root_, so the recursive deletes under test work on folders
// the tests made themselves.
class DeleteFolderTest : public vxo::testing::SettingsTest {
 protected:
  // A bundle-like tree: files, nested folders, a read-only file.
  fs::path MakeTree(const std::string& name) {
    fs::path top = root_ / name;
    WriteText(top / "MainIndex.html", "<html>");
    WriteText(top / "js" / "fun.js", "x");
    WriteText(top / "style" / "default" / "img" / "a.png", "p");
    fs::create_directories(top / "empty");
    WriteText(top / "readonly.txt", "r");
    // On POSIX systems the right to remove a file comes from the folder that holds it, not from
    // the file's own mode, so this file must not stop the deletion.
    fs::permissions(top / "readonly.txt", fs::perms::owner_read);
    return top;
  }
};

}  // namespace

TEST_F(DeleteFolderTest, RemovesTheWholeTree) {
  fs::path top = MakeTree("Velmora");
  // The path is accepted with a trailing slash here and without one below.
  EXPECT_TRUE(DeleteFolder(top.string() + "/"));
  EXPECT_FALSE(fs::exists(top));
  top = MakeTree("Velmora2");
  EXPECT_TRUE(DeleteFolder(top.string()));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_FALSE(DeleteFolder(top.string())) << "a missing folder";
}

TEST_F(DeleteFolderTest, EntriesWithALeadingDotStay) {
  fs::path top = MakeTree("Velmora");
  WriteText(top / ".hidden", "h");
  fs::create_directories(top / ".cache" / "deep");
  // The dot entries are passed over, so the folder cannot become empty and the result is false
  // although the ordinary entries are gone.
  EXPECT_FALSE(DeleteFolder(top.string()));
  // Everything else went; the folder stays for the dot entries.
  std::vector<std::string> left;
  for (auto& entry : fs::recursive_directory_iterator(top)) left.push_back(fs::relative(entry.path(), top));
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".cache", ".cache/deep", ".hidden"}));
}

// The failure has to travel upwards: .keep holds "sub" in place, "sub" holds the top folder, and
// the outer call returns false. The plain file beside .keep is still removed.
TEST_F(DeleteFolderTest, ASubfolderThatStaysIsAFailure) {
  fs::path top = root_ / "Velmora";
  WriteText(top / "sub" / ".keep", "k");
  WriteText(top / "sub" / "plain", "p");
  EXPECT_FALSE(DeleteFolder(top.string()));
  EXPECT_TRUE(fs::exists(top / "sub" / ".keep"));
  EXPECT_FALSE(fs::exists(top / "sub" / "plain"));
}

TEST_F(DeleteFolderTest, LengthLimits) {
  fs::path top = root_ / "t";
  WriteText(top / "MainIndex.html", "<html>");
  EXPECT_FALSE(DeleteFolder(""));
  EXPECT_FALSE(DeleteFolder("/"));
  EXPECT_FALSE(DeleteFolder("C:\\"));
  EXPECT_FALSE(DeleteFolder("/ab"));
  // 260 bytes or more: refused, with the folder there.
  std::string padded = top.string();
  while (padded.size() < 259) padded += "/";
  // Repeated slashes name the same folder, so padding changes the length of the path without
  // changing its target.
  EXPECT_TRUE(fs::exists(padded));
  std::string tooLong = padded + "/";
  ASSERT_EQ(tooLong.size(), 260u);
  EXPECT_FALSE(DeleteFolder(tooLong));
  EXPECT_TRUE(fs::exists(top / "MainIndex.html"));
  // The same folder is refused at 260 bytes and deleted at 259, which fixes the limit exactly.
  EXPECT_TRUE(DeleteFolder(padded));
  EXPECT_FALSE(fs::exists(top));
  // Sub-folders are held to the same limit as they are reached.
  WriteText(top / "sub" / "x", "x");
  padded = top.string();
  while (padded.size() < 258) padded += "/";
  // The top path passes at 258 bytes including its final slash, and adding "sub" makes 258 + 3 =
  // 261, so the refusal comes from the sub-folder and its file survives.
  EXPECT_FALSE(DeleteFolder(padded)) << "its sub-folder's path is 261 bytes";
  EXPECT_TRUE(fs::exists(top / "sub" / "x"));
}

TEST_F(DeleteFolderTest, LinksAreRemovedNotFollowed) {
  fs::path outside = root_ / "outside";
  WriteText(outside / "precious", "keep");
  fs::path top = root_ / "Velmora";
  fs::create_directories(top);
  fs::create_directory_symlink(outside, top / "dirlink");
  fs::create_symlink(outside / "precious", top / "filelink");
  // A chmod made through a link acts on the target, so this unusual mode would reveal a delete
  // that changes permissions on "filelink" before removing it.
  fs::permissions(outside / "precious", fs::perms::owner_read);
  EXPECT_TRUE(DeleteFolder(top.string()));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_EQ(vxo::testing::ReadText(outside / "precious"), "keep");
  EXPECT_EQ(fs::status(outside / "precious").permissions() & fs::perms::all, fs::perms::owner_read)
      << "a link's target keeps its permissions";
}

// After the first failure nothing more is deleted: entries listed before the
// failing one are gone, those after it stay.
TEST_F(DeleteFolderTest, StopsDeletingAfterTheFirstFailure) {
  // The folder is filled with names on both sides of the failing one, wherever the file system
  // happens to list it.
  fs::path top = root_ / "Velmora";
  for (int i = 0; i < 12; ++i) WriteText(top / ("f" + std::to_string(i)), "x");
  WriteText(top / "sub1" / "inner", "x");
  WriteText(top / "locked" / "cannot", "x");
  WriteText(top / "sub2" / "inner", "x");

  // The order the folder lists its entries in.
  std::vector<std::string> order;
  // The listing order is up to the file system, so it is recorded once the tree is complete and
  // before anything is deleted, and the expectations are built from it.
  DIR* dir = ::opendir(top.c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') order.push_back(entry->d_name);
  }
  ::closedir(dir);
  auto locked = std::find(order.begin(), order.end(), "locked");
  ASSERT_NE(locked, order.end());

  // The locked folder cannot be emptied by an ordinary user.
  int status = RunInChild(
      [&]() {
        // Mode 0500 lets the owner list and enter the folder but not remove its entries. This runs
        // in an unprivileged child because root is not bound by mode bits. The return codes
        // separate a failed chmod (10) from an unexpected success (11).
        if (::chmod((top / "locked").c_str(), 0500) != 0) return 10;
        return DeleteFolder(top.string()) ? 11 : 0;
      },
      /*unprivileged=*/true, root_);
  ASSERT_EQ(status, 0);
  for (auto it = order.begin(); it != order.end(); ++it) {
    // Comparing positions works because vector iterators are ordered. The locked folder itself is
    // not below its own position, so it is expected to stay.
    bool expectGone = it < locked;
    EXPECT_EQ(fs::exists(top / *it), !expectGone) << *it << (expectGone ? " listed before" : " listed after");
  }
  EXPECT_TRUE(fs::exists(top / "locked" / "cannot"));
}
