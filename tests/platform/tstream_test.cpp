// Byte streams: buffer calls and their errors, memory streams, descriptor streams.
#include "platform/tstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{1});
  return v;
}

TEST(TMemoryStreamTest, WritePastEndLeavesZeroGapAndReadsBack) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.Seek(3, soCurrent), 5);
  s.WriteBuffer("cd", 2);
  ASSERT_EQ(s.Size(), 7);
  s.SetPosition(0);
  char back[7];
  s.ReadBuffer(back, 7);
  EXPECT_EQ(std::memcmp(back, "ab\0\0\0cd", 7), 0);
  EXPECT_EQ(s.Read(back, 1), 0);
}

TEST(TMemoryStreamTest, SeekRefusesNegativeTargetsAndKeepsPosition) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetPosition(2);
  EXPECT_EQ(s.Seek(-3, soCurrent), -1);
  EXPECT_EQ(s.Seek(-7, soEnd), -1);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Seek(-1, soEnd), 5);
  EXPECT_THROW(s.SetPosition(-1), EStreamError);
}

TEST(TMemoryStreamTest, SetSizeShrinksAndPullsPositionBack) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(TMemoryStreamTest, ImpossibleSizesAreRefusedNotAllocated) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  EXPECT_THROW(s.SetSize(int64_t{1} << 62), EStreamError);
  EXPECT_EQ(s.Size(), 2);
  s.SetPosition(INT64_MAX - 1);
  EXPECT_EQ(s.Write("cd", 2), 0);
  EXPECT_EQ(s.Size(), 2);
}

TEST(TMemoryStreamTest, SaveAndLoadFileRoundTrip) {
  TempDir dir;
  const std::string name = (dir / "data.bin").string();
  const std::vector<uint8_t> data = Iota(100000);
  TMemoryStream out;
  out.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  out.SaveToFile(name);
  EXPECT_EQ(kestrava::test::ReadFileBytes(name), data);

  TMemoryStream in;
  in.LoadFromFile(name);
  ASSERT_EQ(in.Size(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(in.Position(), 0);
  EXPECT_EQ(std::memcmp(in.Memory(), data.data(), data.size()), 0);
}

TEST(TMemoryStreamTest, FileErrorsNameTheFile) {
  TempDir dir;
  TMemoryStream s;
  try {
    s.LoadFromFile((dir / "missing.bin").string());
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + (dir / "missing.bin").string() + "\""),
              std::string::npos);
  }
  EXPECT_THROW(s.SaveToFile((dir / "no" / "such" / "dir.bin").string()), EFCreateError);
}

