// Core stream classes and stream procedures.
#include "core/iestreams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "core/iefiles.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// Values wrap after 255, so byte i holds i mod 256: in a 300-byte block, byte 256 is 0 again.
std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

// Takes the whole block from Memory() whatever the stream's position, so tests can call it
// straight after writing. A null block counts as empty.
std::vector<uint8_t> Contents(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + s.Size());
}

// ---------------------------------------------------------------------------------------------
// TIEWideFileStream

TEST(TIEWideFileStreamTest, MissingFileNamesAbsolutePathAndSystemMessage) {
  TempDir dir;
  const auto old = std::filesystem::current_path();
  // The relative name has to be resolved against a directory the test knows. The working directory
  // belongs to the whole process, so it is put back before anything is checked.
  std::filesystem::current_path(dir.path());
  std::string message;
  try {
    TIEWideFileStream s("missing.tif", fmOpenRead);
  } catch (const EFOpenError& e) {
    message = e.what();
  }
  std::filesystem::current_path(old);
  // canonical resolves symbolic links in the temporary path, so the expected text has the resolved
  // form of the directory. If nothing was thrown, message is still empty and the comparison fails.
  const std::string full = (std::filesystem::canonical(dir.path()) / "missing.tif").string();
  EXPECT_EQ(message, "Cannot open file \"" + full + "\". " + std::strerror(ENOENT));
}

TEST(TIEWideFileStreamTest, CreateTruncatesAndOpenModesGrantTheirAccess) {
  TempDir dir;
  const std::string name = (dir / "f.bin").string();
  // The file starts with 50 bytes, so a size of 0 after fmCreate can only come from truncation.
  // Each stream below lives in its own block and is destroyed before the next one opens the file.
  kestrava::test::WriteFileBytes(name, Iota(50));
  {
    TIEWideFileStream s(name, fmCreate);
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("abc", 3);
  }
  {
    TIEWideFileStream s(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Write("x", 1), 0) << "a read-only stream takes no bytes";
  }
  {
    TIEWideFileStream s(name, fmOpenReadWrite);
    // Opening for read and write keeps the content; without this seek the "d" would not be
    // appended after "abc".
    s.Seek(0, soEnd);
    s.WriteBuffer("d", 1);
  }
  const std::vector<uint8_t> expected = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(kestrava::test::ReadFileBytes(name), expected);
}

TEST(TIEWideFileStreamTest, RefusedOpens) {
  TempDir dir;
  const std::string name = (dir / "f.bin").string();
  kestrava::test::WriteFileBytes(name, Iota(4));
  struct Case {
    const char* what;
    std::string name;
    uint16_t mode;
  };
  // The first two cases use a file that exists, so only the mode can be the reason for refusal:
  // 0x0003 has an invalid access part, while 0x0050 has valid access bits and 5 in the sharing
  // digit.
  const Case cases[] = {
      {"access bits 3", name, 0x0003},
      {"sharing bits above 4", name, 0x0050},
      {"a directory", dir.path().string(), fmOpenRead},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(TIEWideFileStream(c.name, c.mode), EFOpenError) << c.what;
  }
  // A missing parent directory makes creation fail, and fmCreate reports that with its own
  // exception type, not with EFOpenError.
  EXPECT_THROW(TIEWideFileStream((dir / "no" / "f.bin").string(), fmCreate), EFCreateError);
}

// ---------------------------------------------------------------------------------------------
// TIEBufferedReadStream

// A stream that claims more bytes than it delivers and counts the reads it serves.
class ShortSource : public TCustomMemoryStream {
 public:
  ShortSource(const void* data, int64_t size, int64_t claimed) : TCustomMemoryStream(data, size), claimed_(claimed) {}
  int64_t Size() override { return claimed_; }
  // Seeks from the end start at the claimed size, so that Size and Seek tell the same story: with
  // 100 claimed, Seek(0, soEnd) aims at 100 even if the data stops at 10.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return origin == soEnd ? TCustomMemoryStream::Seek(claimed_ + offset, soBeginning)
                           : TCustomMemoryStream::Seek(offset, origin);
  }
  int64_t Read(void* buffer, int64_t count) override {
    // Counts every call, including one that delivers nothing.
    ++reads;
    return TCustomMemoryStream::Read(buffer, count);
  }
  int reads = 0;

 private:
  int64_t claimed_;
};

