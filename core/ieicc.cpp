// ICC profiles through Little CMS 2. Pixels are handed to the engine as four 16-bit components
// each (8 bytes a pixel), filled from the caller's row layout and written back to the
// destination layout, so every layout pair goes through the same 16-bit path.
#include "core/ieicc.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// 16-bit components per pixel in the buffers handed to the engine.
constexpr size_t kComponents = 4;

// Profile layout: a 128-byte header, then the tag count and 12-byte tag entries.
constexpr size_t kHeaderSize = 128;
constexpr size_t kTagTableOffset = kHeaderSize + 4;
constexpr size_t kTagEntrySize = 12;
// More tags than this mark a damaged table (real profiles have a few dozen).
constexpr int64_t kMaxTagCount = 1000;
// Text tags at least this long are not taken (descriptions are short).
constexpr int64_t kMaxTextTagSize = 1000;
// Where the text starts inside a textDescriptionType ("desc") and a textType ("cprt") tag.
constexpr int64_t kDescTextOffset = 12;
constexpr int64_t kCprtTextOffset = 8;

// Rendering of every transform: perceptual intent, with the engine's most precise
// precalculation.
constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;
constexpr cmsUInt32Number kEngineFlags = cmsFLAGS_HIGHRESPRECALC;

// ieCIELab bytes: L is L* x 2.5, so 250 is L* 100; a* and b* are signed bytes.
constexpr uint32_t kLabMaxL = 250;
// In the engine's 16-bit Lab encoding, a* and b* are offset by 128 and scaled by 257.
constexpr int32_t kLabOffset = 128;

// Engine pixel type of each layout: channels in 16 bits, padded to four components with
// extra (ignored) channels.
cmsUInt32Number EngineFormat(TIEColorRowFormat layout) {
  switch (layout) {
    case crfCMYK:
    case crfCMYK6:
      return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(2);
    case crfCIELab:
      return COLORSPACE_SH(PT_Lab) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
    case crfGray8:
      return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(2) | EXTRA_SH(3);
    case crfYCbCr:
      return COLORSPACE_SH(PT_YCbCr) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
    default:
      return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
  }
}

// Bytes of one pixel (or cell) of each layout in the caller's rows.
constexpr size_t kLayoutBytes[IEColorRowFormatCount] = {3, 3, 4, 6, 3, 1, 6, 6, 3};

uint16_t Widen(uint8_t v) { return static_cast<uint16_t>(v * 257); }
uint8_t HighByte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Reads count pixels of the layout into the engine's 16-bit components.
void Unpack(TIEColorRowFormat layout, const uint8_t* src, uint16_t* buf, size_t count) {
  for (size_t p = 0; p < count; ++p, src += kLayoutBytes[layout], buf += kComponents) {
    switch (layout) {
      case crfRGB:
      case crfYCbCr:
        for (int c = 0; c < 3; ++c) buf[c] = Widen(src[c]);
        break;
      case crfBGR:
        for (int c = 0; c < 3; ++c) buf[c] = Widen(src[2 - c]);
        break;
      case crfCMYK:
        for (int c = 0; c < 4; ++c) buf[c] = Widen(255 - src[c]);
        break;
      case crfCMYK6:
        for (int c = 0; c < 4; ++c) buf[c] = Widen(src[c]);
        break;
      case crfCIELab:
        buf[0] = static_cast<uint16_t>((src[0] * 65535u + kLabMaxL / 2) / kLabMaxL);
        for (int c = 1; c < 3; ++c) {
          buf[c] = static_cast<uint16_t>((static_cast<int8_t>(src[c]) + kLabOffset) * 257);
        }
        break;
      case crfGray8:
        buf[0] = Widen(src[0]);
        break;
      case crfRGB48:
        for (int c = 0; c < 3; ++c)
          buf[c] = static_cast<uint16_t>(src[2 * c] | src[2 * c + 1] << 8);
        break;
      case crfRGB48BE:
        for (int c = 0; c < 3; ++c)
          buf[c] = static_cast<uint16_t>(src[2 * c] << 8 | src[2 * c + 1]);
        break;
    }
  }
}

