// Inserting pages into existing TIFF files: at every position of a file written by outside
// tools, the other pages keep their pixels and tags (tiffcmp); files the writer must not touch
// are refused unchanged; a write that fails midway, in a stream or on disk, leaves the user's
// pages as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "io/ioparams.h"
#include "io/tiff/tiff_lzw.h"
#include "tests/io/tiff/tiff_write_support.h"
#include "tests/support/file_size_limit.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;

void PutLE32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t GetLE32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// Names of the files in a folder.
std::vector<std::string> FolderContents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TiffInsertTest : public ::testing::Test {
 protected:
  // Three pages of different kinds, made once by ImageMagick and joined by tiffcp.
  static void SetUpTestSuite() {
    if (!HaveTiffTools() || !HaveTool("convert") || !HaveTool("tiffcmp")) return;
    made_ = new TempDir;
    const TempDir& d = *made_;
    const std::vector<std::vector<std::string>> steps = {
        {"convert", "-size", "64x48", "gradient:red-blue", "-depth", "8", (d / "p0.tif").string()},
        {"convert", "-size", "80x60", "pattern:checkerboard", "-monochrome", "-compress", "group4",
         (d / "p1.tif").string()},
        {"convert", "-size", "50x40", "gradient:white-black", "-colorspace", "gray", "-depth", "8", "-compress", "lzw",
         (d / "p2.tif").string()},
        {"tiffcp", (d / "p0.tif").string(), (d / "p1.tif").string(), (d / "p2.tif").string(), (d / "base.tif").string()},
    };
    for (const auto& argv : steps)
      if (RunTool(argv) != 0) return;
    madeBytes_ = new std::vector<uint8_t>(ReadBytes(d / "base.tif"));
  }
  static void TearDownTestSuite() {
    delete made_;
    delete madeBytes_;
    made_ = nullptr;
    madeBytes_ = nullptr;
  }

  void SetUp() override {
    if (madeBytes_ == nullptr) GTEST_SKIP() << "libtiff tools or ImageMagick not installed";
    IEGlobalTIFFLZWCompress = TIFFLZWCompress;
    base_ = dir_ / "base.tif";
    baseBytes_ = *madeBytes_;
    SaveBytes(base_, baseBytes_);
    page_ = DrawImage(ie24RGB, 70, 50, 7);
  }
  void TearDown() override { IEGlobalTIFFLZWCompress = nullptr; }

  static std::vector<uint8_t> ReadBytes(const fs::path& file) {
    const auto bytes = ReadFileBytes(file);
    return {bytes.begin(), bytes.end()};
  }

  // Page `from` of one file and page `to` of another are equal in tags and pixels.
  bool SamePage(const fs::path& a, int from, const fs::path& b, int to) {
    const auto pa = dir_ / "cmp_a.tif", pb = dir_ / "cmp_b.tif";
    fs::remove(pa);
    fs::remove(pb);
    if (RunTool({"tiffcp", a.string() + "," + std::to_string(from), pa.string()}) != 0) return false;
    if (RunTool({"tiffcp", b.string() + "," + std::to_string(to), pb.string()}) != 0) return false;
    return RunTool({"tiffcmp", pa.string(), pb.string()}) == 0;
  }

  TIOParamsVals& Params(int32_t index) {
    params_.TIFF_Compression = ioTIFF_LZW;
    params_.SetPageIndex(index);
    params_.TIFF_PageName = "inserted";
    return params_;
  }

  static inline TempDir* made_ = nullptr;
  static inline std::vector<uint8_t>* madeBytes_ = nullptr;
  TempDir dir_;
  fs::path base_;
  std::vector<uint8_t> baseBytes_;
  std::unique_ptr<TIEBitmap> page_;
  TIOParamsVals params_;
};

// ---------------------------------------------------------------------------------------------
// Positions

class TiffInsertPositionTest : public TiffInsertTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TiffInsertPositionTest, OtherPagesKeepPixelsAndTags) {
  const int32_t index = GetParam();
  const WriteResult written = WriteToMemory(page_.get(), Params(index), &baseBytes_);
  ASSERT_EQ(written.pages, 4);
  EXPECT_FALSE(written.aborted);
  // The old pages' bytes are untouched except one link field; everything new is appended.
  ASSERT_GT(written.bytes.size(), baseBytes_.size());
  size_t changed = 0;
  for (size_t i = 0; i < baseBytes_.size(); ++i) changed += written.bytes[i] != baseBytes_[i];
  EXPECT_LE(changed, 4u);

