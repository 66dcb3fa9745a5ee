// Pages of the benchmark documents: a bilevel page appended to a strip with the parameters of a
// scanned page stored as Group 4 (1 bit, white is zero), ready for the strip's TIFF writer.
#pragma once

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

inline TIOParamsVals& AppendGroup4Page(TIEMViewStore& strip, TIEBitmap& page) {
  const int32_t at = strip.ImageCount();
  strip.InsertImage(at);
  strip.SetImage(at, page);
  TIOParamsVals& p = *strip.GetMIO().GetParams(at);
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  p.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
  p.TIFF_Compression = ioTIFF_G4FAX;
  return p;
}
