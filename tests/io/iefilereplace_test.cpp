// Tests of the safe replacement of document files: every failure leaves the document as it was
// and no helper file behind; a writer that opens files by name writes a new file beside it; links are followed to the end of their chain unless someone else
// planted them in a shared folder; owner, group, permissions and hard links survive; a writable
// document in a folder the user cannot write is written in place; stale helper files of dead
// processes go with the next save. Cases that need another user run as root and drop to
// "nobody" in a child process, or are skipped.
#include "io/iefilereplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ietempfiles.h"
#include "platform/tstream.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/test_support.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;

const std::vector<unsigned char> kOld(3000, 'o');
const std::vector<unsigned char> kNew(4000, 'n');

// Writes kNew and says it went well.
bool WriteNew(TStream& stream) {
  stream.WriteBuffer(kNew.data(), int64_t(kNew.size()));
  return true;
}

// The id of a process that has ended.
pid_t DeadProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(doc_, kOld); }

  TempDir dir_;
  fs::path doc_ = dir_ / "doc.tif";
};

// Every way a save can fail: the result or the exception says so, the document keeps its old
// contents, and no helper file stays in the folder.
TEST_F(FileReplace, FailuresLeaveTheDocumentAndNoHelperFile) {
  struct Case {
    const char* name;
    std::string file;                            // relative to the folder
    std::function<bool(TStream&)> write;
    enum { False, Throws, CreateError, WriteError } outcome;
    int64_t sizeLimit;                           // -1: none
    int error;                                   // the system's reason recorded, 0: none
    std::string folder;                          // and the folder it names
  };
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  const auto before = FolderContents(dir_.path());
  const Case cases[] = {
      {"WriterReturnsFalse", "doc.tif", [](TStream&) { return false; }, Case::False, -1, 0, {}},
      {"WriterThrows", "doc.tif", [](TStream&) -> bool { throw std::runtime_error("writer"); }, Case::Throws, -1, 0, {}},
      {"DiskFullMidway", "doc.tif", WriteNew, Case::WriteError, 1000, EFBIG, dir_.path().string()},
      {"NoSuchFolder", "missing/doc.tif", WriteNew, Case::CreateError, -1, ENOENT, (dir_ / "missing").string()},
      {"LinkLoop", "loop-a", WriteNew, Case::CreateError, -1, 0, {}},
  };
  IETakeFileWriteFailure();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = (dir_ / c.file).string();
    std::unique_ptr<FileSizeLimit> limit = c.sizeLimit >= 0 ? std::make_unique<FileSizeLimit>(c.sizeLimit) : nullptr;
    switch (c.outcome) {
      case Case::False: EXPECT_FALSE(IEWriteFileReplacing(name, c.write)); break;
      case Case::Throws: EXPECT_THROW(IEWriteFileReplacing(name, c.write), std::runtime_error); break;
      case Case::CreateError: EXPECT_THROW(IEWriteFileReplacing(name, c.write), EFCreateError); break;
      case Case::WriteError: EXPECT_THROW(IEWriteFileReplacing(name, c.write), EWriteError); break;
    }
    limit.reset();
    const TIEReason recorded = IETakeFileWriteFailure();
    if (c.error == 0) {
      EXPECT_TRUE(recorded.Empty()) << recorded.Text;
    } else {
      EXPECT_EQ(recorded.Kind, TIEReasonKind::FileNotWritten);
      EXPECT_EQ(recorded.Numbers, std::vector<int64_t>{c.error});
      EXPECT_EQ(recorded.Subject, c.folder);
    }
    EXPECT_EQ(ReadFileBytes(doc_), kOld);
    EXPECT_EQ(FolderContents(dir_.path()), before);
  }
}