TEST(TIEBufferedReadStreamTest, RelativeStreamClipsReadsAndSeeks) {
  const std::vector<uint8_t> data = Iota(10);
  TCustomMemoryStream source(data.data(), 10);
  // With the third constructor argument true, the source's position at construction becomes
  // position 0 of the buffered stream: 10 bytes less the 4 skipped leaves a size of 6.
  source.SetPosition(4);
  TIEBufferedReadStream s(source, 8192, true);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 0);
  uint8_t back[10] = {};
  EXPECT_EQ(s.Read(back, 10), 6);
  EXPECT_TRUE(s.EndReached());
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[5], 9);
  // Two before the end of 6 is 4. Moving back also has to clear the end state left by the clipped
  // read.
  EXPECT_EQ(s.Seek(-2, soEnd), 4);
  EXPECT_FALSE(s.EndReached());
  EXPECT_EQ(s.Read(back, 1), 1);
  EXPECT_EQ(back[0], 8) << "position 4 is absolute 8";
  EXPECT_EQ(s.Seek(-5, soBeginning), 0) << "never before the origin";
  EXPECT_EQ(s.Read(back, 1), 1);
  EXPECT_EQ(back[0], 4);
  // One byte was read from position 0, so this aims at 1 + 100 = 101 and is clipped to the size,
  // 6.
  EXPECT_EQ(s.Seek(100, soCurrent), 6);
  EXPECT_TRUE(s.EndReached());
}

TEST(TIEBufferedReadStreamTest, NegativeSeekFromBeginningGivesZero) {
  const std::vector<uint8_t> data = Iota(10);
  TCustomMemoryStream source(data.data(), 10);
  TIEBufferedReadStream s(source, 4);
  EXPECT_EQ(s.Seek(-5, soBeginning), 0);
  EXPECT_FALSE(s.EndReached());
}

// Random reads and seeks against the same operations on the plain memory stream, for buffer
// sizes smaller than, equal to and larger than the pieces read.
TEST(TIEBufferedReadStreamTest, AgreesWithUnbufferedReads) {
  const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(5000);
    std::mt19937 rng(7);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  for (int32_t bufferSize : {1, 3, 7, 64, 8192}) {
    TCustomMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
    TCustomMemoryStream reference(data.data(), static_cast<int64_t>(data.size()));
    TIEBufferedReadStream s(source, bufferSize);
    // Seeding with the buffer size gives each size its own sequence of steps, and the same one on
    // every run, so a reported step number can be reproduced.
    std::mt19937 rng(bufferSize);
    for (int step = 0; step < 2000; ++step) {
      if (rng() % 4 == 0) {
        // Targets run from 0 to 5019, so a few lie beyond the 5000 bytes and must be clipped to
        // the end.
        const int64_t target = static_cast<int64_t>(rng() % (data.size() + 20));
        const int64_t clipped = std::min<int64_t>(target, static_cast<int64_t>(data.size()));
        ASSERT_EQ(s.Seek(target, soBeginning), clipped);
        // The reference goes straight to the clipped position, so its own treatment of seeks past
        // the end plays no part.
        reference.SetPosition(clipped);
      } else {
        // Lengths of 0 to 39 cover empty reads, reads within one buffer and reads spanning
        // several; close to the end they also give short reads.
        const int64_t n = static_cast<int64_t>(rng() % 40);
        std::vector<uint8_t> got(static_cast<size_t>(n)), want(static_cast<size_t>(n));
        const int64_t gotN = s.Read(got.data(), n);
        ASSERT_EQ(gotN, reference.Read(want.data(), n)) << "buffer " << bufferSize << " step " << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + gotN, want.begin()));
      }
      // Checked after each step because the source may be further on than the caller: the position
      // must count bytes delivered, not bytes fetched ahead.
      ASSERT_EQ(s.Position(), reference.Position());
    }
  }
}

TEST(TIEBufferedReadStreamTest, SingleByteReadsAreServedFromTheBuffer) {
  const std::vector<uint8_t> data = Iota(1000);
  ShortSource source(data.data(), 1000, 1000);
  TIEBufferedReadStream s(source, 256);
  uint8_t b = 0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(s.Read(&b, 1), 1);
    ASSERT_EQ(b, static_cast<uint8_t>(i));
  }
  // 1000 bytes through a 256-byte buffer take three full fills (768 bytes) and one of 232, so 4
  // reads suffice.
  EXPECT_LE(source.reads, 4);
}

