// TMetafile: reading a metafile's header and size. The records are played by
// tmetafile_play.cpp.
#include "platform/tmetafile.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/tmetafile_records.h"
#include "platform/tstream.h"

namespace {

using namespace metafile_records;

// The resolution at which a metafile's physical size becomes pixels.
constexpr double kScreenDpi = 96;
constexpr double kHundredthMmPerInch = 2540;

// Rounds to whole pixels and drops the sign. A side too large for int32_t becomes 0, which
// LoadFromBytes then refuses.
int32_t RoundedSide(double value) {
  const double side = std::fabs(std::nearbyint(value));
  return side > 0x7FFFFFFF ? 0 : static_cast<int32_t>(side);
}

}  // namespace

bool TMetafile::LoadFromStream(TStream& stream) {
  Clear();
  try {
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    // The signs are tested first, so the subtraction cannot overflow, and the limit is applied
    // before any memory is allocated. A stream already at its end is a failure too.
    if (position < 0 || size < 0 || size - position > MaxBytes || size <= position) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size - position));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return LoadFromBytes(std::move(bytes));
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

bool TMetafile::LoadFromFile(const std::string& fileName) {
  Clear();
  try {
    TMemoryStream file;
    file.LoadFromFile(fileName);
    return LoadFromStream(file);
  } catch (const std::exception&) {
    return false;
  }
}

bool TMetafile::LoadFromBytes(std::vector<uint8_t> bytes) {
  Clear();
  if (bytes.size() > static_cast<uint64_t>(MaxBytes)) return false;
  bytes_ = std::move(bytes);
  const TRecordReader all(bytes_);
  // Both the first record's type and the signature must match; anything else is tried as a Windows
  // metafile.
  enhanced_ = all.U32(0) == kEmrHeader && all.U32(40) == kEmfSignature;
  const bool valid = enhanced_ ? ParseEmfHeader() : ParseWmfHeader();
  // The parsers fill in fields as they go, so a failure must wipe them all. A box with no width,
  // such as left equal to right, ends here too.
  if (!valid || width_ <= 0 || height_ <= 0) {
    Clear();
    return false;
  }
  return true;
}

void TMetafile::Clear() { *this = TMetafile(); }

bool TMetafile::ParseWmfHeader() {
  const TRecordReader all(bytes_);
  size_t at = 0;
  const bool placeable = all.Fits(0, kPlaceableSize) && all.U32(0) == kPlaceableKey;
  if (placeable) {
    const int32_t left = all.S16(6);
    const int32_t top = all.S16(8);
    const int32_t right = all.S16(10);
    const int32_t bottom = all.S16(12);
    const int32_t inch = all.U16(14);
    if (inch == 0) return false;
    // The corners may come in either order: left 100 and right 0 give boxLeft_ 0 and boxWidth_
    // 100.
    boxLeft_ = std::min(left, right);
    boxTop_ = std::min(top, bottom);
    boxWidth_ = std::abs(right - left);
    boxHeight_ = std::abs(bottom - top);
    // A box 2880 units wide at 1440 units per inch is 2 inches, so 192 pixels.
    width_ = RoundedSide(boxWidth_ * kScreenDpi / inch);
    height_ = RoundedSide(boxHeight_ * kScreenDpi / inch);
    at = kPlaceableSize;
  }
  if (!all.Fits(at, kWmfHeaderSize)) return false;
  const uint16_t type = all.U16(at);
  if ((type != 1 && type != 2) || all.U16(at + 2) != 9) return false;
  objectCount_ = all.U16(at + 10);
  recordsAt_ = at + kWmfHeaderSize;
  if (placeable) return true;
  // Without the placeable header the picture is the window the records set.
  bool haveExtent = false;
  // The scan ends at the first usable extent. Of several origins before it the last one counts,
  // and an origin after it is not seen.
  for (TWmfRecord record : TWmfRecords(bytes_, recordsAt_)) {
    // These records store y before x, hence top and height at offset 0.
    if (record.Function == kMetaSetWindowOrg && record.Params.Fits(0, 4) && !haveExtent) {
      boxTop_ = record.Params.S16(0);
      boxLeft_ = record.Params.S16(2);
    } else if (record.Function == kMetaSetWindowExt && record.Params.Fits(0, 4)) {
      boxHeight_ = record.Params.S16(0);
      boxWidth_ = record.Params.S16(2);
      haveExtent = true;
      break;
    }
  }
  if (!haveExtent) return false;
  // The box keeps the sign of the extent and only the pixel size loses it: an extent of -300 gives
  // boxHeight_ -300 and height_ 300.
  width_ = std::abs(boxWidth_);
  height_ = std::abs(boxHeight_);
  return true;
}

bool TMetafile::ParseEmfHeader() {
  const TRecordReader all(bytes_);
  const uint32_t size = all.U32(4);
  // Checked before the fixed offsets below are read, and because the records start right after the
  // header, at this size.
  if (size < kEmfHeaderMinSize || size % 4 != 0 || !all.Fits(0, size)) return false;
  const int32_t frameLeft = all.S32(24);
  const int32_t frameTop = all.S32(28);
  const int32_t frameRight = all.S32(32);
  const int32_t frameBottom = all.S32(36);
  const double deviceX = all.S32(72);
  const double deviceY = all.S32(76);
  double mmX = all.S32(80);
  double mmY = all.S32(84);
  // Longer headers also give the device size in micrometres, which is finer than whole
  // millimetres; it is used only when both sides are positive.
  if (size >= kEmfHeaderMicrometresSize && all.S32(100) > 0 && all.S32(104) > 0) {
    mmX = all.S32(100) / 1000.0;
    mmY = all.S32(104) / 1000.0;
  }
  // All four are divisors or scale factors below, so zero or negative values must stop here.
  if (deviceX <= 0 || deviceY <= 0 || mmX <= 0 || mmY <= 0) return false;
  objectCount_ = all.U16(52);
  pixelsPerMmX_ = deviceX / mmX;
  pixelsPerMmY_ = deviceY / mmY;
  // Widened to double before subtracting, since corners at opposite ends of the int32_t range
  // would overflow.
  const double frameWidth = static_cast<double>(frameRight) - frameLeft;
  const double frameHeight = static_cast<double>(frameBottom) - frameTop;
  // Hundredths of a millimetre to device pixels: 1920 pixels over 480 mm is 4 per mm, so a frame
  // left of 500 (5 mm) becomes 20.
  frameLeft_ = frameLeft / 100.0 * pixelsPerMmX_;
  frameTop_ = frameTop / 100.0 * pixelsPerMmY_;
  frameWidth_ = frameWidth / 100.0 * pixelsPerMmX_;
  frameHeight_ = frameHeight / 100.0 * pixelsPerMmY_;
  // Independent of the reference device: a frame 2540 wide is one inch, so 96 pixels.
  width_ = RoundedSide(frameWidth * kScreenDpi / kHundredthMmPerInch);
  height_ = RoundedSide(frameHeight * kScreenDpi / kHundredthMmPerInch);
  recordsAt_ = size;
  // RoundedSide hides the sign, so a frame with reversed corners has to be refused here.
  return frameWidth > 0 && frameHeight > 0;
}