// A writer that opens the file by its name (as a printer does) is given a new, empty file
// beside the document, never the document; its stream reads back what the writer put there.
// The contents take the document's place when the writer says so, and not otherwise.
TEST_F(FileReplace, AWriterByNameGetsANewFileBesideTheDocument) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "refused");
    std::string given;
    std::vector<unsigned char> readBack(kNew.size());
    const bool written = IEWriteFileReplacingByName(doc_.string(), [&](const std::string& newName, TStream& stream) {
      given = newName;
      EXPECT_EQ(fs::file_size(newName), 0u);
      EXPECT_EQ(ReadFileBytes(doc_), kOld);
      WriteFileBytes(newName, kNew);
      EXPECT_EQ(stream.Read(readBack.data(), int64_t(readBack.size())), int64_t(kNew.size()));
      return keep;
    });
    EXPECT_EQ(written, keep);
    EXPECT_EQ(fs::path(given).parent_path(), dir_.path());
    EXPECT_NE(fs::path(given).filename(), "doc.tif");
    EXPECT_EQ(readBack, kNew);
    EXPECT_EQ(ReadFileBytes(doc_), keep ? kNew : kOld);
    EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"doc.tif"});
  }
}

// A writer by name that could not write its file whole (a limit on file sizes stands in for a
// full disk) leaves the reason the system gives for it recorded, naming the folder; one that
// stopped for a reason of its own leaves none, and no byte more in the file.
TEST_F(FileReplace, AWriterByNameThatFellShortLeavesTheSystemsReason) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "stopped");
    IETakeFileWriteFailure();
    std::unique_ptr<FileSizeLimit> limit = full ? std::make_unique<FileSizeLimit>(1000) : nullptr;
    int64_t left = -1;
    EXPECT_FALSE(IEWriteFileReplacingByName(doc_.string(), [&](const std::string& newName, TStream& stream) {
      // As a printer writes: by the name, its errors its own.
      FILE* file = std::fopen(newName.c_str(), "wb");
      std::fwrite(kNew.data(), 1, full ? kNew.size() : 500, file);
      std::fclose(file);
      left = stream.Size();
      return false;
    }));
    limit.reset();
    const TIEReason recorded = IETakeFileWriteFailure();
    EXPECT_EQ(left, full ? 1000 : 500);
    if (full) {
      EXPECT_EQ(recorded.Kind, TIEReasonKind::FileNotWritten);
      EXPECT_EQ(recorded.Numbers, std::vector<int64_t>{EFBIG});
      EXPECT_EQ(recorded.Subject, dir_.path().string());
    } else {
      EXPECT_TRUE(recorded.Empty()) << recorded.Text;
    }
    EXPECT_EQ(ReadFileBytes(doc_), kOld);
    EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"doc.tif"});
  }
}

// A copy under a new name never replaces a file: a name taken meanwhile is passed over for the
// next one asked for; the copy keeps the contents and permission bits. A copy that does not fit
// (a limit on file sizes) leaves no file and the system's reason recorded.
TEST_F(FileReplace, ACopyUnderANewNameReplacesNoFileAndSaysWhyItFailed) {
  ASSERT_EQ(chmod(doc_.c_str(), 0640), 0);
  const std::vector<unsigned char> taken = {'t'};
  WriteFileBytes(dir_ / "taken.tif", taken);
  std::vector<std::string> names = {(dir_ / "taken.tif").string(), (dir_ / "copy.tif").string()};
  size_t asked = 0;
  const auto freeName = [&] { return names[std::min(asked++, names.size() - 1)]; };
  const int source = ::open(doc_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  EXPECT_EQ(IECopyToNewFile(source, doc_.string(), freeName), (dir_ / "copy.tif").string());
  EXPECT_EQ(ReadFileBytes(dir_ / "taken.tif"), taken);
  EXPECT_EQ(ReadFileBytes(dir_ / "copy.tif"), kOld);
  EXPECT_EQ(fs::status(dir_ / "copy.tif").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(IETakeFileWriteFailure().Empty());
  names = {(dir_ / "copy2.tif").string()};
  asked = 0;
  {
    FileSizeLimit limit(1000);
    EXPECT_EQ(IECopyToNewFile(source, doc_.string(), freeName), "");
  }
  ::close(source);
  const TIEReason recorded = IETakeFileWriteFailure();
  EXPECT_EQ(recorded.Kind, TIEReasonKind::FileNotWritten);
  EXPECT_EQ(recorded.Numbers, std::vector<int64_t>{EFBIG});
  EXPECT_EQ(recorded.Subject, dir_.path().string());
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"copy.tif", "doc.tif", "taken.tif"}));
}

