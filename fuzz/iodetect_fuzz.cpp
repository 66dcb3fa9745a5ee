// Arbitrary bytes through format detection, every content test and the component's stream
// loads and parameters-only reads (with and without stream headers): nothing may crash, read
// out of bounds or leave the stream anywhere but where a test found it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "io/formats/format_codecs.h"
#include "io/jpeg_codec.h"
#include "io/iocontenttests.h"
#include "io/iodetect.h"
#include "io/iounit.h"
#include "io/tiff/tiff_detect.h"
#include "io/tiff/tiff_read.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

namespace {

// Decoded images are kept small so that the fuzzer spends its time on structure.
constexpr int64_t kImageBytesLimit = int64_t(1) << 22;

bool Started() {
  IEInitVavodIvIOUnit();
  IEInstallFormatCodecs();
  IETIFFMaxImageBytes = kImageBytesLimit;
  IEJpegMemoryLimit = kImageBytesLimit;
  return true;
}

void CheckTestsKeepThePosition(TStream& stream, int64_t at) {
  bool (*const tests[])(TStream&) = {
      IsPngStream, IsDicomStream, IsIcoStream, IsCurStream, IsTgaStream, IsPnmStream, IsJp2Stream,
      IsJ2kStream, IsDcxStream, IsWmfStream, IsEmfStream, IsPsdStream, IsAviStream, IsIEVStream,
      IEIsLayersStream, IsImageAndObjectsStream, IsTiffStream, IsHdPhotoStream, IsRawInTiffStream};
  for (auto test : tests) {
    stream.Seek(at, soBeginning);
    test(stream);
    if (stream.Position() != at) std::abort();
  }
  stream.Seek(at, soBeginning);
  IEDetectStreamFormat(stream);
  if (stream.Position() != at) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Started();
  (void)started;
  if (size < 1) return 0;
  const uint8_t control = data[0];
  TCustomMemoryStream stream(data + 1, static_cast<int64_t>(size - 1));
  const int64_t at = std::min<int64_t>(control % 8, stream.Size());
  CheckTestsKeepThePosition(stream, at);

  TVavodIvIO io;
  io.StreamHeaders = (control & 0x10) != 0;
  io.Params().SetPageIndex((control >> 5) & 3);
  stream.Seek(at, soBeginning);
  io.ReadParamsFromStream(stream);
  if (stream.Position() != at) std::abort();
  stream.Seek(at, soBeginning);
  io.LoadFromStream(stream);
  if (stream.Position() < 0 || stream.Position() > stream.Size()) std::abort();
  return 0;
}
