// Fuzz target for the TIFF writer's insertion into an existing file and for the EXIF block
// reader. The input (after one control byte) is taken as a TIFF file and a small page is
// inserted at the index the control byte gives: a refusal must leave every byte as it was; an
// insertion must keep every old byte but one link field and give a file whose page count is
// the result. The input is also read as an EXIF block, and a block built from what was read
// must read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"

namespace {

// Bytes of one link field, the only old bytes an insertion may change.
constexpr size_t kLinkBytes = 4;

void FuzzInsert(int32_t index, std::span<const uint8_t> file) {
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), int64_t(file.size()));
  stream.SetPosition(0);
  TIEBitmap page(8, 6, ie24RGB);
  page.Fill(0x204080);
  TIOParamsVals params;
  params.SetPageIndex(index);
  params.TIFF_Compression = ioTIFF_PACKBITS;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  const int32_t pages = WriteTiffPage(stream, true, &page, params, progress);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  if (pages == 0) {
    // An empty stream has no memory at all: compared as a range, never through memcmp.
    if (!aborted || stream.Size() != int64_t(file.size()) || !std::equal(file.begin(), file.end(), bytes))
      std::abort();
    return;
  }
  size_t changed = 0;
  for (size_t i = 0; i < file.size(); ++i) changed += bytes[i] != file[i];
  if (aborted || changed > kLinkBytes || stream.Size() <= int64_t(file.size())) std::abort();
  stream.SetPosition(0);
  if (CountTiffPages(stream) != pages) std::abort();
}

void FuzzExifBlock(std::span<const uint8_t> tiff) {
  std::vector<uint8_t> block(std::begin(kIEEXIFHeader), std::end(kIEEXIFHeader));
  block.insert(block.end(), tiff.begin(), tiff.end());
  TIOParamsVals read;
  if (!IELoadEXIFFromBlock(block, read)) return;
  const std::vector<uint8_t> again = IEBuildEXIFBlock(read, true);
  TIOParamsVals reread;
  if (!again.empty() && !IELoadEXIFFromBlock(again, reread)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Control byte: the page index, -2 .. 253.
  const int32_t index = int32_t(data[0]) - 2;
  const std::span<const uint8_t> file(data + 1, size - 1);
  FuzzInsert(index, file);
  FuzzExifBlock(file);
  return 0;
}
