// File helpers: existence and size tests, directory creation, name parts.
#include "core/iefiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// Every path part keeps its closing separator, so path plus file name gives back the whole input.
// In "mixed/dir\a.b.JPG" the backslash is the last separator of either kind, and the last dot
// alone starts the extension.
TEST(FileNamePartsTest, SplitsAtEitherSeparator) {
  struct Case {
    const char* name;
    const char* path;
    const char* file;
    const char* ext;
    const char* extWithDot;
  };
  // A dot in a directory name does not count, so "dir.d/file" has no extension. In "trailing." the
  // extension is empty, yet the form with the dot still returns ".".
  const Case cases[] = {
      {"/home/u/Scan.TIF", "/home/u/", "Scan.TIF", "tif", ".tif"},
      {"C:\\Docs\\Page.Tiff", "C:\\Docs\\", "Page.Tiff", "tiff", ".tiff"},
      {"mixed/dir\\a.b.JPG", "mixed/dir\\", "a.b.JPG", "jpg", ".jpg"},
      {"noext", "", "noext", "", ""},
      {"dir.d/file", "dir.d/", "file", "", ""},
      {"folder/", "folder/", "", "", ""},
      {"trailing.", "", "trailing.", "", "."},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEExtractFilePathW(c.name), c.path) << c.name;
    EXPECT_EQ(IEExtractFileNameW(c.name), c.file) << c.name;
    EXPECT_EQ(IEExtractFileExtLower(c.name), c.ext) << c.name;
    EXPECT_EQ(IEExtractFileExtLowerW(c.name, true), c.extWithDot) << c.name;
  }
}

TEST(FileExistsTest, FilesAndDirectoriesAreTold) {
  TempDir dir;
  const std::string file = (dir / "f").string();
  kestrava::test::WriteFileBytes(file, {1});
  EXPECT_TRUE(IEFileExists(file));
  EXPECT_FALSE(IEDirectoryExists(file));
  EXPECT_FALSE(IEFileExists(dir.path().string()));
  EXPECT_TRUE(IEDirectoryExists(dir.path().string()));
  EXPECT_FALSE(IEFileExists((dir / "missing").string()));
  EXPECT_FALSE(IEDirectoryExists((dir / "missing").string()));
  EXPECT_FALSE(IEFileExists(""));
}

TEST(IEForceDirectoriesTest, CreatesMissingParentsWithOrWithoutTrailingSlash) {
  TempDir dir;
  const std::string plain = (dir / "a" / "b" / "c").string();
  EXPECT_TRUE(IEForceDirectories(plain));
  EXPECT_TRUE(IEDirectoryExists(plain));
  // The slash is joined to the string by hand, so the last part arrives already closed by a
  // separator.
  const std::string slashed = (dir / "x" / "y").string() + "/";
  EXPECT_TRUE(IEForceDirectories(slashed));
  EXPECT_TRUE(IEDirectoryExists((dir / "x" / "y").string()));
  EXPECT_TRUE(IEForceDirectories(plain)) << "an existing directory is success";
  EXPECT_TRUE(IEForceDirectories("/"));
}

TEST(IEForceDirectoriesTest, FailuresAreReported) {
  TempDir dir;
  const std::string file = (dir / "f").string();
  kestrava::test::WriteFileBytes(file, {1});
  // A regular file cannot hold a directory. This failure comes back as false, whereas an empty
  // name throws.
  EXPECT_FALSE(IEForceDirectories(file + "/sub"));
  try {
    IEForceDirectories("");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot Create Directory");
  }
}

TEST(IEGetFileSizeTest, SizesAboveFourGigabytesAndFailures) {
  TempDir dir;
  const std::string file = (dir / "sparse").string();
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The shift is done in off_t because 5 << 30 overflows a 32-bit int. The size is 5368709123; cut
  // to 32 bits it would read 1073741827.
  const off_t size = (off_t{5} << 30) + 3;
  // The result is kept so that the descriptor is closed either way; where the file system refuses
  // the length, the size check is left out.
  const bool sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  if (sized) {
    EXPECT_EQ(IEGetFileSize(file), static_cast<uint64_t>(size));
  }
  EXPECT_EQ(IEGetFileSize((dir / "missing").string()), kIEInvalidFileSize);
  EXPECT_EQ(IEGetFileSize(dir.path().string()), kIEInvalidFileSize);
}

}  // namespace