// Writes count pixels of the engine's 16-bit components in the layout. 8-bit samples take
// the high byte of their component; the two spare bytes of a 6-byte CMYK cell are left alone.
void Pack(TIEColorRowFormat layout, const uint16_t* buf, uint8_t* dst, size_t count) {
  for (size_t p = 0; p < count; ++p, dst += kLayoutBytes[layout], buf += kComponents) {
    switch (layout) {
      case crfRGB:
      case crfYCbCr:
        for (int c = 0; c < 3; ++c) dst[c] = HighByte(buf[c]);
        break;
      case crfBGR:
        for (int c = 0; c < 3; ++c) dst[2 - c] = HighByte(buf[c]);
        break;
      case crfCMYK:
        for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(255 - HighByte(buf[c]));
        break;
      case crfCMYK6:
        for (int c = 0; c < 4; ++c) dst[c] = HighByte(buf[c]);
        break;
      case crfCIELab:
        dst[0] = static_cast<uint8_t>((buf[0] * kLabMaxL + 65535u / 2) / 65535u);
        for (int c = 1; c < 3; ++c) {
          const int32_t v = static_cast<int32_t>(std::lround(buf[c] / 257.0)) - kLabOffset;
          dst[c] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(v, -128, 127)));
        }
        break;
      case crfGray8:
        dst[0] = HighByte(buf[0]);
        break;
      case crfRGB48:
        for (int c = 0; c < 3; ++c) {
          dst[2 * c] = static_cast<uint8_t>(buf[c]);
          dst[2 * c + 1] = HighByte(buf[c]);
        }
        break;
      case crfRGB48BE:
        for (int c = 0; c < 3; ++c) {
          dst[2 * c] = HighByte(buf[c]);
          dst[2 * c + 1] = static_cast<uint8_t>(buf[c]);
        }
        break;
    }
  }
}

int64_t ReadBigEndian32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                              uint32_t{p[3]});
}

// A profile whose header claims more bytes than were found is truncated: the engine would
// open it and fail later on the missing tags, so it is not opened at all.
bool HeaderSizeFits(const std::vector<uint8_t>& data) {
  if (data.size() < kHeaderSize) return false;
  const int64_t declared = ReadBigEndian32(data.data());
  return declared >= static_cast<int64_t>(kHeaderSize) &&
         declared <= static_cast<int64_t>(data.size());
}

}  // namespace

bool IEMscmsLoad() { return true; }

TIEICC::~TIEICC() { Clear(); }

bool TIEICC::LoadFromBuffer(std::span<const uint8_t> data) {
  Clear();
  if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  data_.assign(data.begin(), data.end());
  OpenProfile();
  return IsValid();
}

void TIEICC::Assign(const TIEICC& source) {
  if (&source == this) return;
  if (source.builtInSRGB_) {
    LoadSRGBProfile();
    return;
  }
  Clear();
  data_ = source.data_;
  OpenProfile();
}

void TIEICC::LoadSRGBProfile() {
  Clear();
  profile_ = cmsCreate_sRGBProfile();
  builtInSRGB_ = profile_ != nullptr;
}

void TIEICC::OpenProfile() {
  CloseProfile();
  if (HeaderSizeFits(data_)) {
    profile_ = cmsOpenProfileFromMem(data_.data(), static_cast<cmsUInt32Number>(data_.size()));
  }
  ReadInfo();
}

void TIEICC::CloseProfile() {
  FreeTransform();
  if (profile_ != nullptr) cmsCloseProfile(profile_);
  profile_ = nullptr;
  builtInSRGB_ = false;
  inLayout_ = crfRGB;
  outLayout_ = crfRGB;
  intent_ = 0;
  flags_ = 0;
}

void TIEICC::Clear() {
  CloseProfile();
  data_.clear();
  data_.shrink_to_fit();
  description_.clear();
  rightsNotice_.clear();
  applied_ = false;
}