TEST(TIEBufferedReadStreamTest, SourceDeliveringLessThanItsSizeEndsTheRead) {
  const std::vector<uint8_t> data = Iota(10);
  // Only 10 of the 100 claimed bytes exist. The read must stop when the source has no more to
  // give; waiting for the claimed size would never finish. EndReached is then true although the
  // position is short of Size.
  ShortSource source(data.data(), 10, 100);
  TIEBufferedReadStream s(source, 4);
  EXPECT_EQ(s.Size(), 100);
  // 0xEE does not occur in the data, so a byte that was not written stays recognisable.
  std::vector<uint8_t> back(100, 0xEE);
  EXPECT_EQ(s.Read(back.data(), 100), 10);
  EXPECT_TRUE(s.EndReached());
  EXPECT_EQ(back[9], 9);
  EXPECT_EQ(back[10], 0xEE) << "nothing beyond what the source gave is delivered";
}

TEST(TIEBufferedReadStreamTest, WriteThrows) {
  const std::vector<uint8_t> data = Iota(4);
  TCustomMemoryStream source(data.data(), 4);
  TIEBufferedReadStream s(source, 16);
  try {
    s.Write("x", 1);
    FAIL() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "TIEBufferedReadStream cannot write!");
  }
}

// ---------------------------------------------------------------------------------------------
// TIEMemStream and TNulStream

TEST(TIEMemStreamTest, ReadsTheCallersBlockAndWritesNothing) {
  uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  TIEMemStream s(block, 6);
  // The block belongs to the caller, so its size is fixed and this request is ignored without an
  // exception.
  s.SetSize(100);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Write("xx", 2), 0);
  EXPECT_EQ(block[0], 1);
  uint8_t back[6];
  // Starts at the first byte because the refused write did not move the position.
  s.ReadBuffer(back, 6);
  EXPECT_EQ(std::memcmp(back, block, 6), 0);
}

TEST(TNulStreamTest, CountsWithoutStoring) {
  TNulStream s;
  std::vector<uint8_t> bytes(100, 7);
  EXPECT_EQ(s.Write(bytes.data(), 100), 100);
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  // Written from 10 to 15, inside the 100 bytes already counted: the position moves, while the
  // size stays at the furthest point reached.
  EXPECT_EQ(s.Write(bytes.data(), 5), 5);
  EXPECT_EQ(s.Position(), 15);
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.Read(bytes.data(), 3), 3);
  EXPECT_EQ(bytes[0], 0) << "reads deliver zeros, not stale memory";
  // Unlike TIEBufferedReadStream, this stream does not clip a seek before the start.
  EXPECT_EQ(s.Seek(-1, soBeginning), -1);
}

// ---------------------------------------------------------------------------------------------
// Strings and lines