// A batch changes no named file before its commit, which puts every written file in place
// (a new one, and an existing one keeping its permission bits); a writer's failure or a batch
// dropped without commit leaves the files as they were and no helper; a hard-linked document is
// written in place at once.
TEST_F(FileReplace, ABatchPutsItsFilesInPlaceOnlyOnCommit) {
  ASSERT_EQ(chmod(doc_.c_str(), 0640), 0);
  const fs::path fresh = dir_ / "page-2.tif";
  {
    TIEFileReplaceBatch dropped;
    ASSERT_TRUE(dropped.Write(doc_.string(), WriteNew));
    EXPECT_FALSE(dropped.Write(fresh.string(), [](TStream&) { return false; }));
  }
  EXPECT_EQ(ReadFileBytes(doc_), kOld);
  EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"doc.tif"});

  TIEFileReplaceBatch batch;
  ASSERT_TRUE(batch.Write(doc_.string(), WriteNew));
  ASSERT_TRUE(batch.Write(fresh.string(), WriteNew));
  EXPECT_EQ(ReadFileBytes(doc_), kOld);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(batch.Commit().empty());
  EXPECT_EQ(ReadFileBytes(doc_), kNew);
  EXPECT_EQ(ReadFileBytes(fresh), kNew);
  EXPECT_EQ(fs::status(doc_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"doc.tif", "page-2.tif"}));

  const fs::path other = dir_ / "other-name.tif";
  fs::create_hard_link(doc_, other);
  WriteFileBytes(doc_, kOld);
  TIEFileReplaceBatch linked;
  ASSERT_TRUE(linked.Write(doc_.string(), WriteNew));
  EXPECT_EQ(ReadFileBytes(other), kNew);
  EXPECT_TRUE(linked.Commit().empty());
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"doc.tif", "other-name.tif", "page-2.tif"}));
}

// Chains of relative and absolute links lead to the document, also across folders and when
// the last link names a file that does not exist yet; every link stays a link.
TEST_F(FileReplace, LinksAreFollowedToTheEndOfTheirChain) {
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(fs::path("..") / "doc.tif", dir_ / "sub" / "up");
  fs::create_symlink(dir_ / "sub" / "up", dir_ / "absolute");
  fs::create_symlink("absolute", dir_ / "first");
  ASSERT_TRUE(IEWriteFileReplacing((dir_ / "first").string(), WriteNew));
  EXPECT_EQ(ReadFileBytes(doc_), kNew);
  for (const auto& link : {dir_ / "first", dir_ / "absolute", dir_ / "sub" / "up"}) EXPECT_TRUE(fs::is_symlink(link));

  fs::create_symlink("later.tif", dir_ / "dangling-2");
  fs::create_symlink("dangling-2", dir_ / "dangling-1");
  ASSERT_TRUE(IEWriteFileReplacing((dir_ / "dangling-1").string(), WriteNew));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling-1"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling-2"));
  EXPECT_EQ(ReadFileBytes(dir_ / "later.tif"), kNew);
}

