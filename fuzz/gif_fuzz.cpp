// Untrusted GIF data: the frame reader at an index from the first byte, the frame counter,
// a frame inserted into the data, and the writer on whatever was decoded. Nothing may crash,
// hang, read out of bounds or allocate without bound; an insertion either adds one frame or
// leaves the data as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/iemask.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/gif.h"
#include "io/gif_lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEGlobalGIFLZWDecompress = GIFLZWDecompress;
  IEGlobalGIFLZWCompress = GIFLZWCompress;
  const uint8_t bits = data[0];
  TMemoryStream stream;
  FuzzFillStream(stream, {data + 1, size - 1});

  TFormatFuzzRun run;
  run.Params.IsNativePixelFormat = bits & 1;
  run.Params.SetPageIndex((bits >> 2) & 3);
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = bits & 2;
  const int32_t frames = ReadGif(stream, run.Image, run.Params, run.Progress, paramsOnly, (bits & 16) ? &mask : nullptr);
  stream.Seek(0, soBeginning);
  if (CountGifFrames(stream) != frames || stream.Position() != 0) abort();
  const bool decoded = run.Decoded(paramsOnly);

  // A frame inserted into the data.
  TIEBitmap page(3, 2, ie24RGB);
  page.Fill(0x00FF00);
  TIOParamsVals pageParams;
  pageParams.SetPageIndex(bits >> 6);
  run.Aborting = false;
  const std::vector<uint8_t> old = FuzzStreamBytes(stream);
  const int32_t after = InsertGifFrame(stream, page, pageParams, run.Progress);
  stream.Seek(0, soBeginning);
  if (after == 0) {
    FuzzCheckUnchanged(stream, old);
  } else if (after != frames + 1 || CountGifFrames(stream) != after) {
    abort();
  }

  if (!decoded) return 0;
  TMemoryStream out;
  run.Aborting = false;
  run.Params.BitsPerSample = 1 + (bits >> 5) % 8;
  WriteGif(out, run.Image, run.Params, run.Progress);
  fuzzSink = out.Size();
  return 0;
}
