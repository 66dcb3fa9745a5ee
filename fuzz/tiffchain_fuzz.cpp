// Fuzz target for the TIFF page-chain handler and the maker-note handler. The input is loaded
// as a TIFF file, inserted into itself, a page removed, and the result written to memory;
// whatever is written must load again with the same pages and write again to the same bytes
// (every offset was resolved on reading, so nothing of the input's layout may survive), and
// page removal on it must keep all but one page. The input is also read as a maker note.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/iestreams.h"
#include "io/tiff/ietagshandler.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_remove.h"
#include "platform/tstream.h"

namespace {

bool SameBytes(TMemoryStream& a, TMemoryStream& b) {
  return a.Size() == b.Size() && std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0;
}

void FuzzChain(const uint8_t* data, size_t size) {
  TIEMemStream input(data, int64_t(size));
  TIETIFFHandler handler;
  if (!handler.LoadFromStream(input)) return;
  input.SetPosition(0);
  handler.InsertPagesFromStream(input, handler.CountPages() / 2);
  handler.DeletePage(0);

  TMemoryStream written;
  if (!handler.SaveToStream(written)) return;
  written.SetPosition(0);
  TIETIFFHandler again;
  if (!again.LoadFromStream(written) || again.CountPages() != handler.CountPages()) std::abort();
  TMemoryStream rewritten;
  if (!again.SaveToStream(rewritten) || !SameBytes(written, rewritten)) std::abort();

  if (handler.CountPages() == 0) return;
  rewritten.SetPosition(0);
  const int32_t pages[] = {0};
  if (RemoveTiffPages(rewritten, pages) != handler.CountPages() - 1) std::abort();
}

void FuzzMakerNote(const uint8_t* data, size_t size) {
  TIEMemStream input(data, int64_t(size));
  TIETagsHandler tags;
  tags.ReadFromStream(input, int32_t(size), (data[0] & 1) != 0);
  TMemoryStream note;
  note.SetSize(size % 97);
  note.SetPosition(size % 97);
  tags.WriteToStream(note);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  FuzzChain(data, size);
  FuzzMakerNote(data, size);
  return 0;
}