// In a sticky folder everyone may write, a link is followed only when it is the user's or the
// folder owner's: one planted by somebody else is refused and its target stays as it was.
TEST_F(FileReplace, LinksPlantedBySomebodyElseInASharedFolderAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs the superuser";
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const fs::path planted = shared / "planted.tif", own = shared / "own.tif";
  fs::create_symlink(doc_, planted);
  fs::create_symlink(doc_, own);
  ASSERT_EQ(lchown(planted.c_str(), kOtherUser, kOtherGroup), 0);
  EXPECT_THROW(IEWriteFileReplacing(planted.string(), WriteNew), EFCreateError);
  EXPECT_EQ(ReadFileBytes(doc_), kOld);
  EXPECT_EQ(FolderContents(shared), (std::vector<std::string>{"own.tif", "planted.tif"}));
  ASSERT_TRUE(IEWriteFileReplacing(own.string(), WriteNew));
  EXPECT_EQ(ReadFileBytes(doc_), kNew);
  // The same link in a folder that is not shared is the user's own business.
  const fs::path privateLink = dir_ / "private.tif";
  fs::create_symlink(doc_, privateLink);
  ASSERT_EQ(lchown(privateLink.c_str(), kOtherUser, kOtherGroup), 0);
  EXPECT_TRUE(IEWriteFileReplacing(privateLink.string(), WriteNew));
}

TEST_F(FileReplace, OwnerGroupAndPermissionsSurvive) {
  ASSERT_EQ(chmod(doc_.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(doc_.c_str(), kOtherUser, kOtherGroup), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(doc_.c_str(), &before), 0);
  ASSERT_TRUE(IEWriteFileReplacing(doc_.string(), WriteNew));
  struct stat after {};
  ASSERT_EQ(stat(doc_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(ReadFileBytes(doc_), kNew);
}

// A document with a second name is written in place: both names show the new contents, the
// file is the same file, and no helper stays.
TEST_F(FileReplace, HardLinkedDocumentsAreWrittenInPlace) {
  const fs::path other = dir_ / "other-name.tif";
  fs::create_hard_link(doc_, other);
  struct stat before {};
  ASSERT_EQ(stat(doc_.c_str(), &before), 0);
  ASSERT_TRUE(IEWriteFileReplacing(doc_.string(), WriteNew));
  struct stat after {};
  ASSERT_EQ(stat(doc_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadFileBytes(other), kNew);
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"doc.tif", "other-name.tif"}));
}

// When the disk fills up while the new contents are copied over a hard-linked document, the
// document is put back from its backup copy: same file, old contents, no helper file left, and
// the error says the file was left as it was. (The new contents and the backup fit on the disk;
// the document grown to the new size does not.)
TEST_F(FileReplace, AHardLinkedDocumentIsPutBackWhenTheCopyIntoPlaceFails) {
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  const std::vector<unsigned char> oldContents(16 * 1024, 'o'), newContents(40 * 1024, 'n');
  const ChildResult result = OnASmallDisk(disk, 80 * 1024, [&] {
    const fs::path doc = disk / "doc.tif";
    WriteFileBytes(doc, oldContents);
    fs::create_hard_link(doc, disk / "other-name.tif");
    struct stat before {};
    if (stat(doc.c_str(), &before) != 0) return false;
    std::string message;
    try {
      IEWriteFileReplacing(doc.string(), [&](TStream& stream) {
        stream.WriteBuffer(newContents.data(), int64_t(newContents.size()));
        return true;
      });
    } catch (const EWriteError& e) {
      message = e.what();
    }
    const TIEReason recorded = IETakeFileWriteFailure();
    struct stat after {};
    return recorded.Kind == TIEReasonKind::FileLeftAsItWas && recorded.Cause != nullptr &&
           recorded.Cause->Kind == TIEReasonKind::FileNotWritten &&
           recorded.Cause->Numbers == std::vector<int64_t>{ENOSPC} && recorded.Cause->Subject == disk.string() &&
           message.find("The file was left as it was.") != std::string::npos && stat(doc.c_str(), &after) == 0 &&
           after.st_ino == before.st_ino && ReadFileBytes(doc) == oldContents &&
           ReadFileBytes(disk / "other-name.tif") == oldContents &&
           FolderContents(disk) == std::vector<std::string>{"doc.tif", "other-name.tif"};
  });
  if (result == ChildResult::Skipped) GTEST_SKIP() << "a small disk needs the right to mount";
  EXPECT_EQ(result, ChildResult::Passed);
}

// A hard-linked document whose backup copy does not fit (a limit on file sizes, which the
// smaller new contents stay below) is not touched, and what is recorded says no backup copy
// could be made, because the folder has no room.
TEST_F(FileReplace, AHardLinkedDocumentWithoutRoomForItsBackupIsNotTouched) {
  const std::vector<unsigned char> large(8000, 'l'), small(2000, 's');
  WriteFileBytes(doc_, large);
  fs::create_hard_link(doc_, dir_ / "other-name.tif");
  IETakeFileWriteFailure();
  {
    FileSizeLimit limit(4000);
    EXPECT_THROW(IEWriteFileReplacing(doc_.string(),
                                      [&](TStream& stream) {
                                        stream.WriteBuffer(small.data(), int64_t(small.size()));
                                        return true;
                                      }),
                 EStreamError);
  }
  const TIEReason recorded = IETakeFileWriteFailure();
  EXPECT_EQ(recorded.Kind, TIEReasonKind::NoBackupCopy);
  ASSERT_NE(recorded.Cause, nullptr);
  EXPECT_EQ(recorded.Cause->Kind, TIEReasonKind::FileNotWritten);
  EXPECT_EQ(recorded.Cause->Numbers, std::vector<int64_t>{EFBIG});
  EXPECT_EQ(recorded.Cause->Subject, dir_.path().string());
  EXPECT_EQ(ReadFileBytes(doc_), large);
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"doc.tif", "other-name.tif"}));
}

