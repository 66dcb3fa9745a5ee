// Temporary folder setting, temporary names and atomic temporary files.
#include "core/ietempfiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/iefiles.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// True when name is folder + prefix + "-" + eight upper-case hexadecimal digits + suffix.
bool IsTempName(const std::string& name, const std::string& folder, const std::string& prefix,
                const std::string& suffix) {
  const std::string head = folder + prefix + "-";
  // The length is tested first, so the suffix offset below cannot wrap below zero. Folder "/t/",
  // prefix "IMG" and suffix ".tmp" give a head of 7 characters and a whole name of 7 + 8 + 4 = 19.
  if (name.size() != head.size() + 8 + suffix.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < head.size() + 8; ++i) {
    // isxdigit takes both cases, so islower is what turns away a to f. The casts matter because
    // these functions are undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Restores the process-wide setting after a test changes it.
class TempFolderSetting : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = IETempFolder(); }
  // Runs even when an ASSERT ends the test body early, so a changed folder does not leak into
  // later tests.
  void TearDown() override { IESetTempFolder(saved_); }

 private:
  std::string saved_;
};

TEST(IEMakeTempFileNameTest, FolderPrefixHexDigitsAndSuffixInOrder) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const std::string name = IEMakeTempFileName("ietemp", folder);
  EXPECT_TRUE(IsTempName(name, folder, "ietemp", ".tmp")) << name;
  EXPECT_FALSE(IEFileExists(name)) << "only a name is made";
}

TEST(IECreateTempFileTest, MakesAPrivateEmptyFile) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const std::string name = IECreateTempFile("IMG", folder);
  ASSERT_TRUE(IsTempName(name, folder, "IMG", ".tmp")) << name;
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask drops the file type bits; what is left must be exactly read and write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // The first file still exists, so the same prefix and folder must lead to another name.
  EXPECT_NE(IECreateTempFile("IMG", folder), name);
}

TEST(IECreateTempFileTest, ExtensionFollowsTheTmpSuffix) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const std::string name = IECreateTempFile("ietemp", folder, "tif");
  // The extension is passed without a dot and is added behind .tmp, not in place of it.
  EXPECT_TRUE(IsTempName(name, folder, "ietemp", ".tmp.tif")) << name;
  EXPECT_TRUE(IEFileExists(name));
}

TEST(IECreateTempFileTest, MissingFolderGivesNoName) {
  TempDir dir;
  // Failure shows as an empty name, which callers have to test for.
  EXPECT_EQ(IECreateTempFile("ietemp", (dir / "missing").string() + "/"), "");
}

TEST_F(TempFolderSetting, DefaultIsAPrivateFolderMadeOnce) {
  // An empty setting selects the default folder.
  IESetTempFolder("");
  const std::string path = IETempPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // A second call returns the folder already made instead of making another.
  EXPECT_EQ(IETempPath(), path);

  // This call creates the file as well as naming it, so the test has to unlink it.
  const std::string name = IEGetTempFileName();
  EXPECT_EQ(IEExtractFilePathW(name), path);
  EXPECT_TRUE(IEFileExists(name));
  ::unlink(name.c_str());
}

TEST_F(TempFolderSetting, SettingIsUsedWithASeparator) {
  TempDir dir;
  // The path goes in without a trailing slash: the setting reads back unchanged, while IETempPath
  // adds the separator that file names are appended to.
  IESetTempFolder(dir.path().string());
  EXPECT_EQ(IETempFolder(), dir.path().string());
  EXPECT_EQ(IETempPath(), dir.path().string() + "/");
  const std::string name = IEGetTempFileName();
  EXPECT_EQ(IEExtractFilePathW(name), dir.path().string() + "/");
  EXPECT_TRUE(IEFileExists(name));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    // Kept apart from saved_ because a variable set to an empty string and one not set both leave
    // saved_ empty, yet they are restored differently. The old value is copied before setenv,
    // which may invalidate the pointer from getenv.
    had_ = std::getenv(name) != nullptr;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, saved_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps over a newer value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

// A private folder is made in $TMPDIR when it can be, and elsewhere when $TMPDIR is missing,
// is a file, or cannot be written.
TEST(PrivateTempFolder, AnUnusableTmpdirFallsBackToTheSystemFolder) {
  TempDir dir;
  const std::string file = (dir.path() / "a-file").string();
  kestrava::test::WriteFileBytes(file, {'x'});
  struct Case {
    const char* name;
    std::string tmpdir;
    bool inTmpdir;
  };
  const Case cases[] = {
      {"Usable", dir.path().string(), true},
      {"Missing", (dir.path() / "missing").string(), false},
      {"AFile", file, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so TMPDIR is back to its old value before the next case sets
    // it.
    ScopedEnv env("TMPDIR", c.tmpdir);
    const std::string folder = IECreatePrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    // rfind with position 0 matches only at the start of the string. Comparing the outcome with
    // inTmpdir lets one line demand the prefix in the usable case and its absence in the two
    // others.
    EXPECT_EQ(folder.rfind(c.tmpdir + "/kestrava-" + std::to_string(::getpid()) + "-", 0) == 0, c.inTmpdir) << folder;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // rmdir removes only empty folders, so this checks that nothing was put inside, and it cleans
    // up the fallback folders, which lie outside dir.
    EXPECT_EQ(::rmdir(folder.c_str()), 0);
  }
}

// The folders of dead processes go with what is in them; those of live processes, those that
// hold a backup copy or anything but plain files, and other names stay.
TEST(PrivateTempFolder, StaleFoldersOfDeadProcessesAreRemoved) {
  TempDir root;
  const pid_t child = ::fork();
  // _exit ends the child without running exit handlers or flushing buffers copied from the parent.
  // Once waitpid has reaped it, its id names a process that no longer exists.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = "kestrava-" + std::to_string(child) + "-";
  const std::string live = "kestrava-" + std::to_string(::getpid()) + "-";
  for (const std::string& name : {dead + "AAAAAA", dead + "BBBBBB", dead + "CCCCCC", dead + "DDDDDD", live + "EEEEEE",
                                  std::string("kestrava-abc-FFFFFF")}) {
    ASSERT_TRUE(std::filesystem::create_directory(root.path() / name));
  }
  kestrava::test::WriteFileBytes(root.path() / (dead + "BBBBBB") / "ILIST-1.tmp", {1});
  kestrava::test::WriteFileBytes(root.path() / (dead + "CCCCCC") / "doc.bak", {1});
  std::filesystem::create_directory(root.path() / (dead + "DDDDDD") / "sub");
  // The two removed are AAAAAA, which is empty, and BBBBBB, which holds one plain file. CCCCCC
  // stays for its .bak file, DDDDDD for its subfolder, EEEEEE for its living process, and the last
  // because abc is no process id.
  EXPECT_EQ(IERemoveStaleTempFolders(root.path().string()), 2);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(root.path())) left.push_back(e.path().filename());
  std::vector<std::string> kept = {dead + "CCCCCC", dead + "DDDDDD", live + "EEEEEE", "kestrava-abc-FFFFFF"};
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

}  // namespace
