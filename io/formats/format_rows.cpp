// Shared image and row work of the raster-format readers and writers (see format_rows.h).
#include "io/formats/format_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ieconvert1bit.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iequantizer.h"
#include "io/formats/format_bytes.h"
#include "platform/tstream.h"

// Bounds what a file can make a reader allocate and moves pixels between packed samples, palette
// indices and image rows. A reader takes its bytes and image through checks against
// IEFormatMemoryLimit, then can unpack samples and store them as index rows. A writer reduces its
// image to two colours, or builds TIEPaletteRows and asks it for one index row at a time. Valid
// must be true before Row or IndexOf is called, because both dereference pointers that a failed
// constructor leaves null.
std::vector<uint8_t> IEReadStreamBytes(TStream& stream, int64_t count) {
  std::vector<uint8_t> bytes;
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  if (position < 0 || size < 0) return bytes;
  // A position past the end counts as nothing available, so the result is empty.
  const int64_t available = std::max<int64_t>(0, size - position);
  const int64_t n = count < 0 ? available : std::min(count, available);
  if (n <= 0 || !IEWithinFormatLimit(n)) return bytes;
  bytes.resize(static_cast<size_t>(n));
  // Trims the buffer to what Read delivered; a negative result becomes 0 and gives an empty
  // vector.
  bytes.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(bytes.data(), n))));
  return bytes;
}

bool IEWithinFormatLimit(int64_t bytes) { return bytes >= 0 && bytes <= IEFormatMemoryLimit; }

bool IEAllocateReadImage(TIEBitmap& image, int64_t width, int64_t height, TIEPixelFormat format,
                         TIEProgressInfo& progress, bool alpha) {
  constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
  const bool sizeOk = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, so 32 bytes.
  const int64_t rowBytes = sizeOk ? (width * IEBitsPerPixel[format] + 31) / 32 * 4 : 0;
  // Dividing the limit by height avoids a product that could overflow; sizeOk is tested first, so
  // height is not 0 here.
  if (sizeOk && rowBytes > IEFormatMemoryLimit / height) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // The byte count handed to the reason is capped at the int64 maximum when the product would
    // overflow.
    IEKeepRefusal(IESizeLimitReason(width, height, rowBytes > kMax / height ? kMax : rowBytes * height,
                                     IEFormatMemoryLimit));
    image.FreeImage(true);
    progress.SetAborting();
    return false;
  }
  if (!sizeOk || !IEAllocatePage(image, width, height, format, alpha).Allowed()) {
    image.FreeImage(true);
    progress.SetAborting();
    return false;
  }
  return true;
}

