// The view unit: the drawing routines of the imaging core resample through the filters of the
// processing library, which the core cannot call itself.
#include "views/ieviewunit.h"

#include "core/iebitmap.h"
#include "core/iestartup.h"
#include "io/iounit.h"
#include "io/tiff/ccitt_tables.h"
#include "processing/ieresample.h"

namespace {

// Black and white goes to grey (or stays black and white under the projection filters), an
// alpha channel is resampled as grey, anything else as colour.
void Resample(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.GetPixelFormat() == ie1g) {
    IEResampleFilterRGB24(source, dest, filter);
  } else if (source.GetPixelFormat() == ie8g && dest.GetPixelFormat() == ie8g) {
    IEResampleFilterGray8(source, dest, filter);
  } else {
    IEResample(source, dest, filter);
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
