// Tests of the file-backed pixel storage: ranges lent out and written back by their access,
// whole-file copies, the unnamed self-deleting file, the file in memory, and the memory status.
#include "core/iefilebuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iereason.h"
#include "core/ietempfiles.h"
#include "tests/core/scoped_value.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes [position, position + size) of the buffer, read through a read-only mapping.
std::vector<uint8_t> ReadBack(TIEFileBuffer& buffer, int64_t position, int64_t size) {
  uint8_t* block = buffer.Map(ieaRead, size, position);
  std::vector<uint8_t> bytes(block, block + size);
  buffer.Unmap(block);
  return bytes;
}

void Write(TIEFileBuffer& buffer, int64_t position, const std::vector<uint8_t>& bytes) {
  uint8_t* block = buffer.Map(ieaWrite, static_cast<int64_t>(bytes.size()), position);
  std::copy(bytes.begin(), bytes.end(), block);
  buffer.Unmap(block);
}

// The same behaviour on disk and in memory.
class FileBufferTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(buffer.Open("IMG", GetParam(), 4096)); }
  TIEFileBuffer buffer;
};

TEST_P(FileBufferTest, RangesAreReadInAndWrittenBackByTheirAccess) {
  Write(buffer, 100, {1, 2, 3, 4});
  EXPECT_EQ(ReadBack(buffer, 100, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

  uint8_t* readOnly = buffer.Map(ieaRead, 4, 100);
  readOnly[0] = 99;  // changed, but mapped for reading only: dropped
  buffer.Unmap(readOnly);
  EXPECT_EQ(ReadBack(buffer, 100, 1)[0], 1);

  uint8_t* both = buffer.Map(ieaReadWrite, 4, 100);
  EXPECT_EQ(both[3], 4);
  both[3] = 40;
  buffer.Unmap(both);
  EXPECT_EQ(ReadBack(buffer, 103, 1)[0], 40);
}

TEST_P(FileBufferTest, TheSameRangeMappedTwiceIsTwoBlocksAndTheLastReleasedWins) {
  uint8_t* first = buffer.Map(ieaReadWrite, 8, 0);
  uint8_t* second = buffer.Map(ieaReadWrite, 8, 0);
  ASSERT_NE(first, second);
  EXPECT_EQ(buffer.RegionCount(), 2);
  EXPECT_EQ(buffer.FindRegion(second), 1);
  first[0] = 1;
  second[0] = 2;
  buffer.Unmap(second);
  buffer.Unmap(first);
  EXPECT_EQ(ReadBack(buffer, 0, 1)[0], 1);
  EXPECT_EQ(buffer.RegionCount(), 0);
  EXPECT_EQ(buffer.FindRegion(first), -1);
}

TEST_P(FileBufferTest, RegionsLeftMappedAreWrittenBackAtClose) {
  uint8_t* block = buffer.Map(ieaWrite, 4, 10);
  block[0] = 7;
  buffer.UnmapAll();
  EXPECT_EQ(ReadBack(buffer, 10, 1)[0], 7);
  buffer.Map(ieaWrite, 4, 10);
  buffer.Close();
  EXPECT_FALSE(buffer.IsOpen());
  EXPECT_EQ(buffer.RegionCount(), 0);
  buffer.Close();  // closing a closed buffer does nothing
}

TEST_P(FileBufferTest, BytesBeyondTheEndReadAsZeroAndBadRequestsGiveNothing) {
  const std::vector<uint8_t> tail = ReadBack(buffer, 4090, 12);
  EXPECT_EQ(tail, std::vector<uint8_t>(12, 0));
  EXPECT_EQ(buffer.Map(ieaRead, 0, 0), nullptr);
  EXPECT_EQ(buffer.Map(ieaRead, 4, -1), nullptr);
  EXPECT_TRUE(buffer.Unmap(nullptr));  // not a region: nothing
}

TEST_P(FileBufferTest, CopyToCopiesWholeChunksAndTheRest) {
  TIEFileBuffer destination;
  const int64_t size = 3000000;  // two full 1 MB chunks and a rest of 902,848 bytes
  ASSERT_TRUE(buffer.SetSize(size));
  ASSERT_TRUE(destination.Open("IMG", GetParam(), size));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 1048576);
  Write(buffer, 0, bytes);

  uint8_t* pending = destination.Map(ieaWrite, 1, 0);  // released by CopyTo before copying
  pending[0] = 0xEE;
  EXPECT_TRUE(buffer.CopyTo(destination, 0, 0));  // count 0: nothing copied
  EXPECT_EQ(destination.RegionCount(), 0);
  EXPECT_EQ(ReadBack(destination, 0, 2), (std::vector<uint8_t>{0xEE, 0}));

  ASSERT_TRUE(buffer.CopyTo(destination, 0, size));
  EXPECT_EQ(ReadBack(destination, 0, size), bytes);

  TIEFileBuffer closed;
  EXPECT_FALSE(buffer.CopyTo(closed, 0, 10));
}

INSTANTIATE_TEST_SUITE_P(OnDiskAndInMemory, FileBufferTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnDisk" : "InMemory"; });

TEST(TemporaryFile, HasNoNameInItsFolder) {
  const std::string folder = IETempPath();
  const std::vector<std::string> before = FolderEntries(folder);
  {
    TIEFileBuffer buffer;
    ASSERT_TRUE(buffer.Open("IMG", true, 1 << 20));
    Write(buffer, 5, {9});
    EXPECT_EQ(FolderEntries(folder), before);
    EXPECT_EQ(buffer.GetFileName(), folder);
  }
  EXPECT_EQ(FolderEntries(folder), before);
}

TEST(TemporaryFile, AMissingFolderIsReportedAndOpenFails) {
  try {
    TIETemporaryFileStream stream("/nonexistent-kestrava-folder/");
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to create /nonexistent-kestrava-folder/", 0), 0u);
  }
  const std::string saved = IETempFolder();
  IESetTempFolder("/nonexistent-kestrava-folder/");
  TIEFileBuffer buffer;
  EXPECT_FALSE(buffer.Open("IMG", true, 100));
  EXPECT_FALSE(buffer.IsOpen());
  IESetTempFolder(saved);
}

// A temporary file that would eat into the disk's reserve is refused, growing or written to, and
// says why for the program to tell: the record of file writes that failed names the temporary
// folder as full (the first refusal since it was taken), and the stream's error is the system's
// number for a full disk.
TEST(TemporaryFile, ARefusalAtTheReserveNamesTheTemporaryFolder) {
  const std::string folder = IETempPath();
  const std::string whole = folder.substr(0, folder.size() - 1);
  const kestrava::test::ScopedValue<int64_t> reserve(IETempDiskReserve, int64_t{1} << 60);
  const kestrava::test::ScopedValue<int64_t> total(IEReportedDiskTotal, int64_t{1} << 62);
  TIETemporaryFileStream stream(folder);
  IETakeFileWriteFailure();
  try {
    stream.SetSize(1 << 20);
    FAIL() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Error, ENOSPC);
  }
  TIEReason noted = IETakeFileWriteFailure();
  EXPECT_EQ(noted.Kind, TIEReasonKind::TempFolderFull);
  EXPECT_EQ(noted.Subject, whole);
  const std::vector<uint8_t> bytes(100, 1);
  EXPECT_EQ(stream.Write(bytes.data(), 100), 0);
  EXPECT_TRUE(stream.RefusedForDisk());
  noted = IETakeFileWriteFailure();
  EXPECT_EQ(noted.Kind, TIEReasonKind::TempFolderFull);
  EXPECT_EQ(noted.Subject, whole);
  EXPECT_TRUE(IETakeFileWriteFailure().Empty());
}

TEST(MemoryFile, GrowsWithNothingInTheTemporaryFolderAndReadsZerosWhereNothingWasWritten) {
  const std::string folder = IETempPath();
  const std::vector<std::string> before = FolderEntries(folder);
  TIEMemoryFileStream stream("IMG");
  stream.SetSize(1 << 20);
  EXPECT_EQ(stream.Size(), 1 << 20);
  const std::vector<uint8_t> written = {1, 2, 3, 4};
  ASSERT_EQ(stream.Seek(5000, soBeginning), 5000);
  ASSERT_EQ(stream.Write(written.data(), 4), 4);
  // A write past the end grows the file; the gap reads back as zeros.
  ASSERT_EQ(stream.Seek((2 << 20) + 10, soBeginning), (2 << 20) + 10);
  ASSERT_EQ(stream.Write(written.data(), 4), 4);
  EXPECT_EQ(stream.Size(), (2 << 20) + 14);
  std::vector<uint8_t> back(8, 0xFF);
  ASSERT_EQ(stream.Seek(4998, soBeginning), 4998);
  ASSERT_EQ(stream.Read(back.data(), 8), 8);
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 0, 1, 2, 3, 4, 0, 0}));
  ASSERT_EQ(stream.Seek(2 << 20, soBeginning), 2 << 20);
  ASSERT_EQ(stream.Read(back.data(), 8), 8);
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  stream.SetSize(5002);
  EXPECT_EQ(stream.Size(), 5002);
  EXPECT_EQ(FolderEntries(folder), before);
}