TEST(StreamStringTest, AnsiStringIsStoredAsWindows1252WithCount) {
  TMemoryStream s;
  // The literal is split after \x9F because a hex escape takes in all hex digits that follow, and
  // the "e" is one.
  IEStreamWriteAnsiString(s, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");  // "Grüße €"
  // The count is a little-endian 32-bit number of stored bytes: 7 here, although the UTF-8 text
  // has 11. The euro sign becomes the single byte 0x80.
  const std::vector<uint8_t> expected = {7, 0, 0, 0, 'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80};
  EXPECT_EQ(Contents(s), expected);
  s.SetPosition(0);
  EXPECT_EQ(IEStreamReadAnsiString(s), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
}

TEST(StreamStringTest, WideStringIsStoredAsUtf16WithUnitCount) {
  TMemoryStream s;
  IEStreamWriteWideString(s, "a\xF0\x9F\x98\x80");  // "a" and U+1F600, a surrogate pair
  // The count is in 16-bit units, not characters or bytes: one for "a" and two for the pair D83D
  // DE00, each stored low byte first.
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(Contents(s), expected);
  s.SetPosition(0);
  EXPECT_EQ(IEStreamReadWideString(s), "a\xF0\x9F\x98\x80");
}

TEST(StreamStringTest, EmptyStringsAreJustTheCount) {
  TMemoryStream s;
  IEStreamWriteAnsiString(s, "");
  IEStreamWriteWideString(s, "");
  // Two 4-byte counts and no terminators.
  EXPECT_EQ(s.Size(), 8);
  s.SetPosition(0);
  EXPECT_EQ(IEStreamReadAnsiString(s), "");
  EXPECT_EQ(IEStreamReadWideString(s), "");
}

TEST(StreamStringTest, DamagedCountsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool wide;
  };
  // A count has to be checked against the bytes left before it is used. The largest wide count,
  // 2,147,483,647 units, would overflow 32 bits when doubled into bytes; two wide units need 4
  // bytes where only 3 follow.
  const Case cases[] = {
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false},
      {"count beyond the data", {5, 0, 0, 0, 'a', 'b'}, false},
      {"largest count", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false},
      {"truncated count", {1, 0}, false},
      {"wide count beyond the data", {2, 0, 0, 0, 'a', 0, 'b'}, true},
      {"largest wide count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, true},
  };
  for (const Case& c : cases) {
    TCustomMemoryStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    if (c.wide) {
      EXPECT_THROW(IEStreamReadWideString(s), EReadError) << c.what;
    } else {
      EXPECT_THROW(IEStreamReadAnsiString(s), EReadError) << c.what;
    }
  }
}

TEST(StreamStringTest, LineEndsWithCrLf) {
  TMemoryStream s;
  IEStreamWriteLine(s, "%!PS");
  // Neither a count nor a terminating zero is stored, unlike with the string procedures above.
  const std::vector<uint8_t> expected = {'%', '!', 'P', 'S', '\r', '\n'};
  EXPECT_EQ(Contents(s), expected);
}

// ---------------------------------------------------------------------------------------------
// Copy and checked write

TEST(IECopyStreamTest, CountsAreClippedToTheSource) {
  const std::vector<uint8_t> data = Iota(500);
  struct Case {
    const char* what;
    int64_t start;
    int64_t count;
    int64_t copied;
    int64_t from;
  };
  // Only count 0 rewinds the source: from position 123 it still copies all 500 bytes. Other counts
  // start at the current position, so 1000 from 200 gives the 300 that are left.
  const Case cases[] = {
      {"count 0 copies all from the start", 123, 0, 500, 0},
      {"count beyond what is left", 200, 1000, 300, 200},
      {"exact count", 10, 20, 20, 10},
      {"negative count", 10, -5, 0, 10},
  };
  for (const Case& c : cases) {
    TCustomMemoryStream src(data.data(), 500);
    src.SetPosition(c.start);
    TMemoryStream dst;
    EXPECT_EQ(IECopyStream(dst, src, c.count), c.copied) << c.what;
    const std::vector<uint8_t> expected(data.begin() + c.from, data.begin() + c.from + c.copied);
    EXPECT_EQ(Contents(dst), expected) << c.what;
  }
}

TEST(IECopyStreamTest, WriteErrorsPassToTheCaller) {
  const std::vector<uint8_t> data = Iota(10);
  TCustomMemoryStream src(data.data(), 10);
  uint8_t block[4];
  // TIEMemStream takes no bytes at all, so the copy must end in an exception instead of returning
  // a smaller count.
  TIEMemStream dst(block, 4);
  EXPECT_THROW(IECopyStream(dst, src, 0), EWriteError);
}

// Because the flag is never reset, a caller can make a series of writes and test it once at the
// end.
TEST(IEStreamWriteCheckedTest, ShortWriteSetsTheFlagAndNothingClearsIt) {
  uint8_t block[4] = {};
  TIEMemStream refusing(block, 4);
  TMemoryStream taking;
  bool error = false;
  IEStreamWriteChecked(taking, error, "abc", 3);
  EXPECT_FALSE(error);
  IEStreamWriteChecked(refusing, error, "abc", 3);
  EXPECT_TRUE(error);
  IEStreamWriteChecked(taking, error, "abc", 3);
  EXPECT_TRUE(error);
  // Both writes of 3 bytes arrived: a flag that is already set does not hold back later writes.
  EXPECT_EQ(taking.Size(), 6);
}

}  // namespace