  const auto file = dir_ / "inserted.tif";
  SaveBytes(file, written.bytes);
  const std::string info = TiffInfo(file);
  EXPECT_FALSE(HasLibtiffComplaint(info)) << info;
  const int32_t at = std::min(index, 3);
  for (int32_t old = 0; old < 3; ++old) EXPECT_TRUE(SamePage(base_, old, file, old < at ? old : old + 1)) << old;
  const auto tags = TiffDump(file);
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[size_t(at)].find(285)->second.values, "inserted\\0");
  std::vector<uint8_t> expected;
  for (int32_t y = 0; y < page_->GetHeight(); ++y)
    for (int32_t x = 0; x < page_->GetWidth(); ++x) {
      const TIERGBTriple c = page_->GetPixelAsRGB(x, y);
      expected.insert(expected.end(), {c.r, c.g, c.b, 255});
    }
  EXPECT_EQ(RGBAPixels(dir_, file, at), expected);
}

INSTANTIATE_TEST_SUITE_P(Index, TiffInsertPositionTest, ::testing::Values(0, 1, 2, 3, 9));

// A document built page by page: created with the first, the others inserted at the end and
// in front; each page has its own pixels and names.
TEST_F(TiffInsertTest, DocumentBuiltPageByPage) {
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  std::vector<std::unique_ptr<TIEBitmap>> images;
  const std::vector<TIOTIFFCompression> kinds = {ioTIFF_G4FAX, ioTIFF_LZW, ioTIFF_PACKBITS, ioTIFF_ZIP};
  for (size_t i = 0; i < kinds.size(); ++i) {
    const bool bilevel = kinds[i] == ioTIFF_G4FAX;
    images.push_back(DrawImage(bilevel ? ie1g : ie24RGB, 120 + int32_t(i) * 10, 90, uint32_t(i + 1)));
    TIOParamsVals params;
    params.TIFF_Compression = kinds[i];
    params.BitsPerSample = bilevel ? 1 : 8;
    params.SamplesPerPixel = bilevel ? 1 : 3;
    params.TIFF_PageName = "page " + std::to_string(i);
    // The last page goes in front.
    params.SetPageIndex(i + 1 == kinds.size() ? 0 : int32_t(i));
    stream.SetPosition(0);
    EXPECT_EQ(WriteTiffPage(stream, i > 0, images.back().get(), params, progress), int32_t(i + 1));
  }
  ASSERT_FALSE(aborted);
  const auto file = dir_ / "document.tif";
  SaveBytes(file, StreamBytes(stream));
  EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(file)));
  const auto ifds = TiffDump(file);
  ASSERT_EQ(ifds.size(), 4u);
  const std::vector<int> order = {3, 0, 1, 2};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ifds[k].find(285)->second.values, "page " + std::to_string(order[k]) + "\\0");
    TIEBitmap& image = *images[size_t(order[k])];
    const auto rgba = RGBAPixels(dir_, file, int(k));
    ASSERT_EQ(rgba.size(), size_t(image.GetWidth()) * size_t(image.GetHeight()) * 4) << k;
    bool same = true;
    for (int32_t y = 0; y < image.GetHeight() && same; ++y)
      for (int32_t x = 0; x < image.GetWidth() && same; ++x) {
        const TIERGBTriple c = image.GetPixelAsRGB(x, y);
        const uint8_t* p = &rgba[(size_t(y) * size_t(image.GetWidth()) + size_t(x)) * 4];
        same = p[0] == c.r && p[1] == c.g && p[2] == c.b;
      }
    EXPECT_TRUE(same) << "page " << k;
  }
}

// ---------------------------------------------------------------------------------------------
// Files the writer refuses

struct RefusalCase {
  const char* name;
  // Makes the file from the three-page little-endian file (and the folder for tools).
  std::vector<uint8_t> (*make)(const std::vector<uint8_t>& base, const fs::path& dir);
  int32_t index = 1;
};

std::vector<uint8_t> ConvertedBy(const std::vector<uint8_t>& base, const fs::path& dir, const char* option) {
  SaveBytes(dir / "in.tif", base);
  fs::remove(dir / "out.tif");
  RunTool({"tiffcp", option, (dir / "in.tif").string(), (dir / "out.tif").string()});
  const auto bytes = ReadFileBytes(dir / "out.tif");
  return {bytes.begin(), bytes.end()};
}

// The next-IFD field of the IFD at offset.
size_t LinkOf(const std::vector<uint8_t>& f, uint32_t ifd) {
  return ifd + 2 + 12 * size_t(f[ifd] | f[ifd + 1] << 8);
}

