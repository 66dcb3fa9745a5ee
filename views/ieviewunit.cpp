// The view unit: the drawing routines of the imaging core resample through the filters of the
// processing library, which the core cannot call itself.
#include "views/ieviewunit.h"

#include "core/iebitmap.h"
#include "core/iestartup.h"
#include "core/ieresamplebox.h"
#include "io/iounit.h"
#include "io/tiff/ccitt_tables.h"
#include "processing/ieresample.h"

namespace {

// Grey levels of a black-and-white image: 0 and 255.
void ExpandToGrey(TIEBitmap& bits, TIEBitmap& grey) {
  for (int32_t y = 0; y < bits.GetHeight(); ++y) {
    const uint8_t* in = bits.GetScanline(y);
    uint8_t* out = grey.GetScanline(y);
    for (int32_t x = 0; x < bits.GetWidth(); ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
}

void GreyToColour(TIEBitmap& grey, TIEBitmap& colour) {
  for (int32_t y = 0; y < grey.GetHeight(); ++y) {
    const uint8_t* in = grey.GetScanline(y);
    uint8_t* out = colour.GetScanline(y);
    for (int32_t x = 0; x < grey.GetWidth(); ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
  }
}

// Every filter goes to the linear resample of the processing library; black and white is
// interpolated as grey, and stays black and white (nearest) under the projection filters.
void Resample(TIEBitmap& source, TIEBitmap& dest, TResampleFilter) {
  const TIEPixelFormat from = source.GetPixelFormat(), to = dest.GetPixelFormat();
  if (from == ie24RGB && to == ie24RGB) {
    IEResampleFastLinear24(source, dest);
  } else if (from == ie8g && to == ie8g) {
    IEResampleFastGray8(source, dest);
  } else if (from == ie1g && to == ie1g) {
    IEStretchNearest(source, dest);
  } else if (from == ie1g && to == ie24RGB) {
    TIEBitmap grey(source.GetWidth(), source.GetHeight(), ie8g);
    TIEBitmap scaled(dest.GetWidth(), dest.GetHeight(), ie8g);
    if (grey.IsEmpty() || scaled.IsEmpty()) return;
    ExpandToGrey(source, grey);
    IEResampleFastGray8(grey, scaled);
    GreyToColour(scaled, dest);
  }
}

}  // namespace

void IEViewUnitStartup() { IEDrawResampler = Resample; }

void IEViewUnitShutdown() { IEDrawResampler = nullptr; }

void IERegisterViewUnits() {
  IESetUnitHooks(TIEUnit::InputOutput, IEInitVavodIvIOUnit, IEFinalizeVavodIvIOUnit);
  IESetUnitHooks(TIEUnit::CCITT, IEInitCCITTDecodeTrees, nullptr);
  IESetUnitHooks(TIEUnit::Views, IEViewUnitStartup, IEViewUnitShutdown);
}
