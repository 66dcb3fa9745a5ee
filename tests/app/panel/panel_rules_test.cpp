// The file panel's window-free rules: Back's history, the folder for new documents, the list's
// hint, the trash and the rename.
#include "app/panel/panel_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/model/messages.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing the result with known text
// also proves that the file is there.
std::string Read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PanelFolders, BackUndoesOnlyTheLastChange) {
  TPanelFolders folders;
  // The first folder has no predecessor, so the change reports nothing to go back to; from the
  // second folder on it reports true.
  EXPECT_FALSE(folders.PathChanged("/a"));
  EXPECT_TRUE(folders.PathChanged("/b"));
  EXPECT_TRUE(folders.PathChanged("/c"));
  // One step is remembered: after /a, /b, /c this gives /b, and /a is out of reach. A further Back
  // returns an empty string and leaves the panel's folder alone.
  EXPECT_EQ(folders.Back(), "/b");
  EXPECT_EQ(folders.PanelFolder, "/b");
  EXPECT_FALSE(folders.BackEnabled());
  EXPECT_EQ(folders.Back(), "");
  EXPECT_EQ(folders.PanelFolder, "/b");
}

TEST(PanelRules, CurrentFolderIsAWritableFolderAndNothingIsWrittenToFindOut) {
  TempDir dir;
  const std::string docs = (dir / "Documents").string() + "/";
  const fs::path folder = dir / "work";
  fs::create_directories(folder);
  // A user's own "test.txt" (and no other file) stays as it is.
  std::ofstream(folder / "test.txt") << "the user's notes";
  const fs::path locked = dir / "locked";
  // Mode 0500 lets the owner list and enter the folder but not create files in it; the end of the
  // test gives write permission back.
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  std::ofstream(dir / "file.tif") << "x";

  struct Case {
    const char* name;
    std::string lastDir;
    std::string folder;
  };
  const std::string fallback = docs + "TIFF_files/";
  const bool root = ::geteuid() == 0;  // root may write anywhere
  // Each expected folder ends in exactly one slash: "work" gains one, "work/" keeps its own.
  const Case cases[] = {
      {"writable folder", folder.string(), folder.string() + "/"},
      {"trailing slash kept", folder.string() + "/", folder.string() + "/"},
      {"empty", "", fallback},
      {"removed drive", (dir / "gone").string(), fallback},
      {"a file, not a folder", (dir / "file.tif").string(), fallback},
      {"read-only folder", locked.string(), root ? locked.string() + "/" : fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetCurrentFolder(c.lastDir, docs), c.folder);
  }
  EXPECT_EQ(Read(folder / "test.txt"), "the user's notes");
  // The count shows that no extra file was left behind, which the text of test.txt alone would not
  // reveal.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  ::chmod(locked.c_str(), 0700);
}

TEST(PanelRules, HintNamesRenameAndDeleteOnlyForASelectionInNormalMode) {
  const std::string refresh = "F5-" + MsgText("IE_Refresh");
  const std::string both = "F2-" + MsgText("IE_Rename") + ", DEL-" + MsgText("IE_Delete") + ", " + refresh;
  // The first argument switches the whole hint on; rename and delete also need the second argument
  // and normal mode.
  EXPECT_EQ(PanelHint(true, true, dmNormal), both);
  EXPECT_EQ(PanelHint(true, false, dmNormal), refresh);
  EXPECT_EQ(PanelHint(true, true, dmReadOnly), refresh);
  EXPECT_EQ(PanelHint(false, true, dmNormal), "");
}

TEST(PanelRules, DeleteMovesTheFileToTheUsersTrash) {
  TempDir dir;
  const ScopedEnv home("HOME", dir.path().string());
  // The trash lies under XDG_DATA_HOME, so pointing it into the test folder keeps the user's own
  // trash out of the test.
  const ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const fs::path file = dir / "scan 1.tif";
  std::ofstream(file) << "pages";
  std::string error;
  ASSERT_TRUE(MoveFileToTrash(file.string(), error)) << error;
  EXPECT_FALSE(fs::exists(file));
  const fs::path trash = dir / "data" / "Trash";
  EXPECT_EQ(Read(trash / "files" / "scan 1.tif"), "pages");
  const std::string info = Read(trash / "info" / "scan 1.tif.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  // The path is stored percent-encoded, the space as %20, while the trashed file keeps its plain
  // name. The test folder's own path is expected unescaped, so it must hold no character that
  // needs escaping.
  EXPECT_NE(info.find("Path=" + dir.path().string() + "/scan%201.tif"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  // A second file of that name is kept beside the first.
  std::ofstream(file) << "more pages";
  ASSERT_TRUE(MoveFileToTrash(file.string(), error)) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(trash / "files"), fs::directory_iterator()), 2);
  // Two entries with the first one's text unchanged mean that the second file got another name.
  EXPECT_EQ(Read(trash / "files" / "scan 1.tif"), "pages");
  // A file that is not there is said so.
  EXPECT_FALSE(MoveFileToTrash(file.string(), error));
  EXPECT_FALSE(error.empty());
}

TEST(PanelRules, RenameNeverReplacesAnotherFile) {
  TempDir dir;
  std::ofstream(dir / "a.tif") << "a";
  std::ofstream(dir / "b.tif") << "b";
  struct Case {
    const char* name;
    std::string newName;
  };
  const Case refused[] = {{"existing", "b.tif"}, {"empty", ""}, {"slash", "x/y.tif"}, {"dot dot", ".."}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Declared afresh for each case, so a message left by an earlier refusal cannot satisfy the
    // check.
    std::string error;
    EXPECT_FALSE(RenameWithoutReplacing((dir / "a.tif").string(), c.newName, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(dir / "a.tif"), "a");
    EXPECT_EQ(Read(dir / "b.tif"), "b");
  }
  std::string error;
  // The new name is a bare file name, taken within the file's own folder.
  ASSERT_TRUE(RenameWithoutReplacing((dir / "a.tif").string(), "c.tif", error)) << error;
  EXPECT_FALSE(fs::exists(dir / "a.tif"));
  EXPECT_EQ(Read(dir / "c.tif"), "a");
}

}  // namespace
