// The decoding context of one TIFF page: what the page reader takes from the page's tags and
// hands to the strip and tile decoders. One per call; every field starts at its TIFF default.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ietypes.h"
#include "io/iolzw.h"

class TIEMask;
class TIOParamsVals;

// Most ExtraSamples values kept; a page with more extra samples than colour samples plus
// this many is not a page this reader decodes.
inline constexpr int32_t kTIFFMaxExtraSamples = 10;

struct TTIFFVars {
  int32_t Width = 0;            // ImageWidth, or the tile width when one tile is loaded
  int32_t Height = 0;           // ImageLength, or the tile length
  int32_t SamplesPerPixel = 1;
  int32_t BitsPerSample = 1;
  int32_t RowsPerStrip = 0;     // 0 and -1 in the file become the height
  int32_t TileWidth = -1;
  int32_t TileLength = -1;
  uint16_t Photometric = 2;
  uint16_t PlanarConfig = 1;
  uint16_t Orientation = 1;
  uint16_t Compression = 1;
  std::vector<uint32_t> StripOffsets;
  std::vector<uint32_t> StripByteCounts;
  std::vector<uint32_t> TileOffsets;
  std::vector<uint32_t> TileByteCounts;
  std::vector<TIERGBTriple> Palette;  // ColorMap as blue, green, red; empty when absent
  int32_t ResolutionUnit = 2;
  double XResolution = 0;
  double YResolution = 0;
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  uint32_t T4Options = 0;
  int32_t FillOrder = 1;        // 1 or 2
  int32_t SampleFormat = 1;     // the first SampleFormat value: 1 unsigned, 2 signed integers
  double XPosition = 0;
  double YPosition = 0;
  std::string DocumentName;     // texts as stored (Windows-1252 bytes)
  std::string ImageDescription;
  std::string PageName;
  std::string Software;
  std::string Artist;
  int32_t PageNumber = -1;  // the two values of PageNumber; -1 for one it does not hold
  int32_t PageTotal = -1;
  int32_t YCbCrSubsampleHoriz = 2;
  int32_t YCbCrSubsampleVert = 2;
  int32_t JPEGProc = 0;
  uint32_t JPEGInterchangeFormat = 0;
  uint32_t JPEGInterchangeFormatLength = 0;
  TTIFFLZWDecompressProc LZWDecompress = nullptr;
  bool LittleEndian = true;
  TIOParamsVals* Params = nullptr;
  TIEMask* Mask = nullptr;      // where alpha values go; none when alpha is not wanted
  int32_t ExtraSample = 0;      // the first ExtraSamples value
  int32_t ExtraSamplesCount = 0;
  std::array<int32_t, kTIFFMaxExtraSamples> ExtraSamples{};
};
