// TIFF content tests over a small read-ahead buffer: only the header and the first directory
// are looked at, through the directory loader of the page reader.
#include "io/tiff/tiff_detect.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>

#include "core/iestreams.h"
#include "io/tiff/tiff_ifd.h"

namespace {

// Read-ahead of the tests: a header and a directory fit comfortably.
constexpr int32_t kProbeBufferSize = 1024;
// A big-endian header followed by this byte is a different format, not TIFF.
constexpr uint8_t kNotTiffAfterMM = 0xBA;
// Photometric interpretations of raw sensor data.
constexpr int64_t kPhotometricCFA = 32803;
constexpr int64_t kPhotometricLinearRaw = 34892;
// The reduced-size previews of raw files stay below this size.
constexpr int64_t kRawPreviewSide = 200;

enum class TByteOrders { LittleOnly, Both };

// The read-ahead stream of a test, whose size can be cut to the end of the first IFD, so that
// loading that IFD does not walk on along the page chain of a long file.
class TProbeStream final : public TIEBufferedReadStream {
 public:
  explicit TProbeStream(TStream& source) : TIEBufferedReadStream(source, kProbeBufferSize) {}
  int64_t Size() override { return std::min(limit_, TIEBufferedReadStream::Size()); }
  void Limit(int64_t size) { limit_ = size; }

 private:
  int64_t limit_ = INT64_MAX;
};

// Loads the first IFD of TIFF data at the stream position and hands it to decide; false when
// the data is not TIFF-structured or decide says no. The position is put back.
bool WithFirstIFD(TStream& stream, TByteOrders orders, bool tiffHeaderRules,
                  const std::function<bool(const TIFFIFDContext&)>& decide) {
  const int64_t start = stream.Position();
  if (start < 0) return false;
  bool result = false;
  try {
    TProbeStream probe(stream);
    const int64_t size = probe.Size() - start;
    // The header and the byte after it.
    uint8_t bytes[kTIFFHeaderBytes + 1] = {};
    const std::optional<TIFFHeader> header =
        size > kTIFFHeaderBytes && probe.Read(bytes, sizeof bytes) == sizeof bytes ? TIFFParseHeader(bytes)
                                                                                  : std::nullopt;
    if (header && (header->LittleEndian || orders == TByteOrders::Both) && header->Version != kTIFFBigTiffVersion) {
      const bool ii = header->LittleEndian;
      const TIFFIFDContext whole(probe, ii, start);
      const uint32_t first = header->FirstIFD;
      uint8_t count[kTIFFCountBytes] = {};
      const bool headerOk = !tiffHeaderRules || (first < size && !(!ii && bytes[kTIFFHeaderBytes] == kNotTiffAfterMM));
      if (headerOk && whole.ReadAt(first, count, sizeof count)) {
        probe.Limit(start + first + kTIFFCountBytes + kTIFFEntryBytes * whole.Get16(count) + kTIFFLinkBytes);
        TIFFIFDContext context(probe, ii, start);
        if (TIFFLoadIFD(0, first, context).Found) result = decide(context);
      }
    }
  } catch (const std::exception&) {
    result = false;
  }
  stream.Seek(start, soBeginning);
  return result;
}

bool HasTags(const TIFFIFDContext& context, std::initializer_list<uint16_t> tags) {
  for (uint16_t tag : tags)
    if (context.TIFFFindTag(tag) < 0) return false;
  return true;
}

}  // namespace

bool IsTiffStream(TStream& stream) {
  return WithFirstIFD(stream, TByteOrders::Both, true,
                      [](const TIFFIFDContext& c) { return HasTags(c, {256, 257}); });
}

bool IsHdPhotoStream(TStream& stream) {
  return WithFirstIFD(stream, TByteOrders::LittleOnly, false, [](const TIFFIFDContext& c) {
    return HasTags(c, {48256, 48257, 48129, 48320, 48321});
  });
}

bool IsRawInTiffStream(TStream& stream) {
  return WithFirstIFD(stream, TByteOrders::Both, false, [](const TIFFIFDContext& c) {
    const int32_t dng = c.TIFFFindTag(50706);
    if (dng >= 0 && c.Entries[dng].Type == tftByte && c.Entries[dng].Count == 4) return true;
    const int32_t photometric = c.TIFFFindTag(262);
    if (photometric >= 0 && c.Entries[photometric].Type == tftShort && c.Entries[photometric].Count == 1) {
      const int64_t value = c.TIFFTagValue(262, 0);
      if (value == kPhotometricCFA || value == kPhotometricLinearRaw) return true;
    }
    return HasTags(c, {330, 37398}) && c.TIFFTagValue(256, kRawPreviewSide) < kRawPreviewSide &&
           c.TIFFTagValue(257, kRawPreviewSide) < kRawPreviewSide;
  });
}
