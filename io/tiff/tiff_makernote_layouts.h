// The layouts of camera maker notes (the value of EXIF tag 37500), told apart by the bytes a
// note begins with. One table serves both the maker-note handler, which reads a note into a
// self-contained IFD and writes it back in its family's layout (ietagshandler.h), and the
// page-chain code, which moves a note's offsets along when it writes the note elsewhere
// (tiff_makernote_offsets.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/tiff/tiff_ifd.h"

// Where the offsets inside a note count from.
inline constexpr uint8_t kMakerNoteOffsetsFromFile = 0;            // the enclosing TIFF header
inline constexpr uint8_t kMakerNoteOffsetsFromEmbeddedHeader = 1;  // the note's own TIFF header
// The byte order a note is stored in.
inline constexpr uint8_t kMakerNoteOrderOfFile = 0;
inline constexpr uint8_t kMakerNoteOrderOfEmbeddedHeader = 1;
inline constexpr uint8_t kMakerNoteOrderLittleEndian = 2;
inline constexpr uint8_t kMakerNoteOrderBigEndian = 3;

struct TIFFMakerNoteLayout {
  std::string_view Signature;  // the bytes the note begins with (may hold NULs)
  uint8_t OffsetRule;
  bool EmbeddedHeader;  // an 8-byte TIFF header follows the signature
  uint8_t ByteOrderRule;

  // Where the note's IFD begins: after the signature and the embedded header.
  constexpr size_t IFDStart() const { return Signature.size() + (EmbeddedHeader ? size_t(kTIFFHeaderBytes) : 0); }
};

// A signature as written, with its NULs (but not the literal's terminating one).
template <size_t N>
constexpr std::string_view Signature(const char (&bytes)[N]) {
  return {bytes, N - 1};
}

// Tried in this order; the first whose signature begins a note decides. A note that matches
// none has its IFD at its start, offsets from the enclosing file, in the file's byte order
// (Canon, Minolta); cameras missing here (Olympus, Sanyo) put their IFD after a signature of
// the length of one of these.
inline constexpr TIFFMakerNoteLayout kTIFFMakerNoteLayouts[] = {
    {Signature("SONY CAM \0\0\0"), kMakerNoteOffsetsFromFile, false, kMakerNoteOrderOfFile},
    {Signature("SONY DSC \0\0\0"), kMakerNoteOffsetsFromFile, false, kMakerNoteOrderOfFile},
    {Signature("Nikon\0\x02\x10\0\0"), kMakerNoteOffsetsFromEmbeddedHeader, true,
     kMakerNoteOrderOfEmbeddedHeader},
    {Signature("QVC\0\0\0"), kMakerNoteOffsetsFromFile, false, kMakerNoteOrderBigEndian},
    {Signature("EPSON\0\x01\0"), kMakerNoteOffsetsFromFile, false, kMakerNoteOrderOfFile},
    {Signature("Nikon\0\x01\0"), kMakerNoteOffsetsFromFile, false, kMakerNoteOrderOfFile},
    {Signature("Panasonic\0\0\0"), kMakerNoteOffsetsFromFile, false, kMakerNoteOrderOfFile},
};
