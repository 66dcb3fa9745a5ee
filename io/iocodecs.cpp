// The codec table, indexed by built-in format identifier.
#include "io/iocodecs.h"

#include <array>

#include "core/iemask.h"
#include "core/layers/ielayer.h"

namespace {

// Built-in identifiers run from 1 to 29.
constexpr TIOFileType kCodecSlots = 32;

// Built on the first call, so a library that installs its codec during static initialisation finds
// the table ready whatever the order of the units.
std::array<TIEFormatCodec, kCodecSlots>& Codecs() {
  static std::array<TIEFormatCodec, kCodecSlots> codecs;
  return codecs;
}

// Guards the array index: 1 to 31 pass, 0 and 32 do not.
bool InRange(TIOFileType fileType) { return fileType > 0 && fileType < kCodecSlots; }

}  // namespace

TIEReadArgs::TIEReadArgs(TStream& stream, TIEBitmap* image, TIOParamsVals& params, TIEProgressInfo& progress)
    : Stream(stream), Image(image), Params(params), Progress(progress) {}

// Defined here because the unique_ptr members need TIEMask and TIELayer complete to delete them.
TIEReadArgs::~TIEReadArgs() = default;

void IESetFormatCodec(TIOFileType fileType, const TIEFormatCodec& codec) {
  if (InRange(fileType)) Codecs()[fileType] = codec;
}

// Hands out a copy, which later installs or clearing do not change.
TIEFormatCodec IEFormatCodec(TIOFileType fileType) {
  return InRange(fileType) ? Codecs()[fileType] : TIEFormatCodec{};
}

void IEClearFormatCodecs() { Codecs().fill(TIEFormatCodec{}); }
