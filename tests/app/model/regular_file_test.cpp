// Regular files opened without following links or waiting on FIFOs.
#include "app/model/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/tstream.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Sets a regular file beside a link to it, a FIFO, a folder and a missing name, and expects only
// the file to open. Its identity must be the device and inode that stat gives.
TEST(RegularFile, OnlyARegularFileAtTheNameItselfOpens) {
  kestrava::test::TempDir dir;
  const fs::path file = dir / "page.txt";
  std::ofstream(file) << "twelve bytes";
  fs::create_symlink(file, dir / "link.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);

  TFileIdentity identity;
  const std::unique_ptr<THandleStream> opened = OpenRegularFile(file.string(), &identity);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Size(), 12);
  EXPECT_EQ(identity, (TFileIdentity{info.st_dev, info.st_ino}));
  // A FIFO without a writer would block an ordinary open, so returning at all is part of the
  // check.
  for (const char* refused : {"link.txt", "fifo.txt", "folder", "missing.txt"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(OpenRegularFile((dir / refused).string()), nullptr);
    std::string bytes;
    EXPECT_FALSE(ReadRegularFile((dir / refused).string(), 100, bytes));
  }

  std::string bytes;
  EXPECT_TRUE(ReadRegularFile(file.string(), 12, bytes));
  EXPECT_EQ(bytes, "twelve bytes");
  // The limit is inclusive: 12 bytes fit into 12, and at 11 the read fails instead of cutting the
  // text.
  EXPECT_FALSE(ReadRegularFile(file.string(), 11, bytes));

  bool isLink = false;
  ASSERT_TRUE(IdentityOfName((dir / "link.txt").string(), identity, isLink));
  EXPECT_TRUE(isLink);
  ASSERT_TRUE(IdentityOfName(file.string(), identity, isLink));
  EXPECT_FALSE(isLink);
  EXPECT_EQ(identity, (TFileIdentity{info.st_dev, info.st_ino}));
}

}  // namespace
