// Reading and decoding one block of a TIFF page (see tiff_block.h).
#include "io/tiff/tiff_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/iemask.h"
#include "core/ieprogress.h"
#include "io/tiff/tiff_decompress.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_vars.h"

// Fetches the stored bytes of a strip or tile and turns them into image rows. Read fills one
// reusable buffer per plane; Decode then pulls rows from the decompressors, prepares them, joins
// separate planes and converts the result to the image's pixel format, straight into the image
// where the block's position allows it and through scratch rows elsewhere. Failure and cancelling
// share the abort flag of the progress record, which Aborted reports. Rows that were never reached
// can be cleared when the decoder is destroyed.
TIFFBlockDecoder::TIFFBlockDecoder(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                                   TIEProgressInfo& progress, bool jpeg, bool zeroUnwritten)
    : context_(context),
      vars_(vars),
      image_(image),
      progress_(progress),
      jpegBGR_(jpeg && TIFFRowConverter::JpegRowsAsBGR(vars, image.GetPixelFormat())),
      converter_(vars, image.GetPixelFormat(), jpeg, jpegBGR_),
      zeroUnwritten_(zeroUnwritten) {
  progress_.Done = 0;
  progress_.PercentPerUnit = image.GetHeight() > 0 ? 100.0 / image.GetHeight() : 0;
  if (vars.Mask != nullptr && converter_.WritesAlpha()) vars.Mask->Full = false;
}

TIFFBlockDecoder::~TIFFBlockDecoder() {
  // rowsWritten_ grows only while rows are finished in order from the top by blocks at column 0.
  // Everything below that run is cleared, including rows that were filled out of order, so
  // zeroUnwritten is for images decoded top down.
  if (!zeroUnwritten_) return;
  const size_t rowLen = size_t(image_.GetRowLen());
  for (int32_t y = rowsWritten_; y < image_.GetHeight(); ++y) std::memset(image_.GetScanline(y), 0, rowLen);
}

std::span<const uint8_t> TIFFBlockDecoder::Read(size_t plane, int64_t offset, uint32_t count,
                                                int64_t rawBytes, bool uncompressed,
                                                bool& complete, std::span<const uint8_t> tail) {
  const int64_t available = offset >= 0 && offset < context_.Available() ? context_.Available() - offset : 0;
  // Uncompressed data has a size known from its layout, so count is ignored; for compressed data a
  // count of 0 means everything up to the end of the file.
  int64_t want = uncompressed ? rawBytes : (count == 0 ? available : int64_t(count));
  // Keeps a damaged count from asking for a huge buffer: stored data is taken to be at most a
  // fixed multiple of the decoded size, plus some slack.
  if (!uncompressed) want = std::min(want, rawBytes * kTIFFMaxStoredPerDecoded + kTIFFStoredSlack);
  const int64_t got = std::min(want, available);
  const size_t size = size_t(std::max<int64_t>(got, 0));
  // Data that is cut short is still returned: if 1000 bytes are wanted and 600 are there, the
  // caller gets 600 and complete is false.
  complete = got >= want;
  // Separate buffers let the planes of one block be decoded side by side. A returned span holds
  // until the next Read for the same plane.
  if (stored_.size() <= plane) stored_.resize(plane + 1);
  StoredBytes& buffer = stored_[plane];
  if (const size_t needed = size + tail.size(); buffer.capacity < needed) {
    buffer.bytes.reset();  // the old block is not needed while the larger one is made
    buffer.bytes = std::make_unique_for_overwrite<uint8_t[]>(needed);
    buffer.capacity = needed;
  }
  if (size > 0 && !context_.ReadAt(offset, buffer.bytes.get(), got)) {
    complete = false;
    return {};
  }
  if (!tail.empty()) std::memcpy(buffer.bytes.get() + size, tail.data(), tail.size());
  // The tail lies right behind the span but is not counted in its size.
  return {buffer.bytes.get(), size};
}

void TIFFBlockDecoder::Fail() { progress_.SetAborting(); }

bool TIFFBlockDecoder::Aborted() const { return progress_.IsAborting(); }

bool TIFFBlockDecoder::RowDone() {
  ++progress_.Done;
  if (progress_.OnProgress) {
    // Reports only when the whole percentage changes: with 4000 rows that is about every 40th row,
    // not each one.
    const int32_t percent = int32_t(std::trunc(progress_.Done * progress_.PercentPerUnit));
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      progress_.Report(progress_.Done);
    }
  }
  return !progress_.IsAborting();
}