// The size of the temporary folder's file system is what coreutils' stat reads of it: its blocks
// by the fundamental block size. A folder that does not exist has no size.
TEST(DiskSize, AgreesWithStat) {
  if (!kestrava::test::HaveTool("stat")) GTEST_SKIP() << "needs coreutils' stat";
  // The disk itself, not the figure the tests report.
  kestrava::test::ScopedValue<int64_t> total(IEReportedDiskTotal, -1);
  const std::string folder = IETempPath();
  std::string out;
  ASSERT_EQ(kestrava::test::RunTool({"stat", "-f", "-c", "%b %S", folder}, &out), 0);
  std::istringstream figures(out);
  int64_t blocks = 0, blockSize = 0;
  ASSERT_TRUE(figures >> blocks >> blockSize) << out;
  EXPECT_EQ(IEGetDiskTotal(folder), blocks * blockSize);
  EXPECT_EQ(IEGetDiskTotal("/nonexistent-kestrava-folder/"), -1);
}

TEST(MemoryInfo, AgreesWithTheKernel) {
  // The machine itself, not the figures the tests report.
  kestrava::test::ScopedValue<int64_t> total(IEReportedMemory, -1);
  kestrava::test::ScopedValue<int64_t> available(IEReportedAvailableMemory, -1);
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  while (meminfo >> key >> kib && key != "MemTotal:") meminfo.ignore(256, '\n');
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(IEGetMemoryInfo(false), kib * 1024);
  EXPECT_GT(IEGetMemoryInfo(true), 0);
  EXPECT_LE(IEGetMemoryInfo(true), IEGetMemoryInfo(false));
}

}  // namespace