const RefusalCase kRefusals[] = {
    {"BigEndian", [](const auto& base, const auto& dir) { return ConvertedBy(base, dir, "-B"); }},
    {"BigTIFF", [](const auto& base, const auto& dir) { return ConvertedBy(base, dir, "-8"); }},
    {"HDPhotoHeader",
     [](const auto& base, const auto&) {
       auto f = base;
       f[2] = 0xBC;
       f[3] = 0x01;
       return f;
     }},
    {"NoTIFF", [](const auto&, const auto&) { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0}; }},
    {"Empty", [](const auto&, const auto&) { return std::vector<uint8_t>{}; }},
    {"LoopToItself",
     [](const auto& base, const auto&) {
       auto f = base;
       const uint32_t first = GetLE32(f, 4);
       PutLE32(f, LinkOf(f, first), first);
       return f;
     }},
    {"LoopThroughThreePages",
     [](const auto& base, const auto&) {
       auto f = base;
       const uint32_t first = GetLE32(f, 4);
       const uint32_t second = GetLE32(f, LinkOf(f, first));
       const uint32_t third = GetLE32(f, LinkOf(f, second));
       PutLE32(f, LinkOf(f, third), first);
       return f;
     },
     7},
    {"LinkPastTheEnd",
     [](const auto& base, const auto&) {
       auto f = base;
       PutLE32(f, LinkOf(f, GetLE32(f, 4)), uint32_t(f.size() + 100));
       return f;
     }},
    {"LinkIntoTheHeader",
     [](const auto& base, const auto&) {
       auto f = base;
       PutLE32(f, LinkOf(f, GetLE32(f, 4)), 2);
       return f;
     }},
    {"TruncatedLastIFD",
     [](const auto& base, const auto&) { return std::vector<uint8_t>(base.begin(), base.end() - 6); }},
    {"NegativeIndex", [](const auto& base, const auto&) { return base; }, -1},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TiffInsertRefusalTest : public TiffInsertTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TiffInsertRefusalTest, NothingIsWritten) {
  const RefusalCase& c = GetParam();
  const std::vector<uint8_t> file = c.make(baseBytes_, dir_.path());
  ASSERT_TRUE(std::string(c.name) == "Empty" || !file.empty());
  const WriteResult written = WriteToMemory(page_.get(), Params(c.index), &file);
  EXPECT_EQ(written.pages, 0);
  EXPECT_TRUE(written.aborted);
  EXPECT_EQ(written.bytes, file);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffInsertRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures midway

// A stream that fills up at any point of the insertion: the call reports failure and the old
// pages, whose bytes are untouched, still read as before.
TEST_F(TiffInsertTest, FullStreamLeavesTheOldPages) {
  const WriteResult complete = WriteToMemory(page_.get(), Params(1), &baseBytes_);
  ASSERT_EQ(complete.pages, 4);
  const int64_t appended = int64_t(complete.bytes.size() - baseBytes_.size());
  for (const int64_t budget : {int64_t(0), int64_t(1), int64_t(9), appended / 2, appended - 1, appended, appended + 3}) {
    FailingStream stream(int64_t(baseBytes_.size()) + budget);
    stream.WriteBuffer(baseBytes_.data(), int64_t(baseBytes_.size()));
    stream.SetPosition(0);
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    TIOParamsVals& params = Params(1);
    EXPECT_EQ(WriteTiffPage(stream, true, page_.get(), params, progress), 0) << budget;
    EXPECT_TRUE(aborted) << budget;
    const std::vector<uint8_t> bytes = StreamBytes(stream);
    ASSERT_GE(bytes.size(), baseBytes_.size());
    EXPECT_TRUE(std::equal(baseBytes_.begin(), baseBytes_.end(), bytes.begin())) << budget;
    const auto file = dir_ / "full.tif";
    SaveBytes(file, bytes);
    EXPECT_EQ(TiffDump(file).size(), 3u) << budget;
    for (int32_t page = 0; page < 3; ++page) EXPECT_TRUE(SamePage(base_, page, file, page)) << budget;
  }
}

// The caller's abort flag set while the rows are written: no page is linked, result 0.
TEST_F(TiffInsertTest, AbortWhileWritingRowsLinksNothing) {
  TMemoryStream stream;
  stream.WriteBuffer(baseBytes_.data(), int64_t(baseBytes_.size()));
  stream.SetPosition(0);
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  progress.OnProgress = [&aborted](void*, int32_t percent) { aborted = aborted || percent >= 50; };
  EXPECT_EQ(WriteTiffPage(stream, true, page_.get(), Params(0), progress), 0);
  const std::vector<uint8_t> bytes = StreamBytes(stream);
  EXPECT_TRUE(std::equal(baseBytes_.begin(), baseBytes_.end(), bytes.begin()));
}

// ---------------------------------------------------------------------------------------------
// On disk

class TiffInsertFileTest : public TiffInsertTest {
 protected:
  int32_t Insert(const fs::path& file, bool* aborted, std::function<void(void*, int32_t)> onProgress = {}) {
    TIEProgressInfo progress;
    progress.Aborting = aborted;
    progress.OnProgress = std::move(onProgress);
    return WriteTiffPageFile(file.string(), true, page_.get(), Params(1), progress);
  }
};

TEST_F(TiffInsertFileTest, InsertsAndKeepsPermissions) {
  ASSERT_EQ(chmod(base_.c_str(), 0640), 0);
  const auto before = FolderContents(dir_.path());
  bool aborted = false;
  EXPECT_EQ(Insert(base_, &aborted), 4);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(FolderContents(dir_.path()), before);
  EXPECT_EQ(fs::status(base_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(TiffDump(base_).size(), 4u);
  EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(base_)));
}

// Through a symbolic link the linked file gets the page; the links stay links, also along a
// chain of relative links from another folder.
TEST_F(TiffInsertFileTest, SymbolicLinkIsFollowed) {
  const auto link = dir_ / "link.tif";
  fs::create_symlink(base_, link);
  bool aborted = false;
  EXPECT_EQ(Insert(link, &aborted), 4);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TiffDump(base_).size(), 4u);

  fs::create_directory(dir_ / "sub");
  const auto chained = dir_ / "sub" / "chained.tif";
  fs::create_symlink(fs::path("..") / "link.tif", chained);
  EXPECT_EQ(Insert(chained, &aborted), 5);
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(fs::is_symlink(chained));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TiffDump(base_).size(), 5u);
}

