// Untrusted DCX data: the page count, the page reader at an index from the first byte, and a
// page inserted into the data at that index. Nothing may crash, hang, read out of bounds or
// allocate without bound; an insertion either makes a DCX with one more page or leaves the
// data as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/dcx.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"

namespace {

volatile int64_t sink;

constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  const uint8_t bits = data[0];
  TMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  stream.Seek(0, soBeginning);
  const int32_t before = CountDcxPages(stream);
  if (stream.Position() != 0) abort();

  TIOParamsVals params;
  params.SetPageIndex(bits & 15);
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  ReadDcxPage(stream, image, params, progress, bits & 16);
  sink = image.GetWidth();

  TIEBitmap page(3, 2, ie24RGB);
  page.Fill(0);
  TIOParamsVals pageParams;
  pageParams.SetPageIndex(bits >> 5);
  aborting = false;
  const int64_t oldSize = stream.Size();
  std::vector<uint8_t> old(static_cast<const uint8_t*>(stream.Memory()),
                           static_cast<const uint8_t*>(stream.Memory()) + oldSize);
  InsertDcxPage(stream, page, pageParams, progress);
  stream.Seek(0, soBeginning);
  if (aborting) {
    if (stream.Size() != oldSize || (oldSize > 0 && std::memcmp(stream.Memory(), old.data(), old.size()) != 0)) abort();
  } else if (CountDcxPages(stream) != (oldSize == 0 ? 1 : before + 1)) {
    abort();
  }
  return 0;
}
