// The camera maker note (EXIF tag 37500) of an image, kept in its parameter record so that the
// TIFF writer can store it again. A maker note is an IFD of the camera's own, laid out by
// camera family: some begin with a signature, some with a TIFF header of their own, and their
// value offsets count from the file's header or from that embedded one. The handler keeps the
// maker note's bytes as read, the family's layout, and the IFD re-based into a self-contained
// little-endian form (offsets are positions in that form), from which it is written back at
// any position in either byte order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TStream;

// The layout of a camera family's maker note.
struct TIEEXIFMakerNoteDeviceInfo {
  std::string Signature;  // the bytes the maker note begins with (may hold NULs)
  uint8_t OffsetRule = 0;  // 0: offsets count from the TIFF header; 1: from the embedded header
  bool HasEmbeddedHeader = false;  // an 8-byte TIFF header follows the signature
  std::array<uint8_t, 8> EmbeddedHeader{};  // byte order, magic and IFD offset as read
  uint8_t ByteOrderRule = 0;  // 0: the enclosing file's; 1: the embedded header's; 2: II; 3: MM
};

// One entry of the kept IFD: value holds the value itself (four bytes or less, little-endian)
// or its position in the kept form.
struct TIEMakerNoteEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::array<uint8_t, 4> Value{};
};

class TIETagsHandler {
 public:
  TIETagsHandler() = default;
  TIETagsHandler(const TIETagsHandler&) = delete;
  TIETagsHandler& operator=(const TIETagsHandler&) = delete;

  // Forgets the raw data, the kept IFD and its index; the device layout becomes the default.
  void Clear();
  // Copies the kept IFD, the raw data and the device layout, then re-indexes.
  void Assign(const TIETagsHandler& other);
  bool IsEmpty() const { return rawData_.empty() && ifd_.empty(); }

  // Reads a maker note of length bytes at the stream position (cut to what the stream holds).
  // Offsets inside it count from the enclosing TIFF header at stream position headerPosition
  // (layout rule 0) or from its embedded header (rule 1); fileLittleEndian is the byte order
  // of the file around it. A maker note with an implausible entry count leaves the handler
  // empty; a value that does not lie inside the maker note is kept with count 0.
  void ReadFromStream(TStream& stream, int32_t length, bool fileLittleEndian, int64_t headerPosition = 0);
  // Writes the kept maker note at the stream position, with the signature and embedded header
  // of its family, in the family's byte order (little-endian when that is the enclosing
  // file's); offsets count from stream position 0 (rule 0) or from the embedded header (rule
  // 1). Returns the bytes written: 0 when nothing is kept, and 0 with nothing written when the
  // maker note would take 65001 bytes or more.
  int32_t WriteToStream(TStream& stream) const;

  // Chooses the device layout whose signature begins the raw data (the default when none).
  void DetectMakerNoteDevice();
  void SetRawData(std::span<const uint8_t> data) { rawData_.assign(data.begin(), data.end()); }
  std::span<const uint8_t> RawData() const { return rawData_; }
  const TIEEXIFMakerNoteDeviceInfo& DeviceInfo() const { return device_; }

  // The kept IFD in its little-endian form: entry count, entries, then the values.
  std::span<const uint8_t> IFDData() const { return ifd_; }
  // Replaces the kept IFD by one a reader built in that form, and re-indexes.
  void SetIFDData(std::span<const uint8_t> data);
  // Rebuilds the entry index from the kept IFD (entries that do not fit in it are left out).
  void IndexEntries();
  const std::vector<TIEMakerNoteEntry>& Entries() const { return entries_; }

 private:
  std::vector<uint8_t> rawData_;
  TIEEXIFMakerNoteDeviceInfo device_;
  std::vector<uint8_t> ifd_;
  std::vector<TIEMakerNoteEntry> entries_;
};
