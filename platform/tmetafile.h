// TMetafile: a Windows metafile held as its bytes and drawn by our own record interpreter on
// QPainter. It reads Windows metafiles (with or without the 22-byte placeable header) and
// enhanced metafiles, knows their size in pixels, and plays their records into a rectangle.
//
// The size is what a viewer at 96 dots per inch shows: an enhanced metafile's picture frame
// (hundredths of a millimetre), a placeable metafile's bounding box (in its units per inch),
// and for a metafile without the placeable header its window extent (one unit a pixel).
// Setting the size only changes the rectangle the picture is stretched into.
//
// Everything comes from the file and is checked before use: record sizes against the bytes
// that remain, point and object counts against the record, object indexes against the table,
// bitmap sizes against their data. A damaged record ends the playback at that record (what
// was drawn stays); a damaged header makes the metafile empty. The records played and the
// ones skipped are listed in tmetafile_play.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRectF;
class TBitmap;
class TStream;

class TMetafile {
 public:
  // The most bytes a metafile may have: a larger one is refused, not read.
  static constexpr int64_t MaxBytes = int64_t{256} << 20;

  // Reads the metafile from the stream position to the stream's end. False (and empty) when
  // the bytes are no metafile, its header is damaged or it is larger than MaxBytes.
  bool LoadFromStream(TStream& stream);
  // False when the file cannot be read or is no metafile.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromBytes(std::vector<uint8_t> bytes);
  void Clear();

  bool Empty() const { return bytes_.empty(); }
  // An enhanced metafile (else a Windows metafile).
  bool GetEnhanced() const { return enhanced_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  void SetWidth(int32_t width) { width_ = width; }
  void SetHeight(int32_t height) { height_ = height; }

  // Plays the records with the picture stretched into rect. The painter's state is put back
  // afterwards. Nothing for an empty metafile.
  void Draw(QPainter& painter, const QRectF& rect) const;
  // Plays the records with the picture stretched over the whole bitmap.
  void DrawTo(TBitmap& bitmap) const;

 private:
  bool ParseWmfHeader();
  bool ParseEmfHeader();

  std::vector<uint8_t> bytes_;
  bool enhanced_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  // Windows metafiles: where the records begin, the object table's size, and the window the
  // picture shows when the records set none (the placeable bounding box or the window extent).
  size_t recordsAt_ = 0;
  int32_t objectCount_ = 0;
  int32_t boxLeft_ = 0;
  int32_t boxTop_ = 0;
  int32_t boxWidth_ = 0;
  int32_t boxHeight_ = 0;
  // Enhanced metafiles: the frame in reference-device pixels and the handle count.
  double frameLeft_ = 0;
  double frameTop_ = 0;
  double frameWidth_ = 0;
  double frameHeight_ = 0;
  double pixelsPerMmX_ = 0;
  double pixelsPerMmY_ = 0;

  friend class TMetafilePlayer;
};
