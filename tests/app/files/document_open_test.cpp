// Opening a document without a window: the write test and the read-only mark, the edit lock
// (which must leave the user's file untouched), why a file cannot be opened, the texts and
// progress of an open, and the placeholder and save question of pages that could not be read.
#include "app/files/document_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/model/document_state.h"
#include "core/iebitmap.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ReadFileBytes;
using kestrava::test::TempDir;

std::filesystem::path MakeFile(const TempDir& dir, const std::string& name, mode_t mode = 0644) {
  const auto file = dir / name;
  std::ofstream(file) << "page data";
  ::chmod(file.c_str(), mode);
  return file;
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DocumentOpenTest, ReadOnlyMeansNoWritePermissionForAnyone) {
  TempDir dir;
  EXPECT_FALSE(HasReadOnlyAttribute(MakeFile(dir, "a.tif").string()));
  EXPECT_TRUE(HasReadOnlyAttribute(MakeFile(dir, "b.tif", 0444).string()));
  // Writable by its group: not read-only.
  EXPECT_FALSE(HasReadOnlyAttribute(MakeFile(dir, "c.tif", 0464).string()));
  EXPECT_FALSE(HasReadOnlyAttribute((dir / "missing.tif").string()));
}

// Why a named file cannot be opened, whatever named it; nothing for a file that can be.
TEST(DocumentOpenTest, WhyAFileCannotBeReadIsNamed) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directory(dir / "folder.tif");
  ::mkfifo((dir / "fifo.tif").c_str(), 0600);
  struct Case {
    std::filesystem::path file;
    std::string reason;
  };
  const Case cases[] = {
      {MakeFile(dir, "page.tif"), ""},
      {dir / "missing.tif", "There is no such file."},
      {dir / "gone" / "missing.tif", "There is no such file."},
      {dir / "folder.tif", "It is not a file (a folder, a link or a device)."},
      {dir / "fifo.tif", "It is not a file (a folder, a link or a device)."},
      {"/dev/zero", "It is not a file (a folder, a link or a device)."},
  };
  for (const Case& c : cases) EXPECT_EQ(WhyNotReadable(c.file.string()), c.reason) << c.file;
  // A file its reader may not read (the superuser may read any: then as another user).
  const std::string locked = MakeFile(dir, "locked.tif", 0600).string();
  const auto refused = [&] { return WhyNotReadable(locked) == "You have no permission to read it."; };
  EXPECT_TRUE(::geteuid() == 0 ? kestrava::test::AsOtherUser(refused) : (::chmod(locked.c_str(), 0), refused()));
}

TEST(DocumentOpenTest, EditLockIsSeenElsewhereAndLeavesTheFileAsItWas) {
  TempDir dir;
  const auto file = MakeFile(dir, "doc.tif");
  struct stat before {};
  ::stat(file.c_str(), &before);
  const std::vector<unsigned char> bytes = ReadFileBytes(file);

  EXPECT_FALSE(TDocumentLock::LockedElsewhere(file.string()));
  {
    TDocumentLock lock;
    ASSERT_TRUE(lock.Acquire(file.string()));
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(TDocumentLock::LockedElsewhere(file.string()));
    // A second instance opening the document takes it as read-only but may still read it.
    TDocumentLock second;
    EXPECT_TRUE(second.Acquire(file.string()));
  }
  EXPECT_FALSE(TDocumentLock::LockedElsewhere(file.string()));

  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFileBytes(file), bytes);
  EXPECT_EQ(FolderListing(dir.path()), std::vector<std::string>{"doc.tif"});
}

TEST(DocumentOpenTest, LockOfAMissingFileFails) {
  TempDir dir;
  TDocumentLock lock;
  EXPECT_FALSE(lock.Acquire((dir / "none.tif").string()));
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(TDocumentLock::LockedElsewhere((dir / "none.tif").string()));
}

TEST(DocumentOpenTest, NewTIFFMessageNamesTheFilesAndAMultiPageSource) {
  EXPECT_EQ(NewTIFFMessage("/docs/x.tif", "/photos/x.JPG", 1),
            "A new TIFF file \"x.tif\" has been created from \"x.JPG\".");
  EXPECT_EQ(NewTIFFMessage("/docs/anim.tif", "/photos/anim.gif", 3),
            "A new multipage TIFF file \"anim.tif\" has been created from \"anim.gif\".");
}

TEST(DocumentOpenTest, LoadProgressRoundsHalvesToEven) {
  struct Case {
    int32_t handed, pages, percent;
  };
  const Case cases[] = {
      {0, 3, 33},  {1, 3, 67}, {2, 3, 100},  // a merge of three pages
      {0, 8, 12},                            // 12.5
      {2, 8, 38},                            // 37.5
      {0, 1, 100}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.handed) + " of " + std::to_string(c.pages));
    EXPECT_EQ(LoadProgressValue(c.handed, c.pages), c.percent);
  }
}

TEST(DocumentOpenTest, ErrorPlaceholderIsMarkedAndCannotPassForAPage) {
  TIEBitmap image(50, 50, ie1g);
  image.Fill(0);
  MakeErrorPlaceholder(image);
  ASSERT_EQ(image.GetPixelFormat(), ie24RGB);
  EXPECT_GT(image.GetWidth(), 100);
  EXPECT_GT(image.GetHeight(), image.GetWidth());
  // Frame at the corner, paper beside the cross, the cross at the centre.
  const TIERGBTriple corner = image.GetPixelAsRGB(0, 0);
  const TIERGBTriple paper = image.GetPixelAsRGB(image.GetWidth() / 2, 20);
  const TIERGBTriple centre = image.GetPixelAsRGB(image.GetWidth() / 2, image.GetHeight() / 2);
  EXPECT_LT(corner.r, 0x80);
  EXPECT_GT(paper.r, 0xC0);
  EXPECT_EQ(paper.r, paper.b);
  EXPECT_GT(centre.r, 0xA0);
  EXPECT_LT(centre.g, 0x40);
}

TEST(DocumentOpenTest, UnreadablePageSaysSoInItsThumbnail) {
  TPageCaption page;
  page.LoadFailed = true;
  EXPECT_EQ(PageInfo(page), "Unreadable");
}

}  // namespace
