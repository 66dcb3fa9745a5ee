// Untrusted GIF data: the frame reader at an index from the first byte, the frame counter,
// a frame inserted into the data, and the writer on whatever was decoded. Nothing may crash,
// hang, read out of bounds or allocate without bound; an insertion either adds one frame or
// leaves the data as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/gif.h"
#include "io/gif_lzw.h"
#include "io/ioparams.h"

namespace {

volatile int64_t sink;

constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  IEGlobalGIFLZWDecompress = GIFLZWDecompress;
  IEGlobalGIFLZWCompress = GIFLZWCompress;
  const uint8_t bits = data[0];
  TMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  stream.Seek(0, soBeginning);

  TIOParamsVals params;
  params.IsNativePixelFormat = bits & 1;
  params.SetPageIndex((bits >> 2) & 3);
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = bits & 2;
  const int32_t frames = ReadGif(stream, image, params, progress, paramsOnly, (bits & 16) ? &mask : nullptr);
  stream.Seek(0, soBeginning);
  if (CountGifFrames(stream) != frames || stream.Position() != 0) abort();
  if (!paramsOnly && !image.IsEmpty() && (image.GetWidth() != params.Width || image.GetHeight() != params.Height)) abort();

  // A frame inserted into the data.
  TIEBitmap page(3, 2, ie24RGB);
  page.Fill(0x00FF00);
  TIOParamsVals pageParams;
  pageParams.SetPageIndex(bits >> 6);
  aborting = false;
  const std::vector<uint8_t> old(static_cast<const uint8_t*>(stream.Memory()),
                                 static_cast<const uint8_t*>(stream.Memory()) + stream.Size());
  const int32_t after = InsertGifFrame(stream, page, pageParams, progress);
  stream.Seek(0, soBeginning);
  if (after == 0) {
    if (stream.Size() != static_cast<int64_t>(old.size()) ||
        (!old.empty() && std::memcmp(stream.Memory(), old.data(), old.size()) != 0))
      abort();
  } else if (after != frames + 1 || CountGifFrames(stream) != after) {
    abort();
  }

  if (paramsOnly || image.IsEmpty()) return 0;
  TMemoryStream out;
  aborting = false;
  params.BitsPerSample = 1 + (bits >> 5) % 8;
  WriteGif(out, image, params, progress);
  sink = out.Size();
  return 0;
}