void TIFFBlockDecoder::Decode(std::span<TIFFRowSource* const> sources, int32_t firstRow, int32_t rows,
                              int32_t column, int32_t width) {
  // Blocks may reach past the image's edges. In an image 1000 wide, a tile of 256 at column 768
  // shows 232 columns; rows below the image are not decompressed at all.
  const int32_t visibleRows = std::clamp(image_.GetHeight() - firstRow, 0, rows);
  const int32_t visibleWidth = std::clamp(image_.GetWidth() - column, 0, width);
  if (visibleRows == 0 || visibleWidth == 0 || sources.empty()) return;
  const bool planar = sources.size() > 1;
  const size_t workBytes = converter_.WorkBytes(width);
  const size_t storedBytes = size_t(planar ? converter_.PlaneRowBytes(width) : converter_.RowBytes(width));
  if (work_.size() < workBytes) work_.resize(workBytes);
  std::vector<const uint8_t*> planeRows(sources.size());
  if (planar) {
    planeWork_.resize(sources.size());
    for (auto& w : planeWork_)
      if (w.size() < workBytes) w.resize(workBytes);
  }
  const int64_t bits = IEBitsPerPixel[image_.GetPixelFormat()];
  // Also true for a tile at column 0 of a wider image. Clearing the end of the row then reaches
  // over the columns of the tiles to its right, so those have to be decoded after it.
  const bool direct = column == 0 && visibleWidth == width;
  const bool inPlace = direct && !planar && converter_.InPlace();
  const size_t rowLen = size_t(image_.GetRowLen());
  // Exact only when the column falls on a byte boundary. TIFF tile widths are multiples of 16, so
  // even at 1 bit per pixel column 16 is byte 2.
  const size_t columnOffset = size_t(column * bits / 8);
  const size_t visibleBytes = size_t((visibleWidth * bits + 7) / 8);
  if (!direct) {
    // Convert writes the block's full width, so the scratch rows hold all of it and only the
    // visible part is copied on.
    destScratch_.resize(size_t((width * bits + 7) / 8));
    maskScratch_.resize(size_t(width));
  }
  TIEMask* mask = vars_.Mask;

  // A source's row, copied into its work row when it has to be prepared there.
  auto prepared = [&](TIFFRowSource* source, std::vector<uint8_t>& work, bool plane) -> const uint8_t* {
    const uint8_t* src = source->NextRow(work.data());
    if (src == nullptr || !converter_.NeedsPrepare()) return src;
    // NextRow may return a pointer into memory of its own instead of the buffer it was given;
    // preparing changes the bytes, so they are moved to the work row first.
    if (src != work.data()) std::memcpy(work.data(), src, storedBytes);
    if (plane)
      converter_.PreparePlane(work.data(), width);
    else
      converter_.Prepare(work.data(), width);
    return work.data();
  };

  for (int32_t r = 0; r < visibleRows; ++r) {
    const int32_t y = firstRow + r;
    uint8_t* imageRow = image_.GetScanline(y);
    const uint8_t* row = nullptr;
    if (inPlace) {
      // Decompressed straight into the image row, prepared and converted there.
      const uint8_t* src = sources[0]->NextRow(imageRow);
      if (src != nullptr) {
        if (src != imageRow) std::memcpy(imageRow, src, storedBytes);
        if (converter_.NeedsPrepare()) converter_.Prepare(imageRow, width);
        row = imageRow;
      }
    } else if (!planar) {
      row = prepared(sources[0], work_, false);
    } else {
      bool complete = true;
      // Stops at the first plane without a row, since pixels can be joined only from all planes.
      for (size_t p = 0; p < sources.size() && complete; ++p)
        complete = (planeRows[p] = prepared(sources[p], planeWork_[p], true)) != nullptr;
      if (complete) {
        converter_.Interleave(planeRows.data(), width, work_.data());
        row = work_.data();
      }
    }
    // A missing row ends the block; the rows before it stay in the image.
    if (row == nullptr) {
      Fail();
      return;
    }
    uint8_t* maskRow = mask != nullptr ? mask->GetScanline(y) : nullptr;
    if (direct) {
      converter_.Convert(row, width, imageRow, maskRow);
      // The bytes after the last pixel, up to the row's alignment.
      if (rowLen > visibleBytes) std::memset(imageRow + visibleBytes, 0, rowLen - visibleBytes);
      if (y == rowsWritten_) ++rowsWritten_;
    } else {
      converter_.Convert(row, width, destScratch_.data(), maskRow != nullptr ? maskScratch_.data() : nullptr);
      std::memcpy(imageRow + columnOffset, destScratch_.data(), visibleBytes);
      if (maskRow != nullptr) std::memcpy(maskRow + column, maskScratch_.data(), size_t(visibleWidth));
    }
    if (!RowDone()) return;
  }
  // A source can deliver every row and still report damage; the rows are kept, but the read is
  // marked as failed.
  for (TIFFRowSource* s : sources)
    if (s->Damaged()) Fail();
}