// A writable document in a folder the user cannot write is written in place, the new contents
// and the backup copy made in the private temporary folder; a document that is not writable
// either is refused.
TEST_F(FileReplace, WritableDocumentsInAFolderTheUserCannotWriteAreWrittenInPlace) {
  const fs::path folder = dir_ / "locked", doc = folder / "doc.tif", work = dir_ / "work";
  fs::create_directory(folder);
  fs::create_directory(work);
  WriteFileBytes(doc, kOld);
  ASSERT_EQ(chmod(doc.c_str(), 0666), 0);
  ASSERT_EQ(chmod(work.c_str(), 0777), 0);
  const auto save = [&] {
    IESetTempFolder(work.string());
    try {
      return IEWriteFileReplacing(doc.string(), WriteNew);
    } catch (const EStreamError&) {
      return false;
    }
  };
  bool written = false;
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    written = AsOtherUser(save);
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string saved = IETempFolder();
    written = save();
    IESetTempFolder(saved);
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFileBytes(doc), kNew);
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"doc.tif"});
  EXPECT_TRUE(FolderContents(work).empty());
  ASSERT_EQ(chmod(doc.c_str(), 0444), 0);
  const bool refused = geteuid() == 0 ? !AsOtherUser(save) : !save();
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadFileBytes(doc), kNew);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
}

// Helper files of a save killed midway are recognisable by name; the next save of the same
// document deletes those of dead processes, keeps those of live ones, and keeps every backup
// copy, which may be the only intact copy of a document.
TEST_F(FileReplace, TheNextSaveRemovesStaleHelperFilesOfDeadProcesses) {
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(getpid());
  const std::vector<std::string> helpers = {
      ".doc.tif.kestrava-" + dead + "-0123456789abcdef.tmp",
      ".doc.tif.kestrava-" + dead + "-0123456789abcdef.bak",
      ".doc.tif.kestrava-" + live + "-fedcba9876543210.tmp",
      ".other.tif.kestrava-" + dead + "-0123456789abcdef.tmp",
  };
  for (const std::string& name : helpers) WriteFileBytes(dir_ / name, kOld);
  ASSERT_TRUE(IEWriteFileReplacing(doc_.string(), WriteNew));
  std::vector<std::string> expected = {helpers[1], helpers[2], helpers[3], "doc.tif"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderContents(dir_.path()), expected);
}

}  // namespace
}  // namespace kestrava::test
