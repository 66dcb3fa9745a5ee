// WriteTiffPageFile (see tiff_write.h): the page is written into a private new file beside the
// target, which takes the target's name only once it is complete, so that a failed or aborted
// save never leaves the user with a damaged or half-written document.
#include <fcntl.h>

#include <exception>
#include <string>

#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/iefilereplace.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"

int32_t WriteTiffPageFile(const std::string& fileName, bool insert, TIEBitmap* image,
                          TIOParamsVals& params, TIEProgressInfo& progress) {
  int32_t pages = 0;
  bool replaced = false;
  try {
    replaced = IEWriteFileReplacing(fileName, [&](TStream& output) {
      if (insert) {
        // The new file starts as a copy of the document; the page is inserted into the copy.
        const int source = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) return false;
        THandleStream input(source, true);
        const int64_t size = input.Size();
        if (size < 0 || IECopyStream(output, input, 0) != size) return false;
        output.SetPosition(0);
      }
      pages = WriteTiffPage(output, insert, image, params, progress);
      return pages > 0;
    });
  } catch (const std::exception&) {
    replaced = false;
  }
  if (!replaced) {
    progress.SetAborting();
    return 0;
  }
  return pages;
}