bool IEPutIndexRow(TIEBitmap& image, int32_t y, const uint8_t* indices, int32_t count,
                   std::span<const TIERGBTriple> palette) {
  uint8_t* row = image.GetScanline(y);
  count = std::min(count, image.GetWidth());
  bool inside = true;
  // Checked before the format is looked at, since an ie8p row stores its indices unchanged even
  // when some lie outside the palette.
  for (int32_t x = 0; x < count; ++x) inside = inside && indices[x] < palette.size();
  switch (image.GetPixelFormat()) {
    case ie8p:
      std::memcpy(row, indices, static_cast<size_t>(count));
      break;
    case ie24RGB: {
      static constexpr TIERGBTriple kBlack{};
      auto* out = reinterpret_cast<TIERGBTriple*>(row);
      for (int32_t x = 0; x < count; ++x) out[x] = indices[x] < palette.size() ? palette[indices[x]] : kBlack;
      break;
    }
    case ie1g:
      std::memset(row, 0, static_cast<size_t>((count + 7) / 8));
      // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
      for (int32_t x = 0; x < count; ++x)
        if (indices[x] != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      break;
    default:
      break;
  }
  return inside;
}

bool IEIsBilevelPalette(std::span<const TIERGBTriple> palette) {
  const TIERGBTriple black{0, 0, 0}, white{255, 255, 255};
  // The size test comes first, so an empty or one-entry palette is not indexed.
  return palette.size() != 2 || (palette[0] == black && palette[1] == white) ||
         (palette[0] == white && palette[1] == black);
}

void IESetImagePalette(TIEBitmap& image, std::span<const TIERGBTriple> palette) {
  const auto n = std::min<size_t>(palette.size(), static_cast<size_t>(std::max(image.GetPaletteLength(), 0)));
  for (size_t i = 0; i < n; ++i) image.SetPaletteColor(static_cast<int32_t>(i), palette[i]);
}

void IEUnpackSamples(const uint8_t* packed, int32_t bits, int32_t count, uint8_t* samples) {
  if (bits == 8) {
    std::memcpy(samples, packed, static_cast<size_t>(std::max(count, 0)));
    return;
  }
  const int32_t perByte = 8 / bits;
  const auto mask = static_cast<uint8_t>((1 << bits) - 1);
  for (int32_t x = 0; x < count; ++x) {
    // With 2 bits and x = 5, the sample is the second in byte 1, and the shift is 8 - 2 * 2 = 4.
    const int32_t shift = 8 - bits * (x % perByte + 1);
    samples[x] = static_cast<uint8_t>((packed[x / perByte] >> shift) & mask);
  }
}

void IEPackSamples(const uint8_t* samples, int32_t bits, int32_t count, uint8_t* packed) {
  if (bits == 8) {
    std::memcpy(packed, samples, static_cast<size_t>(std::max(count, 0)));
    return;
  }
  const int32_t perByte = 8 / bits;
  const auto mask = static_cast<uint8_t>((1 << bits) - 1);
  // The loop only ORs bits in, so the bytes must start at zero; 5 samples of 2 bits clear (10 + 7)
  // / 8 = 2 bytes.
  std::memset(packed, 0, static_cast<size_t>((int64_t{count} * bits + 7) / 8));
  for (int32_t x = 0; x < count; ++x) {
    const int32_t shift = 8 - bits * (x % perByte + 1);
    packed[x / perByte] |= static_cast<uint8_t>((samples[x] & mask) << shift);
  }
}

TIEBilevelImage IEMakeBilevel(TIEBitmap& source) {
  TIEBilevelImage result;
  if (source.GetPixelFormat() == ie1g) {
    // Image borrows source here and Holder stays empty, so source must outlive the result.
    result.Image = &source;
    return result;
  }
  TIERGBTriple dark, light;
  result.Holder = IEConvertTwoColorsTo1Bit(source, dark, light);
  if (result.Holder != nullptr) {
    result.TwoColors = true;
    result.Colors[0] = dark;
    result.Colors[1] = light;
  } else {
    result.Holder = std::make_unique<TIEBitmap>();
    result.Holder->BWConversion = source.BWConversion;
    if (!result.Holder->Allocate(source.GetWidth(), source.GetHeight(), ie1g) ||
        !result.Holder->CopyAndConvertFormat(source)) {
      // Image is still nullptr although Holder is set, so callers must test Image.
      return result;
    }
  }
  // The pointer stays good when the result is moved, because moving Holder does not move the
  // bitmap it owns.
  result.Image = result.Holder.get();
  return result;
}

// ---------------------------------------------------------------------------------------------
// TIEPaletteRows

bool IEIndicesFit(TIEBitmap& image, int32_t colors) {
  const int32_t width = image.GetWidth();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    if (std::any_of(row, row + width, [&](uint8_t v) { return v >= colors; })) return false;
  }
  return true;
}

TIEPaletteRows::TIEPaletteRows(TIEBitmap& source, int32_t colors)
    : palette_(static_cast<size_t>(std::clamp(colors, 2, 256))) {
  const TIEPixelFormat format = source.GetPixelFormat();
  if (format == ie24RGB || (format == ie8p && IEIndicesFit(source, static_cast<int32_t>(palette_.size())))) {
    // source is borrowed, not copied, so it must outlive this object.
    image_ = &source;
  } else {
    holder_ = std::make_unique<TIEBitmap>();
    // The conversion works on a copy, which leaves the caller's pixels and alpha channel as they
    // were.
    holder_->Assign(&source);
    holder_->RemoveAlphaChannel(false, 0);
    // Leaves image_ and quantizer_ null, which Valid reports as false.
    if (!holder_->ConvertToPixelFormat(ie24RGB)) return;
    image_ = holder_.get();
  }
  quantizer_ = std::make_unique<TIEQuantizer>(*image_, palette_, static_cast<int32_t>(palette_.size()));
}

// Defined here because deleting quantizer_ needs the complete TIEQuantizer, which the header only
// declares.
TIEPaletteRows::~TIEPaletteRows() = default;

void TIEPaletteRows::Row(int32_t y, uint8_t* indices) {
  const uint8_t* row = image_->GetScanline(y);
  const int32_t width = image_->GetWidth();
  // The constructor keeps an ie8p image only when its indices all fit the palette, so they can be
  // copied unchecked.
  if (image_->GetPixelFormat() == ie8p) {
    std::memcpy(indices, row, static_cast<size_t>(width));
    return;
  }
  const auto* pixels = reinterpret_cast<const TIERGBTriple*>(row);
  for (int32_t x = 0; x < width; ++x) indices[x] = static_cast<uint8_t>(quantizer_->RGBToIndex(pixels[x]));
}

int32_t TIEPaletteRows::IndexOf(const TIERGBTriple& colour) const { return quantizer_->RGBToIndex(colour); }

bool TIEPaletteRows::IsGray() const { return quantizer_ != nullptr && quantizer_->IsGray; }
