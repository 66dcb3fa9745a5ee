// The fields of the EXIF and GPS sub-IFDs of a TIFF page (or of an EXIF block, which is TIFF
// data): one table per directory names each tag, the parameter record's field or fields it
// fills, and its form, which says how the tag is read and when and how it is written. The
// reader and the writer both go through these tables, so that a field cannot be read without
// being written back, or written in another form than it is read. Every other entry of the two
// directories is kept as stored (EXIF_OtherTags, EXIF_GPSOtherTags) and written back after the
// fields: those of tags no field holds, and those whose value cannot be read as their field's
// type (a latitude stored as text, a fraction of denominator 0), which no field may take as a
// value the file does not hold. Entries that may point into the file they were read from (links,
// 32-bit integers) are left out, as in a page's own directory (tiff_other_tags.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

class TIFFEntryWriter;
class TIFFIFDContext;
class TIOParamsVals;

// How a field is stored in its directory. "Listed" fields are written only when the record's
// EXIF_Tags holds their tag, which reading a file puts there for every such tag it finds;
// "given" fields are written when they are not -1, their "not given" value, which a read gives
// a field its directory does not hold. No field is written that the file did not hold or the
// caller did not set.
enum class TIFFExifForm : uint8_t {
  ListedRational,        // RATIONAL
  ListedSignedRational,  // SRATIONAL (the signed APEX values)
  ListedShort,           // SHORT
  ListedDimension,       // SHORT, or LONG for values past 16 bits (the pixel dimensions)
  ListedUndefinedByte,   // one UNDEFINED byte
  GivenShort,            // SHORT
  GivenRational,         // RATIONAL
  RationalTriple,        // three RATIONALs (degrees, minutes, seconds), written when one is given
  Text,                  // ASCII in UTF-8 (read as Windows-1252 when not), written when not empty
  InlineText,            // ASCII kept with its zero bytes as stored in the entry itself
  Version,               // four UNDEFINED bytes of version digits ("0230")
  ISOSpeedRatings,       // SHORT, one or two ratings
  UserComment,           // UNDEFINED: an 8-byte character code, then the comment
  GPSVersion,            // BYTEs, one per dotted number of the text
  GPSAltitudeRef,        // BYTE, kept in the record as decimal text, written when not empty
};

// One tag and the record field(s) behind it; which member is set depends on the form (none
// for the ISO ratings and the user comment, whose fields are fixed).
struct TIFFExifField {
  uint16_t Tag;
  TIFFExifForm Form;
  double TIOParamsVals::*Real = nullptr;
  int32_t TIOParamsVals::*Whole = nullptr;
  std::string TIOParamsVals::*Text = nullptr;
  std::array<double TIOParamsVals::*, 3> Triple{};
};

// The fields of the EXIF and of the GPS directory, in the order their values are written.
std::span<const TIFFExifField> TIFFExifFields();
std::span<const TIFFExifField> TIFFGpsFields();

// Reads the EXIF IFD (its fields, the entries kept as stored and the maker note); without one
// (nullptr) every field it fills takes its default.
void TIFFReadExifTags(const TIFFIFDContext* exif, TIOParamsVals& params);
// Reads the GPS IFD (its fields and the entries kept as stored); without one (nullptr) every
// GPS field takes its default.
void TIFFReadGpsTags(const TIFFIFDContext* gps, TIOParamsVals& params);
// Adds the entries of the fields of one table that the record holds to an IFD being written.
void TIFFWriteExifFields(std::span<const TIFFExifField> fields, TIFFEntryWriter& ifd, const TIOParamsVals& params);
