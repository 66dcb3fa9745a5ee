// Temporary folder setting, temporary names and atomic temporary files.
#include "core/ietempfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>

#include "core/iefiles.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// True when name is folder + prefix + "-" + eight upper-case hexadecimal digits + suffix.
bool IsTempName(const std::string& name, const std::string& folder, const std::string& prefix,
                const std::string& suffix) {
  const std::string head = folder + prefix + "-";
  if (name.size() != head.size() + 8 + suffix.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < head.size() + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Restores the process-wide setting after a test changes it.
class TempFolderSetting : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = IETempFolder(); }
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_NE(IECreateTempFile("IMG", folder), name);
}

TEST(IECreateTempFileTest, ExtensionFollowsTheTmpSuffix) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const std::string name = IECreateTempFile("ietemp", folder, "tif");
  EXPECT_TRUE(IsTempName(name, folder, "ietemp", ".tmp.tif")) << name;
  EXPECT_TRUE(IEFileExists(name));
}

TEST(IECreateTempFileTest, MissingFolderGivesNoName) {
  TempDir dir;
  EXPECT_EQ(IECreateTempFile("ietemp", (dir / "missing").string() + "/"), "");
}

TEST_F(TempFolderSetting, DefaultIsAPrivateFolderMadeOnce) {
  IESetTempFolder("");
  const std::string path = IETempPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(IETempPath(), path);

  const std::string name = IEGetTempFileName();
  EXPECT_EQ(IEExtractFilePathW(name), path);
  EXPECT_TRUE(IEFileExists(name));
  ::unlink(name.c_str());
}

TEST_F(TempFolderSetting, SettingIsUsedWithASeparator) {
  TempDir dir;
  IESetTempFolder(dir.path().string());
  EXPECT_EQ(IETempFolder(), dir.path().string());
  EXPECT_EQ(IETempPath(), dir.path().string() + "/");
  const std::string name = IEGetTempFileName();
  EXPECT_EQ(IEExtractFilePathW(name), dir.path().string() + "/");
  EXPECT_TRUE(IEFileExists(name));
}

}  // namespace
