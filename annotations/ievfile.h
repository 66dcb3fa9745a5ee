// The IEV block: an object layer with the pictures its objects use, in one self-contained
// piece of bytes. Annotation files are one block; layers-and-annotations files, object undo
// snapshots and the object clipboard carry blocks or their object records.
//
//   "IEV", a version byte ('Q' written; '1' to 'Q' read), int32 block length (from the magic
//   to the end), the measure scale (double; int32 in version '1'), int32 picture count and per
//   picture an int32 reference count followed, when above 0, by the picture (PNG; BMP before
//   version '3'; versions '7' to '<' add an int32 length and a zlib stream of the alpha rows,
//   bottom row first), then one zlib stream of the int32 object count and the object records
//   in drawing order. Integers are little-endian; strings are an int32 length and that many
//   Windows-1252 bytes. Which fields a record of a version holds is in ievfile.cpp.
//
// Reading trusts nothing: every count and length is checked against the bytes that are left
// and against the caps below, the object data is inflated with a cap, group nesting is
// limited, and damage is reported as EIEVDamaged with a reason, before anything is changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "annotations/ievobject.h"

class TIEBitmap;
class TStream;

inline constexpr uint8_t IEVFirstVersion = '1';
inline constexpr uint8_t IEVCurrentVersion = 'Q';

// Limits shared by every reader of annotation data. Objects of one block, nested ones included.
inline constexpr size_t IEVMaxObjects = size_t{1} << 20;
// Bytes of decoded pictures (colour and alpha) of one block.
inline constexpr int64_t IEVMaxPictureBytes = int64_t{1} << 30;
// Bytes of object records once inflated.
inline constexpr int64_t IEVMaxObjectDataBytes = int64_t{256} << 20;

// What one read of a block may take: by default the limits above, which every reader keeps.
// A stamp file, put whole on pages and drawn at once, is read with tighter ones. The pictures'
// declared sizes are all counted before the first is decoded. Cancel, when set during the
// read, stops it (EIEVDamaged "Stopped").
struct TIEVReadLimits {
  size_t MaxObjects = IEVMaxObjects;
  int64_t MaxPictureBytes = IEVMaxPictureBytes;
  int64_t MaxObjectDataBytes = IEVMaxObjectDataBytes;
  // Points of every polyline of the block together.
  size_t MaxPolylinePoints = static_cast<size_t>(IEVMaxObjectDataBytes / 8);
  const std::atomic<bool>* Cancel = nullptr;
};
// Bytes of the smallest record of any version: rectangle, kind, empty name, tag, pen, brush
// and flags.
inline constexpr size_t IEVMinRecordBytes = 40;

// Damaged or unreadable annotation data; what() tells what is wrong.
class EIEVDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes in memory read front to back; every read is checked against what is left and throws
// EIEVDamaged when the data ends early.
class TIEVBytes {
 public:
  explicit TIEVBytes(std::span<const uint8_t> data) : data_(data) {}
  size_t Remaining() const { return data_.size() - pos_; }
  size_t Position() const { return pos_; }
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }
  template <class T>
  T Get();
  std::span<const uint8_t> Take(size_t count);
  void Skip(size_t count) { Take(count); }
  // An int32 count of items of itemBytes bytes each: refused when negative, above cap or when
  // the items cannot fit in what is left.
  size_t Count(const char* what, size_t itemBytes, size_t cap);
  // An int32 length and that many Windows-1252 bytes, as UTF-8.
  std::string AnsiString(const char* what);

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// A whole block as read: the pictures of its table (nullptr for an empty entry) and the objects
// in drawing order, groups flattened. Picture indices of objects are checked: an index that
// names no picture is -1.
struct TIEVLayerData {
  double MeasureScale = 1.0;
  std::vector<std::unique_ptr<TIEBitmap>> Pictures;
  std::vector<TIEVObjectRecord> Objects;
  // Bytes the block took, from its magic.
  size_t Length = 0;
};

// True when "IEV" and a version byte '1'..'Q' start the bytes.
bool IEVIsBlock(std::span<const uint8_t> bytes);
// Reads the block at the start of bytes. fontTemplate is the font that rulers and angles of old
// versions take when they store none. Throws EIEVDamaged.
TIEVLayerData IEVReadBlock(std::span<const uint8_t> bytes, const TLogFontA& fontTemplate,
                           const TIEVReadLimits& limits = {});

// Reads one object record of the version; a group's nested records are read too and every
// object is appended to objects (groups flattened). True when the record was a group. Throws
// EIEVDamaged.
bool IEVReadObjectRecord(TIEVBytes& in, uint8_t version, const TLogFontA& fontTemplate,
                         std::vector<TIEVObjectRecord>& objects);
// Writes one record in the current version; hobj is stored as the object's handle.
void IEVWriteObjectRecord(TStream& out, const TIEVObjectRecord& record, int32_t hobj);

// A PNG image at the reader's position, taken whole (up to its IEND chunk); its decoded size
// counts against budget (bytes). Throws EIEVDamaged.
std::unique_ptr<TIEBitmap> IEVReadPng(TIEVBytes& in, int64_t& budget);
// Writes the picture (with its alpha channel) as a PNG image.
void IEVWritePng(TStream& out, TIEBitmap& picture);

// Deflates bytes as one zlib stream at the default level.
std::vector<uint8_t> IEVDeflate(std::span<const uint8_t> bytes);