void TIEICC::FreeTransform() {
  if (transform_ == nullptr) return;
  cmsDeleteTransform(transform_);
  transform_ = nullptr;
  applied_ = true;
}

bool TIEICC::SaveToStream(TStream& stream, bool raw) const {
  if (!raw) {
    const uint32_t n = static_cast<uint32_t>(data_.size());
    const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    if (stream.Write(prefix, sizeof prefix) != sizeof prefix) return false;
  }
  const int64_t size = static_cast<int64_t>(data_.size());
  return size == 0 || stream.Write(data_.data(), size) == size;
}

bool TIEICC::Transform(const TIEICC& target, TIEColorRowFormat inLayout,
                       TIEColorRowFormat outLayout, int32_t intent, int32_t flags,
                       const void* source, void* destination, int32_t count) {
  if (inLayout >= IEColorRowFormatCount || outLayout >= IEColorRowFormatCount) return false;
  if (transform_ == nullptr || inLayout != inLayout_ || outLayout != outLayout_ ||
      intent != intent_ || flags != flags_) {
    FreeTransform();
    if (profile_ != nullptr && target.profile_ != nullptr) {
      transform_ = cmsCreateTransform(profile_, EngineFormat(inLayout), target.profile_,
                                      EngineFormat(outLayout), kIntent, kEngineFlags);
    }
    inLayout_ = inLayout;
    outLayout_ = outLayout;
    intent_ = intent;
    flags_ = flags;
  }
  if (transform_ == nullptr) return false;
  if (count <= 0) return true;
  const size_t n = static_cast<size_t>(count);
  std::vector<uint16_t> in(n * kComponents, 0);
  std::vector<uint16_t> out(n * kComponents, 0);
  Unpack(inLayout, static_cast<const uint8_t*>(source), in.data(), n);
  cmsDoTransform(transform_, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
  Pack(outLayout, out.data(), static_cast<uint8_t*>(destination), n);
  return true;
}

void TIEICC::ReadInfo() {
  description_.clear();
  rightsNotice_.clear();
  const int64_t length = static_cast<int64_t>(data_.size());
  if (length < static_cast<int64_t>(kTagTableOffset)) return;
  const int64_t tagCount = ReadBigEndian32(&data_[kHeaderSize]);
  if (tagCount < 0 || tagCount > kMaxTagCount) return;
  for (int64_t t = 0; t < tagCount; ++t) {
    const int64_t entry =
        static_cast<int64_t>(kTagTableOffset) + t * static_cast<int64_t>(kTagEntrySize);
    if (entry + static_cast<int64_t>(kTagEntrySize) > length) return;
    const uint8_t* e = &data_[static_cast<size_t>(entry)];
    const int64_t offset = ReadBigEndian32(e + 4);
    const int64_t size = ReadBigEndian32(e + 8);
    if (offset < 0 || size < 0 || offset + size > length) return;
    char signature[5] = {};
    std::memcpy(signature, e, 4);
    ReadTagText(signature, offset, size);
  }
}

void TIEICC::ReadTagText(const char* signature, int64_t offset, int64_t size) {
  std::string* text = nullptr;
  int64_t textOffset = 0;
  if (std::strcmp(signature, "desc") == 0) {
    text = &description_;
    textOffset = kDescTextOffset;
  } else if (std::strcmp(signature, "cprt") == 0) {
    text = &rightsNotice_;
    textOffset = kCprtTextOffset;
  }
  if (text == nullptr || size >= kMaxTextTagSize || textOffset > size) return;
  // The text ends at its zero byte, and never later than the tag.
  const char* begin = reinterpret_cast<const char*>(data_.data() + offset + textOffset);
  const size_t room = static_cast<size_t>(size - textOffset);
  const void* zero = std::memchr(begin, 0, room);
  const size_t len = zero ? static_cast<const char*>(zero) - begin : room;
  *text = AnsiToUtf8(std::string_view(begin, len));
}
