// Scans of JPEG data in a stream that need no decoder: where the data starts, where it ends, and
// the ICC profile carried in its APP2 markers. See jpeg.h.
#include <algorithm>
#include <array>
#include <vector>

#include "core/ieicc.h"
#include "core/iestreams.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"

namespace {

// The start of the data is looked for at this many successive positions.
constexpr int64_t kJpegStartSearchLength = 150;
// The marker scans read through a read-ahead buffer of this size.
constexpr int32_t kScanBufferSize = 8192;
// Marker codes.
constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kAPP2 = 0xE2;
// "ICC_PROFILE" with its zero byte, then the chunk's sequence number and the chunk count.
constexpr std::array<uint8_t, 12> kICCProfileId = {'I', 'C', 'C', '_', 'P', 'R',
                                                   'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t kICCChunkHeaderSize = kICCProfileId.size() + 2;
// A chunk count is one byte.
constexpr int32_t kMaxICCChunks = 255;

// Restores a stream's position when the scan ends, however it ends.
class PositionKeeper {
 public:
  explicit PositionKeeper(TStream& stream) : stream_(stream), position_(stream.Position()) {}
  ~PositionKeeper() { stream_.Seek(position_, soBeginning); }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  TStream& stream_;
  int64_t position_;
};

bool ReadByte(TStream& in, uint8_t& value) { return in.Read(&value, 1) == 1; }

// The code of the next marker: the byte after a 0xFF, fill bytes (more 0xFF) passed over.
// False at the end of the data.
bool NextMarker(TStream& in, uint8_t& code) {
  uint8_t byte = 0;
  do {
    if (!ReadByte(in, byte)) return false;
  } while (byte != kMarkerPrefix);
  do {
    if (!ReadByte(in, code)) return false;
  } while (code == kMarkerPrefix);
  return true;
}

// The segment length that follows a marker code (it counts its own two bytes); -1 at the end
// of the data.
int32_t ReadSegmentLength(TStream& in) {
  uint8_t bytes[2];
  if (in.Read(bytes, 2) != 2) return -1;
  return bytes[0] << 8 | bytes[1];
}

void SkipSegment(TStream& in) {
  const int32_t length = ReadSegmentLength(in);
  if (length > 2) in.Seek(length - 2, soCurrent);
}

bool IsStartOfFrame(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers that carry a length-prefixed segment.
bool HasSegment(uint8_t code) { return (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xFE); }

}  // namespace

int64_t FindJpegStart(TStream& stream, bool search) {
  const PositionKeeper keeper(stream);
  const int64_t position = stream.Position();
  std::array<uint8_t, kJpegStartSearchLength + 2> bytes{};
  const int64_t count = stream.Read(bytes.data(), search ? static_cast<int64_t>(bytes.size()) : 3);
  const int64_t tries = search ? kJpegStartSearchLength : 1;
  for (int64_t i = 0; i < tries && i + 3 <= count; ++i)
    if (bytes[i] == kMarkerPrefix && bytes[i + 1] == kSOI && bytes[i + 2] == kMarkerPrefix)
      return search ? position + i : 0;
  return -1;
}

int64_t MeasureJpegData(TStream& stream) {
  const PositionKeeper keeper(stream);
  TIEBufferedReadStream in(stream, kScanBufferSize, true);
  uint8_t code = 0;
  while (NextMarker(in, code)) {
    if (code == kEOI) break;
    if (HasSegment(code)) SkipSegment(in);
  }
  return in.Position();
}

void ReadJpegICC(TStream& stream, TIOParamsVals& params) {
  std::vector<std::vector<uint8_t>> chunks(kMaxICCChunks);
  std::array<bool, kMaxICCChunks> present{};
  int32_t seen = 0;
  int32_t expected = 0;
  {
    const PositionKeeper keeper(stream);
    TIEBufferedReadStream in(stream, kScanBufferSize, true);
    uint8_t code = 0;
    while ((expected == 0 || seen < expected) && NextMarker(in, code)) {
      if (code == kEOI || IsStartOfFrame(code)) break;
      if (code != kAPP2) {
        if (HasSegment(code)) SkipSegment(in);
        continue;
      }
      const int32_t length = ReadSegmentLength(in);
      if (length < 2) break;
      std::vector<uint8_t> data(static_cast<size_t>(length - 2));
      if (in.Read(data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size()))
        break;
      if (data.size() < kICCChunkHeaderSize ||
          !std::equal(kICCProfileId.begin(), kICCProfileId.end(), data.begin()))
        continue;
      const int32_t sequence = data[kICCProfileId.size()];
      const int32_t count = data[kICCProfileId.size() + 1];
      expected = count;
      // Sequence numbers run from 1 to the count; others cannot be placed.
      if (sequence < 1 || sequence > count) continue;
      const auto index = static_cast<size_t>(sequence - 1);
      if (!present[index]) ++seen;
      present[index] = true;
      chunks[index].assign(data.begin() + kICCChunkHeaderSize, data.end());
    }
  }
  std::vector<uint8_t> profile;
  for (const std::vector<uint8_t>& chunk : chunks) profile.insert(profile.end(), chunk.begin(), chunk.end());
  if (!profile.empty()) params.GetInputICC().LoadFromBuffer(profile);
}
