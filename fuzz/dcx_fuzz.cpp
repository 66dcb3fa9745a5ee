// Untrusted DCX data: the page count, the page reader at an index from the first byte, and a
// page inserted into the data at that index. Nothing may crash, hang, read out of bounds or
// allocate without bound; an insertion either makes a DCX with one more page or leaves the
// data as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/format_fuzz.h"
#include "io/formats/dcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t bits = data[0];
  TMemoryStream stream;
  FuzzFillStream(stream, {data + 1, size - 1});
  const int32_t before = CountDcxPages(stream);
  if (stream.Position() != 0) abort();

  TFormatFuzzRun run;
  run.Params.SetPageIndex(bits & 15);
  ReadDcxPage(stream, run.Image, run.Params, run.Progress, bits & 16);
  fuzzSink = run.Image.GetWidth();

  TIEBitmap page(3, 2, ie24RGB);
  page.Fill(0);
  TIOParamsVals pageParams;
  pageParams.SetPageIndex(bits >> 5);
  run.Aborting = false;
  const std::vector<uint8_t> old = FuzzStreamBytes(stream);
  InsertDcxPage(stream, page, pageParams, run.Progress);
  stream.Seek(0, soBeginning);
  if (run.Aborting) {
    FuzzCheckUnchanged(stream, old);
  } else if (CountDcxPages(stream) != (old.empty() ? 1 : before + 1)) {
    abort();
  }
  return 0;
}