TEST(TStreamBufferTest, ShortReadAndRefusedWriteThrowWithTheirMessages) {
  const char data[4] = {1, 2, 3, 4};
  TCustomMemoryStream s(data, 4);
  char back[8];
  try {
    s.ReadBuffer(back, 5);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  try {
    s.WriteBuffer(back, 1);
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  EXPECT_THROW(s.SetSize(2), EStreamError);
}

TEST(TStreamCopyTest, CountZeroCopiesWholeSourceFromStart) {
  const std::vector<uint8_t> data = Iota(200000);
  TCustomMemoryStream src(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(1234);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 0), static_cast<int64_t>(data.size()));
  ASSERT_EQ(dst.Size(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(std::memcmp(dst.Memory(), data.data(), data.size()), 0);
}

TEST(TStreamCopyTest, CountBeyondSourceThrows) {
  const std::vector<uint8_t> data = Iota(10);
  TCustomMemoryStream src(data.data(), 10);
  src.SetPosition(5);
  TMemoryStream dst;
  EXPECT_THROW(dst.CopyFrom(src, 6), EReadError);
}

TEST(THandleStreamTest, FileSizeSeekAndTruncate) {
  TempDir dir;
  const int fd = ::open((dir / "f.bin").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  {
    THandleStream s(fd, true);
    s.WriteBuffer("0123456789", 10);
    s.SetPosition(4);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Position(), 4) << "Size must restore the position";
    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
    EXPECT_EQ(s.Position(), 2);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "an owned descriptor is closed";
}

// The stream keeps its position without asking the kernel each time; after every kind of move
// it must still agree with the descriptor's own position, and Size must see bytes another
// writer added.
TEST(THandleStreamTest, PositionAgreesWithTheDescriptorAfterEveryMove) {
  TempDir dir;
  const int fd = ::open((dir / "f.bin").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  THandleStream s(fd, true);
  std::vector<uint8_t> buffer(64);
  const std::vector<std::pair<const char*, std::function<void()>>> moves = {
      {"write", [&] { s.WriteBuffer("0123456789", 10); }},
      {"read at the end", [&] { EXPECT_EQ(s.Read(buffer.data(), 4), 0); }},
      {"seek back", [&] { s.SetPosition(3); }},
      {"seek to where it is", [&] { s.SetPosition(3); }},
      {"read past the end", [&] { EXPECT_EQ(s.Read(buffer.data(), 20), 7); }},
      {"seek from the end", [&] { EXPECT_EQ(s.Seek(-4, soEnd), 6); }},
      {"seek relative", [&] { EXPECT_EQ(s.Seek(2, soCurrent), 8); }},
      {"seek beyond the end", [&] { EXPECT_EQ(s.Seek(15, soBeginning), 15); }},
      {"write after a gap", [&] { s.WriteBuffer("ab", 2); }},
      {"truncate under the position", [&] { s.SetSize(5); }},
      {"failed seek", [&] { EXPECT_EQ(s.Seek(-1, soBeginning), -1); }},
  };
  for (const auto& [name, move] : moves) {
    move();
    EXPECT_EQ(s.Position(), ::lseek(fd, 0, SEEK_CUR)) << name;
  }
  ASSERT_EQ(::pwrite(fd, "xyz", 3, 5), 3);
  EXPECT_EQ(s.Size(), 8) << "bytes written past the stream are counted";
  EXPECT_EQ(s.Position(), ::lseek(fd, 0, SEEK_CUR));
}

TEST(THandleStreamTest, PipeReadsWhatArrivesAndCannotSeek) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::vector<uint8_t> data = Iota(100);
  ASSERT_EQ(::write(p[1], data.data(), data.size()), 100);
  ::close(p[1]);
  {
    THandleStream s(p[0]);
    std::vector<uint8_t> back(200);
    EXPECT_EQ(s.Read(back.data(), 200), 100);
    EXPECT_EQ(s.Seek(0, soBeginning), -1);
    EXPECT_EQ(s.Size(), -1);
  }
  EXPECT_NE(::fcntl(p[0], F_GETFD), -1) << "a descriptor not owned stays open";
  ::close(p[0]);
}

// The ways another program can change a held file, and whether each counts as a change.
struct FileChange {
  const char* name;
  std::function<void(const std::string&)> change;
  bool changed;
};

void Rewrite(const std::string& file, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::vector<FileChange> FileChanges() {
  return {
      {"left alone", [](const std::string&) {}, false},
      {"rewritten in place, same size", [](const std::string& f) { Rewrite(f, std::vector<uint8_t>(64, 7)); }, true},
      {"rewritten in place, same bytes", [](const std::string& f) { Rewrite(f, Iota(64)); }, true},
      {"rewritten in place, longer", [](const std::string& f) { Rewrite(f, Iota(100)); }, true},
      {"touched", [](const std::string& f) { ::utimensat(AT_FDCWD, f.c_str(), nullptr, 0); }, true},
      {"mode changed", [](const std::string& f) { ::chmod(f.c_str(), 0600); }, true},
      {"deleted", [](const std::string& f) { ::unlink(f.c_str()); }, false},
  };
}

// The file of 64 bytes (Iota) in the folder, held from now on.
std::unique_ptr<TSourceFileStream> HeldFile(const TempDir& dir) {
  const std::string file = (dir / "held.tif").string();
  const std::vector<uint8_t> data = Iota(64);
  kestrava::test::WriteFileBytes(file, std::vector<unsigned char>(data.begin(), data.end()));
  ::chmod(file.c_str(), 0644);
  return std::make_unique<TSourceFileStream>(::open(file.c_str(), O_RDONLY), file);
}

// Past the granularity of the file system's clock, so that a change shows in the times.
void LetTheClockMove() { ::usleep(20000); }

// A held source file reads what it held until another program changes the file in any of the
// ways that show (its size, its modification or its change time); from then on it reads
// nothing, also once the file looks as it did. A file deleted meanwhile is still what it was.
TEST(TSourceFileStreamTest, ReadsNothingOnceAnotherProgramChangedTheFile) {
  for (const FileChange& c : FileChanges()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::unique_ptr<TSourceFileStream> held = HeldFile(dir);
    EXPECT_EQ(held->HeldSource(), held.get());
    EXPECT_EQ(held->Name(), (dir / "held.tif").string());
    std::vector<uint8_t> back(64);
    ASSERT_EQ(held->Read(back.data(), 32), 32);
    LetTheClockMove();
    c.change(held->Name());
    held->SetPosition(0);
    EXPECT_EQ(held->Read(back.data(), 64), c.changed ? 0 : 64);
    EXPECT_EQ(held->Intact(), !c.changed);
    if (!c.changed) {
      EXPECT_EQ(back, Iota(64));
      continue;
    }
    Rewrite(held->Name(), Iota(64));
    EXPECT_EQ(held->Read(back.data(), 64), 0);
  }
}

// A piece read as one (a page's stored bytes, in many reads) is looked at before its first read
// and after its last: a change between any two of its reads, even one that leaves the same
// bytes, refuses the whole piece, and a change before it gives it nothing. Either way the file
// reads nothing from then on.
TEST(TSourceFileStreamTest, APieceReadAsOneIsRefusedWhenTheFileChangesBeforeOrDuringIt) {
  for (const bool beforeThePiece : {false, true}) {
    for (const FileChange& c : FileChanges()) {
      SCOPED_TRACE(std::string(c.name) + (beforeThePiece ? ", before the piece" : ", between its reads"));
      TempDir dir;
      const std::unique_ptr<TSourceFileStream> held = HeldFile(dir);
      std::vector<uint8_t> back(64);
      if (beforeThePiece) {
        LetTheClockMove();
        c.change(held->Name());
      }
      {
        THeldSourceRead piece(*held);
        EXPECT_EQ(held->Read(back.data(), 16), beforeThePiece && c.changed ? 0 : 16);
        if (!beforeThePiece) {
          LetTheClockMove();
          c.change(held->Name());
        }
        held->Read(back.data() + 16, 48);
        EXPECT_EQ(piece.Intact(), !c.changed);
      }
      if (!c.changed) {
        EXPECT_EQ(back, Iota(64));
      }
      held->SetPosition(0);
      EXPECT_EQ(held->Read(back.data(), 64), c.changed ? 0 : 64);
    }
  }
}

}  // namespace
