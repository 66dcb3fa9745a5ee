// The picture of a page as its TIFF save writes it (see page_preview.h).
#include "app/pages/page_preview.h"

#include <exception>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

namespace {

// The bits per sample the save writes for the page (grey and palette depths the record's
// bits put up to 8 or 16, as the save's page loop does).
int32_t SavedBits(const TPageProperties& page, int32_t recordBits) {
  // The page's own bits count unless the one-sample rules below raise them; pages of more samples
  // pass through unchanged.
  int32_t bits = page.PageBitsPerSample;
  if (page.PageSamplesPerPixel == 1) {
    // A 4-bit page over an 8-bit record gives 8, while a page of 1 bit stays at 1 and so still
    // counts as black and white.
    if (recordBits > 1 && recordBits <= 8 && bits > 1 && bits < 8) bits = 8;
    // Here 1 bit is raised too: a 1-bit page over a 16-bit record gives 16, so SaveReducesColours
    // does not take it for black and white.
    if (recordBits > 8 && recordBits <= 16 && bits >= 1 && bits < 16) bits = 16;
  }
  return bits;
}

}  // namespace

bool SaveReducesColours(TIEBitmap& image, const TPageProperties& page, int32_t recordBits) {
  if (page.PageSamplesPerPixel != 1 || image.IsEmpty()) return false;
  const TIEPixelFormat format = image.GetPixelFormat();
  const int32_t bits = SavedBits(page, recordBits);
  if (bits == 1) return format != ie1g;
  const bool oneSample = format == ie1g || format == ie8p || format == ie8g || format == ie16g;
  // The depth tested is the raised one: a 4-bit palette page over an 8-bit record counts as 8 and
  // passes, over a 1-bit record it stays at 4 and gives false.
  return page.PagePhotometric == ioTIFF_RGBPALETTE && bits >= 8 && !oneSample;
}

bool PageAsSaved(TIEBitmap& image, const TPageProperties& page, int32_t recordBits, TIEBitmap& shown) {
  if (!SaveReducesColours(image, page, recordBits)) return false;
  try {
    TIOParamsVals params;
    params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    params.TIFF_PhotometInterpret = page.PagePhotometric;
    params.BitsPerSample = SavedBits(page, recordBits);
    params.SamplesPerPixel = 1;
    TMemoryStream file;
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    if (WriteTiffPage(file, false, &image, params, progress) <= 0 || aborting) return false;
    // The write leaves the stream at its end, so the reader needs it rewound.
    file.Seek(0, soBeginning);
    TIEBitmap read;
    TVavodIvIO io(read);
    io.SetNativePixelFormat(true);
    io.AutoAdjustDPI = false;
    io.LoadFromStreamTIFF(file);
    if (io.Aborting || read.GetWidth() != image.GetWidth() || read.GetHeight() != image.GetHeight()) return false;
    // The only line that changes shown, placed after every check, so a failed write or read leaves
    // the caller's bitmap as it was.
    shown.Assign(&read);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
