// Page-by-page loads and saves of multi-page TIFF files without walking the page chain from
// the start for every page. The page reader finds page i, and counts the pages, by following
// the chain from the header; the page writer finds the end of the chain the same way before it
// appends. Done for every page, that makes a document of n pages cost n^2 directory reads.
//
// TIFFChainView is a stream over the file that shows the reader and writer a shorter chain: the
// header's first-IFD offset can be made to read as the IFD of page i (or of the last page), and
// one IFD's link can be made to read as 0, ending the chain there. Everything else reads and
// writes through to the file, so the page data decoded and the bytes written are the same as
// with the whole chain; only what the reader reports as the page count then describes the
// shortened chain, and the caller sets the true one. TIFFWalkChain walks the chain once, by the
// reader's own walk, to find every IFD.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/tstream.h"

class TIFFChainView : public TStream {
 public:
  // The TIFF data at base of source (not owned) becomes positions 0 and on of the view.
  TIFFChainView(TStream& source, int64_t base);

  // The header's first-IFD offset reads as ifd (in the file's byte order).
  void ShowFirstIFD(uint32_t ifd, bool littleEndian);
  // The four link bytes at position read as 0.
  void CutChainAt(int64_t position);
  // Back to the file as it is.
  void ShowWholeChain();

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;
  TSourceFileStream* HeldSource() override { return source_.HeldSource(); }

 private:
  // Replaces the bytes of the read range [at, at + count) that overlap [field, field + 4).
  static void Patch(uint8_t* bytes, int64_t at, int64_t count, int64_t field, const uint8_t* value);

  TStream& source_;
  int64_t base_;
  int64_t position_ = 0;
  bool showFirst_ = false;
  uint8_t firstIFD_[4] = {};  // the link bytes shown in the header
  int64_t cutAt_ = -1;
};

// One page of a chain: where its IFD starts and where its link to the next page lies.
struct TIFFChainPage {
  uint32_t IFD = 0;
  int64_t Link = 0;
};

// The pages of the TIFF chain of the stream (offsets from position 0), found by the walk of the
// page reader (TIFFWalkIFDs). Sets littleEndian, and damaged (when given) when the chain ended
// at damage instead of at its end; empty for data that is not TIFF. The walk stops after
// `limit` pages (the first page of a long chain is found without walking the rest), or between
// two pages once *stop (when given) is set.
std::vector<TIFFChainPage> TIFFWalkChain(TStream& stream, bool& littleEndian, bool* damaged = nullptr,
                                         int32_t limit = std::numeric_limits<int32_t>::max(), const std::atomic<bool>* stop = nullptr);

// The page whose IFD starts at ifd in a little-endian file: its link position and the IFD it
// links to. False when the IFD does not lie in the stream.
bool TIFFReadChainPage(TStream& stream, uint32_t ifd, TIFFChainPage& page, uint32_t& next);

// One page of a TIFF file shown as a file of that page alone: a chain view over the file (which
// the stream keeps open) whose header leads to the page and whose chain ends after it. The
// stream only reads; it is a page's stored form (TVavodIvMIO::SetStoredPage).
std::shared_ptr<TStream> TIFFOnePageStream(std::shared_ptr<TStream> file, const TIFFChainPage& page,
                                           bool littleEndian);

// Bytes of the image the page whose IFD starts at ifd declares (width x height at its samples
// and bits per sample, rows 32-bit aligned, no more than the reader ever decodes), for budgets
// made before a load; 0 when the IFD cannot be read or declares no size.
int64_t TIFFDeclaredPageBytes(TStream& stream, uint32_t ifd, bool littleEndian);
