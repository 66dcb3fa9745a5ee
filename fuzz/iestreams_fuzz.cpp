// Reads arbitrary bytes through the read-ahead stream (stored strings, reads and seeks checked
// against the plain memory stream) and through the PackBits decoder; data that decodes is
// encoded again with both encoders and must decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/iepackbits.h"
#include "core/iestreams.h"

namespace {

void CheckBufferedReads(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The buffer holds 1 to 32 bytes (a first byte of 40 gives 9), while one read asks for up to 63,
  // so reads can outrun it.
  const int32_t bufferSize = 1 + data[0] % 32;
  TCustomMemoryStream source(data, static_cast<int64_t>(size));
  TCustomMemoryStream reference(data, static_cast<int64_t>(size));
  TIEBufferedReadStream s(source, bufferSize);
  uint8_t got[64], want[64];
  for (size_t i = 1; i < size; ++i) {
    const uint8_t op = data[i];
    if (op < 64) {
      const int64_t a = s.Read(got, op);
      // The counts are compared first, so memcmp runs only over a length both streams returned.
      if (a != reference.Read(want, op) || std::memcmp(got, want, static_cast<size_t>(a)) != 0) std::abort();
    } else if (op < 128) {
      // Scales 64..127 to a place before the end: op 96 with 100 bytes gives 32 * 100 / 64 = 50.
      const int64_t target = static_cast<int64_t>(op - 64) * static_cast<int64_t>(size) / 64;
      reference.SetPosition(s.Seek(target, soBeginning));
    } else if (op < 192) {
      try {
        (op & 1 ? IEStreamReadWideString(s) : IEStreamReadAnsiString(s));
      } catch (const EReadError&) {
      }
      // The reference has no string read to compare, so it follows to wherever the string read or
      // its error left the stream; later reads then check the bytes from there.
      reference.SetPosition(s.Position());
    }
    if (s.Position() != reference.Position()) std::abort();
  }
}

void CheckPackBits(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The output size is chosen apart from the data (bytes 0x21, 0x00 give 8448 % 8192 = 256), so it
  // may be too small or zero.
  const size_t room = (size_t{data[0]} << 8 | data[1]) % 8192;
  std::vector<uint8_t> out(room);
  const TIEPackBitsDecodeResult r = IEPackBitsDecode({data + 2, size - 2}, out);
  if (r.consumed < 0 || r.consumed > static_cast<int64_t>(size - 2) || r.produced < 0 ||
      r.produced > static_cast<int64_t>(room)) {
    std::abort();
  }
  out.resize(static_cast<size_t>(r.produced));
  std::vector<uint8_t> coded, back(out.size());
  IEPackBitsEncode(out, coded);
  if (IEPackBitsDecode(coded, back).produced != r.produced || back != out) std::abort();
  coded.clear();
  IEPackBitsEncodeRow(out, coded);
  // Clears the first round's result, which would otherwise let a decode that writes nothing pass
  // the comparison.
  std::fill(back.begin(), back.end(), 0);
  if (IEPackBitsDecode(coded, back).produced != r.produced || back != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBufferedReads(data, size);
  CheckPackBits(data, size);
  return 0;
}
