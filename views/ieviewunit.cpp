// The view unit: the drawing routines of the imaging core resample through the filters of the
// processing library, which the core cannot call itself. And the hooks of every unit the views
// stand on, in their start-up slots.
#include "views/ieviewunit.h"

#include "core/iebitmap.h"
#include "core/iestartup.h"
#include "io/formats/format_codecs.h"
#include "io/iounit.h"
#include "io/tiff/ccitt_tables.h"
#include "platform/iecanvas.h"
#include "processing/ieresample.h"

namespace {

// Black and white goes to grey (or stays black and white under the projection filters), an
// alpha channel is resampled as grey, a grey image kept grey by the routine its colour form
// would take, anything else as colour.
void Resample(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.GetPixelFormat() == ie1g) {
    IEResampleFilterRGB24(source, dest, filter);
  } else if (source.GetPixelFormat() == ie8g && dest.GetPixelFormat() == ie8g) {
    if (dest.GetIsAlphaChannel()) {
      IEResampleFilterGray8(source, dest, filter);
    } else {
      IEResample(source, dest, filter);
    }
  } else {
    IEResample(source, dest, filter);
  }
}

// The input/output unit's registry and codec table are rebuilt at its start, so the format
// library's codecs go in right after it. Its stop empties both.
void StartInputOutput() {
  IEInitVavodIvIOUnit();
  IEInstallFormatCodecs();
}

}  // namespace

void IEViewUnitStartup() { IEDrawResampler = Resample; }

void IEViewUnitShutdown() { IEDrawResampler = nullptr; }

void IERegisterViewUnits() {
  IESetUnitHooks(TIEUnit::AntialiasedDrawing, IEGdiPlusUnitStartup, IEGdiPlusUnitShutdown);
  IESetUnitHooks(TIEUnit::InputOutput, StartInputOutput, IEFinalizeVavodIvIOUnit);
  IESetUnitHooks(TIEUnit::CCITT, IEInitCCITTDecodeTrees, nullptr);
  IESetUnitHooks(TIEUnit::Views, IEViewUnitStartup, IEViewUnitShutdown);
  // The other slots stay empty, as their units keep nothing to set up here:
  // - JPEG 2000: OpenJPEG keeps no process-wide state, and its two formats are in the format
  //   registry the input/output unit builds;
  // - vector objects and rich text: the annotation library fills their slots
  //   (IERegisterAnnotationUnits);
  // - image processing: its 1-bit expansion table and predefined filters are constant tables,
  //   and its clipboard format is a MIME type name too;
  // - preset images: the platform has no such unit.
}
