// What the image-format fuzz targets share: the lowered memory limit, a progress record whose
// abort flag a target reads and clears between steps, the image and parameters a reader fills,
// the check that a decoded image is as large as its parameters say, the check that a written
// file reads back, and the check that a refused edit left the data as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"

// Keeps results alive so the optimiser cannot drop the work that produced them.
inline volatile int64_t fuzzSink;

struct TFormatFuzzRun {
  // Large enough for every seed, small enough that a forged size costs little.
  static constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;
  // Decoded images larger than this are not written back: coding them costs time, not
  // coverage.
  static constexpr int64_t kMaxRewrittenPixels = 256 * 256;

  TFormatFuzzRun() : Stream(nullptr, 0) { Start(); }
  // The input of a target (at least one byte): the first byte chooses the options (Bits), the
  // rest is the stream, at 0.
  TFormatFuzzRun(const uint8_t* data, size_t size)
      : Bits(data[0]), Stream(data + 1, static_cast<int64_t>(size - 1)) {
    Start();
  }
  TFormatFuzzRun(const TFormatFuzzRun&) = delete;
  TFormatFuzzRun& operator=(const TFormatFuzzRun&) = delete;

  // True when the reader decoded pixels; an image of another size than the parameters say
  // is a fault and stops the run.
  bool Decoded(bool paramsOnly) {
    if (paramsOnly || Image.IsEmpty()) return false;
    if (Image.GetWidth() != Params.Width || Image.GetHeight() != Params.Height) abort();
    return true;
  }

  uint8_t Bits = 0;
  TIEMemStream Stream;
  TIOParamsVals Params;
  bool Aborting = false;
  TIEProgressInfo Progress;
  TIEBitmap Image;

 private:
  void Start() {
    IEFormatMemoryLimit = kFuzzMemoryLimit;
    Progress.Aborting = &Aborting;
  }
};

// The input after its first byte (which chooses the options) in a growable stream at 0.
inline void FuzzFillStream(TMemoryStream& stream, std::span<const uint8_t> data) {
  if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.Seek(0, soBeginning);
}

inline std::vector<uint8_t> FuzzStreamBytes(TMemoryStream& stream) {
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

// Reads back what a writer put into out, with read(out, image): the image must come back at
// the size it was written at, without the abort flag; anything else stops the run.
template <typename Read>
void FuzzCheckReadBack(TFormatFuzzRun& run, TMemoryStream& out, int32_t width, int32_t height,
                       Read read) {
  out.Seek(0, soBeginning);
  TIEBitmap back;
  read(out, back);
  if (run.Aborting || back.GetWidth() != width || back.GetHeight() != height) abort();
  fuzzSink = out.Size();
}

// Stops the run when a refused edit changed the data.
inline void FuzzCheckUnchanged(TMemoryStream& stream, const std::vector<uint8_t>& before) {
  if (stream.Size() != static_cast<int64_t>(before.size()) ||
      (!before.empty() && std::memcmp(stream.Memory(), before.data(), before.size()) != 0))
    abort();
}
