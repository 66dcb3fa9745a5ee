// Start-up and shutdown of the imaging units. The units do not start themselves: one start
// routine runs every unit's start hook in a fixed order, and one stop routine their stop hooks
// in the reverse order. Starts and stops are counted, so nested pairs are safe; only the first
// start and the last stop run hooks. Each library above the imaging core installs its hooks in
// its slot before the program starts the units (the program does both once, on its main thread,
// before any window exists); the core's own two slots are filled from the beginning.
#pragma once

#include <cstdint>

// The slots, in the order the hooks start.
enum class TIEUnit : uint8_t {
  AntialiasedDrawing,  // the annotation objects' drawing canvas
  GrayWeights,         // the grey weights 21, 71, 8
  Utilities,           // image storage options and the cosine table of the blend modes
  Jpeg2000,
  VectorObjects,
  InputOutput,         // coders, the format registry and the codecs
  Processing,
  Views,               // the resampler the drawing routines use
  CCITT,               // the fax decoding trees
  RichText,
  PresetImages,
};
inline constexpr int IEUnitCount = 11;

using TIEUnitHook = void (*)();

// Puts the hooks of one unit in its slot (nullptr for none).
void IESetUnitHooks(TIEUnit unit, TIEUnitHook start, TIEUnitHook stop);

// The first call runs every start hook in slot order; later calls only count.
void IEStaticInit();
// The call that brings the count back to 0 runs every stop hook in reverse slot order; a call
// without a start does nothing.
void IEStaticFinalize();
// How many starts are not yet matched by a stop.
int32_t IEStaticInitCount();