TEST_F(TiffInsertFileTest, AbortLeavesTheFileAsItWas) {
  const auto before = FolderContents(dir_.path());
  bool aborted = false;
  EXPECT_EQ(Insert(base_, &aborted, [&aborted](void*, int32_t percent) { aborted = aborted || percent >= 40; }), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(ReadBytes(base_), baseBytes_);
  EXPECT_EQ(FolderContents(dir_.path()), before);
}

// A file-size limit stands in for a full disk: writes past it fail (EFBIG) at points from the
// copy of the old pages to the last bytes of the new one.
TEST_F(TiffInsertFileTest, FullDiskLeavesTheFileAsItWas) {
  const WriteResult complete = WriteToMemory(page_.get(), Params(1), &baseBytes_);
  const auto before = FolderContents(dir_.path());
  const int64_t total = int64_t(complete.bytes.size());
  const int64_t old = int64_t(baseBytes_.size());
  for (const int64_t limit : {old / 2, old + 1, (old + total) / 2, total - 1}) {
    bool aborted = false;
    int32_t pages = 0;
    {
      FileSizeLimit capped(limit);
      pages = Insert(base_, &aborted);
    }
    EXPECT_EQ(pages, 0) << limit;
    EXPECT_TRUE(aborted) << limit;
    EXPECT_EQ(ReadBytes(base_), baseBytes_) << limit;
    EXPECT_EQ(FolderContents(dir_.path()), before) << limit;
  }
}

// A writable document in a folder where no new file can be made gets its page in place: the
// insert reads the document while the new contents are made elsewhere. A document that is not
// writable either is refused and left as it was. (The superuser can write anywhere, so the
// check needs an ordinary user.)
TEST_F(TiffInsertFileTest, ReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const auto folder = dir_ / "locked";
  fs::create_directory(folder);
  const auto file = folder / "doc.tif";
  fs::copy_file(base_, file);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  bool aborted = false;
  EXPECT_EQ(Insert(file, &aborted), 4);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(TiffDump(file).size(), 4u);
  const auto written = ReadBytes(file);
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_EQ(Insert(file, &aborted), 0);
  EXPECT_TRUE(aborted);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(ReadBytes(file), written);
}

// Create mode replaces a file only once the new one is complete.
TEST_F(TiffInsertFileTest, CreateReplacesTheFileWhole) {
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  progress.OnProgress = [&aborted](void*, int32_t percent) { aborted = aborted || percent >= 40; };
  TIOParamsVals params;
  EXPECT_EQ(WriteTiffPageFile(base_.string(), false, page_.get(), params, progress), 0);
  EXPECT_EQ(ReadBytes(base_), baseBytes_);
  aborted = false;
  progress.OnProgress = {};
  EXPECT_EQ(WriteTiffPageFile(base_.string(), false, page_.get(), params, progress), 1);
  EXPECT_EQ(TiffDump(base_).size(), 1u);
  // No folder to make the new file in, no file to insert into: refused.
  EXPECT_EQ(WriteTiffPageFile((dir_ / "missing" / "new.tif").string(), false, page_.get(), params, progress), 0);
  EXPECT_TRUE(aborted);
  aborted = false;
  const auto before = FolderContents(dir_.path());
  EXPECT_EQ(WriteTiffPageFile((dir_ / "missing.tif").string(), true, page_.get(), params, progress), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(FolderContents(dir_.path()), before);
}

}  // namespace
}  // namespace kestrava::test
