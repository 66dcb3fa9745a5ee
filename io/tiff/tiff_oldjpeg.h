// Old-style JPEG pages: compression 6, and pages that point at a JPEG interchange stream with
// JPEGInterchangeFormat. With strip byte counts each strip is decoded from the interchange
// stream's header followed by the strip's data; without, the whole interchange stream (its
// length found by walking its markers) is one JPEG image that gives the page its size.
#pragma once

#include <cstdint>

class TIEBitmap;
class TIFFIFDContext;
struct TIEProgressInfo;
struct TTIFFVars;

// The largest page a caller accepts: size in pixels and decoded bytes.
struct TIFFPageLimits {
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;
  int64_t MaxBytes = 0;
};

// Allocates the image (ie24RGB, filled with 0) and decodes the page into it; damage, a page over
// the limits or data that is no JPEG sets the abort flag.
void TIFFDecodeOldJpeg(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                       TIEProgressInfo& progress, const TIFFPageLimits& limits);
