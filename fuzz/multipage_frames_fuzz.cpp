// Loads arbitrary bytes as an animated GIF, a DCX, an icon or a DICOM file (the first byte
// chooses) into a window-less strip, then saves the strip as a GIF (and an icon strip as an
// icon). The strip must end with one parameter record per page and, for data the format's
// counter accepts, one page per frame or page it counts (a page that cannot be read keeps its
// place); every DCX page read must equal the page the reader gives for the same index; the
// GIF and the icon written must hold every page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/dcx.h"
#include "io/formats/dicom.h"
#include "io/formats/format_codecs.h"
#include "io/formats/gif.h"
#include "io/formats/ico.h"
#include "io/iocontenttests.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/support/same_pixels.h"

namespace {

using kestrava::test::SamePixels;

// The most bytes the logical screen of an animation may take here.
constexpr int64_t kMaxCanvasBytes = int64_t{1} << 22;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    IEInitVavodIvIOUnit();
    IEInstallFormatCodecs();
    IEMaxGifCanvasBytes = kMaxCanvasBytes;
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const int kind = data[0] & 3;  // 0 DCX, 1 GIF, 2 icon, 3 DICOM
  TFormatFuzzRun run;  // lowers the readers' memory limit
  TMemoryStream stream;
  FuzzFillStream(stream, {data + 1, size - 1});
  TIEMViewStore strip(false);
  TVavodIvMIO& mio = strip.GetMIO();
  mio.AutoAdjustDPI = false;
  switch (kind) {
    case 0: mio.LoadFromStreamDCX(stream); break;
    case 1: mio.LoadFromStreamGIF(stream); break;
    case 2: mio.LoadFromStreamICO(stream); break;
    default: mio.LoadFromStreamDICOM(stream); break;
  }
  Check(mio.ParamsCount() == strip.ImageCount());
  stream.Seek(0, soBeginning);
  int32_t counted = 0;
  switch (kind) {
    case 0: counted = IsDcxStream(stream) ? CountDcxPages(stream) : 0; break;
    case 1: counted = CountGifFrames(stream); break;
    case 2: counted = CountIcoImages(stream); break;
    default: counted = CountDicomFrames(stream); break;
  }
  stream.Seek(0, soBeginning);
  // A load ends early only when the strip's store refused a page (then it holds none).
  Check(strip.ImageCount() == counted || strip.ImageCount() == 0);

  bool unreadable = false;
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    if (mio.IsPageUnreadable(i)) {
      unreadable = true;
      continue;
    }
    if (kind != 0) continue;
    TIEBitmap page;
    Check(strip.CopyToIEBitmap(i, page));
    run.Params.SetPageIndex(i);
    run.Aborting = false;
    stream.Seek(0, soBeginning);
    ReadDcxPage(stream, run.Image, run.Params, run.Progress, false);
    Check(!run.Aborting && SamePixels(page, run.Image));
  }
  if (unreadable || strip.ImageCount() == 0) return 0;
  if (kind == 2) {
    TMemoryStream icon;
    mio.SaveToStreamICO(icon);
    icon.Seek(0, soBeginning);
    Check(mio.Aborting || CountIcoImages(icon) == strip.ImageCount());
  }
  TMemoryStream out;
  mio.SaveToStreamGIF(out);
  if (mio.Aborting) return 0;
  out.Seek(0, soBeginning);
  Check(CountGifFrames(out) == strip.ImageCount());
  fuzzSink = out.Size();
  return 0;
}
