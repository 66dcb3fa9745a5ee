// A page kept as its document's file stores it is read whole, in many small reads, by the
// readers that take its stored bytes (the tag handler that copies it on save and extraction,
// its fax code and its JPEG strips for a PDF). The file is looked at before the first read and
// after the last: whenever another program changes the file in between, the reader gives no page.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_stored_ccitt.h"
#include "io/tiff/tiff_stored_jpeg.h"
#include "platform/tstream.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// A page's stored form that another program writes over, with the bytes it already had (only
// the file's times move), right after the page's read number `after` (0: never).
class RewrittenAfterRead final : public TStream {
 public:
  RewrittenAfterRead(std::shared_ptr<TStream> page, std::filesystem::path file, int32_t after)
      : page_(std::move(page)), file_(std::move(file)), after_(after) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = page_->Read(buffer, count);
    if (++reads_ == after_) {
      // Past the granularity of the file system's clock, so that the change shows.
      ::usleep(20000);
      kestrava::test::WriteFileBytes(file_, kestrava::test::ReadFileBytes(file_));
    }
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return page_->Seek(offset, origin); }
  int64_t Size() override { return page_->Size(); }
  TSourceFileStream* HeldSource() override { return page_->HeldSource(); }
  int32_t Reads() const { return reads_; }

 private:
  std::shared_ptr<TStream> page_;
  std::filesystem::path file_;
  int32_t after_;
  int32_t reads_ = 0;
};

// The first page of the file as a document holds it: a view over the file held open.
std::shared_ptr<TStream> HeldPage(const std::filesystem::path& file) {
  auto held = std::make_shared<TSourceFileStream>(::open(file.c_str(), O_RDONLY | O_CLOEXEC), file.string());
  bool littleEndian = true;
  const std::vector<TIFFChainPage> chain = TIFFWalkChain(*held, littleEndian);
  EXPECT_FALSE(chain.empty());
  return chain.empty() ? nullptr : TIFFOnePageStream(held, chain.front(), littleEndian);
}

// A picture made by ImageMagick (its arguments), copied by tiffcp with its arguments.
std::filesystem::path Made(const TempDir& dir, const std::string& name, const std::vector<std::string>& picture,
                           const std::vector<std::string>& copy) {
  const std::filesystem::path plain = dir / ("plain-" + name), file = dir / name;
  std::vector<std::string> convert = {"convert"};
  convert.insert(convert.end(), picture.begin(), picture.end());
  convert.push_back(plain.string());
  std::vector<std::string> tiffcp = {"tiffcp"};
  tiffcp.insert(tiffcp.end(), copy.begin(), copy.end());
  tiffcp.insert(tiffcp.end(), {plain.string(), file.string()});
  kestrava::test::RequireSetUp(kestrava::test::RunTool(convert) == 0 && kestrava::test::RunTool(tiffcp) == 0,
                               "making " + name + " with ImageMagick and tiffcp");
  return file;
}

TEST(HeldStoredPage, EveryReaderGivesNoPageWhenTheFileChangesWhileItReads) {
  if (!kestrava::test::HaveTools({"convert", "tiffcp"})) GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  TempDir dir;
  const std::filesystem::path fax = Made(dir, "g4.tif", {"-size", "64x40", "pattern:checkerboard", "-monochrome",
                                                         "-depth", "1"}, {"-c", "g4"});
  // JPEG strips that join into one stream: red, green and blue components, none sampled at a
  // coarser height than another.
  const std::filesystem::path jpeg = Made(
      dir, "jpeg.tif", {"-size", "64x40", "gradient:red-blue", "-type", "TrueColor", "-depth", "8"},
      {"-c", "jpeg:r", "-r", "16"});
  struct Reader {
    const char* name;
    std::filesystem::path file;
    std::function<bool(TStream&)> read;  // whether it gave the page
  };
  const Reader readers[] = {
      {"the tag handler", fax,
       [](TStream& page) {
         page.Seek(0, soBeginning);
         TIETIFFHandler handler;
         return handler.LoadFromStream(page) && handler.CountPages() == 1;
       }},
      {"the fax code", fax, [](TStream& page) { return TIFFPageAsCcitt(page).has_value(); }},
      {"the JPEG strips", jpeg, [](TStream& page) { return TIFFPageAsJpeg(page).has_value(); }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    RewrittenAfterRead untouched(HeldPage(reader.file), reader.file, 0);
    ASSERT_TRUE(reader.read(untouched));
    ASSERT_GT(untouched.Reads(), 1) << "a page read in one read shows nothing of the reads between";
    // After the first read, after one in the middle, after the last.
    for (const int32_t after : {1, untouched.Reads() / 2, untouched.Reads()}) {
      SCOPED_TRACE("changed after read " + std::to_string(after) + " of " + std::to_string(untouched.Reads()));
      RewrittenAfterRead changed(HeldPage(reader.file), reader.file, after);
      EXPECT_FALSE(reader.read(changed));
      EXPECT_FALSE(changed.HeldSource()->Intact());
    }
  }
}

}  // namespace
