// Loads arbitrary bytes as a multi-page TIFF into a window-less strip. Every page loaded through
// the shortened chain must equal the page the reader gives for the same index of the whole
// file (a page kept as unreadable must be one the reader refuses), and the strip must end with
// one parameter record per page. (A strip without a byte count
// runs to the end of the data, and a tag value may lie over the header or the link that the
// shortened chain changes; such a page must equal the page read from bytes patched the same way.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "tests/support/same_pixels.h"

namespace {

using kestrava::test::SamePixels;

// Decoded pages above this size are refused, so that no input asks for much memory.
constexpr int64_t kMaxPageBytes = int64_t(1) << 22;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Page `index` of the bytes, read by the loading component into its attached image.
void ReadPage(const uint8_t* data, size_t size, int32_t index, TVavodIvIO& reader) {
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  reader.Params().TIFF_ImageIndex = index;
  reader.Params().IsNativePixelFormat = true;
  reader.LoadFromStreamTIFF(stream);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value, bool littleEndian) {
  for (int k = 0; k < 4; ++k)
    bytes[at + size_t(k)] = uint8_t(value >> (littleEndian ? 8 * k : 24 - 8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    IEInitVavodIvIOUnit();
    IETIFFMaxImageBytes = kMaxPageBytes;
    return true;
  }();
  (void)started;
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  TIEMViewStore strip(false);
  TVavodIvMIO& mio = strip.GetMIO();
  mio.NativePixelFormat = true;
  mio.LoadFromStreamTIFF(stream);
  Check(mio.ParamsCount() == strip.ImageCount());
  stream.Seek(0, soBeginning);
  bool littleEndian = true;
  const std::vector<TIFFChainPage> chain = TIFFWalkChain(stream, littleEndian);
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    // A page the load could not read is in the strip without an image; the reader must refuse
    // it too.
    const bool unreadable = mio.IsPageUnreadable(i);
    TIEBitmap loaded;
    Check(strip.CopyToIEBitmap(i, loaded) != unreadable);
    TIEBitmap direct;
    TVavodIvIO reader(direct);
    ReadPage(data, size, i, reader);
    const bool same = unreadable ? reader.Aborting : !reader.Aborting && SamePixels(loaded, direct);
    if (!same) {
      // The page as the shortened chain shows it (used when the reader counts the pages the
      // walk found): first IFD in the header, its link cut.
      const int32_t pages = reader.Params().ImageCount;
      Check(pages > 1 && static_cast<size_t>(pages) == chain.size());
      const TIFFChainPage& page = chain[static_cast<size_t>(i)];
      Check(page.Link >= 8 && static_cast<size_t>(page.Link) + 4 <= size);
      std::vector<uint8_t> patched(data, data + size);
      Put32(patched, 4, page.IFD, littleEndian);
      Put32(patched, static_cast<size_t>(page.Link), 0, littleEndian);
      TIEBitmap alone;
      TVavodIvIO single(alone);
      ReadPage(patched.data(), patched.size(), 0, single);
      Check(single.Aborting == unreadable);
      if (!unreadable) Check(SamePixels(loaded, alone));
    }
    // A refused page may be refused before the reader counts the pages; the load counts them.
    if (!unreadable) Check(mio.GetParams(i)->ImageCount == reader.Params().ImageCount);
    Check(mio.GetParams(i)->TIFF_ImageIndex == i);
  }
  return 0;
}
