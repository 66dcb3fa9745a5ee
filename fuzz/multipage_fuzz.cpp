// Loads arbitrary bytes as a multi-page TIFF into a window-less strip. Every page loaded through
// the shortened chain must equal the page the reader gives for the same index of the whole
// file, and the strip must end with one parameter record per page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/tiff/tiff_read.h"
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
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    TIEBitmap loaded;
    Check(strip.CopyToIEBitmap(i, loaded));
    TIEBitmap direct;
    TVavodIvIO reader(direct);
    reader.Params().TIFF_ImageIndex = i;
    reader.Params().IsNativePixelFormat = true;
    stream.Seek(0, soBeginning);
    reader.LoadFromStreamTIFF(stream);
    Check(!reader.Aborting);
    Check(SamePixels(loaded, direct));
    Check(mio.GetParams(i)->ImageCount == reader.Params().ImageCount);
    Check(mio.GetParams(i)->TIFF_ImageIndex == i);
  }
  return 0;
}
