// Untrusted metafiles (Windows and enhanced): the interpreter reads the header and plays every
// record into a small image through the single-image component, at a size and with the
// transparency pass chosen by the first byte; then the parameters are read from the same
// bytes. The rest is the metafile. Nothing may crash, hang, read out of bounds or allocate
// without bound, and a drawn image has the size its parameters state.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/format_fuzz.h"
#include "io/vavodivio.h"
#include "platform/tmetafile.h"
#include "tests/support/qt_app.h"

namespace {

// Text records need the application's font database (loaded as qt_app.h says); made once,
// without a display.
void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  kestrava::test::EnsureQtApplication<QGuiApplication>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  EnsureApplication();
  const uint8_t bits = data[0];
  TFormatFuzzRun run;
  TMetafile metafile;
  if (!metafile.LoadFromBytes(std::vector<uint8_t>(data + 1, data + size))) return 0;
  if (metafile.Empty() || metafile.GetWidth() <= 0 || metafile.GetHeight() <= 0) abort();
  TVavodIvIO io(run.Image);
  // Small pictures, one side following the other at the metafile's aspect when bit 6 says so.
  const int32_t side = 4 + (bits & 63);
  io.ImportMetafile(metafile, side, (bits & 64) ? -1 : side, (bits & 128) != 0);
  if (!io.Aborting && (run.Image.GetWidth() != io.Params().Width || run.Image.GetHeight() != io.Params().Height))
    abort();
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  io.ReadMetafileParams(stream);
  fuzzSink = io.Params().Width;
  // Each input starts with no font engines cached: the leak check the fuzzer makes after an
  // input would otherwise take the fontconfig patterns they keep for lost (qt_app.h).
  kestrava::test::EmptyFontCache();
  return 0;
}
