// Internal to TVavodIvMIO: one file's pages as the common load frame (LoadPages) reads them,
// one page at a time. Each format of many pages (TIFF, GIF, DCX, icons, DICOM) has a source
// of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "core/iereason.h"
#include "io/iotypes.h"

class TIEBitmap;
class TIEMView;
class TIOParamsVals;
class TStream;

// Bytes the pages of the GIF, DCX, icon or DICOM data at the stream's position declare (as
// their page source's DeclaredBytes); 0 for other formats.
int64_t IEDeclaredPageBytes(TStream& stream, TIOFileType fileType);

class TIEPageSource {
 public:
  virtual ~TIEPageSource() = default;
  virtual TIOFileType FileType() const = 0;
  // Whether the load makes the pixels of a page square when its resolutions differ.
  virtual bool SquarePixels() const { return true; }
  // Bytes the pages will take in the strip by what the file declares, for the room check
  // before the load; 0 when the file does not tell.
  virtual int64_t DeclaredBytes() = 0;
  // Bytes page i declares, which the load budget is asked for before the page is read; 0 when
  // the file does not tell. Called after DeclaredBytes.
  virtual int64_t DeclaredPageBytes(int32_t i) = 0;
  // Reads page i into image, with params (whose page-index fields are at i), transparency
  // in the image's alpha channel. Returns the number of pages of the file (0: none, nothing
  // is loaded); failed is set when page i could not be read.
  virtual int32_t ReadPage(int32_t i, TIEBitmap& image, TIOParamsVals& params, bool& failed) = 0;
  // The stored bytes of page i, which could not be read, as a one-page little-endian TIFF that
  // a TIFF save writes back; nullptr when the format has no such form.
  virtual std::shared_ptr<TStream> StoredPage(int32_t) { return nullptr; }
  // Whether a page that cannot be read keeps its place without an image (and the load goes
  // on), or ends the load without a page.
  virtual bool KeepsUnreadablePages() const { return true; }
  // What became of the pages that could not be read, as the reason of the load's failure tells
  // it: kept in place without an image (PagesUnreadable), kept as stored in the file
  // (PagesKeptStored), or the frames before it loaded (FrameUnreadable).
  virtual TIEReasonKind UnreadableKind() const { return TIEReasonKind::PagesUnreadable; }
  // Sets the strip's delay (and background) of the page just put at index at.
  virtual void PageStored(TIEMView& view, int32_t at, const TIOParamsVals& params) = 0;
  // Hands back the image of the page just stored (or found unreadable), for a source that lent
  // storage of its own to it rather than copy it.
  virtual void ReturnPage(TIEBitmap&) {}
  // Whether the image of the page just read is such lent storage: it is then copied into the
  // strip, never taken whole.
  virtual bool LentPage() const { return false; }
};
