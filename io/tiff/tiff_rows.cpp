// Row preparation and conversion of the TIFF reader (see tiff_rows.h).
#include "io/tiff/tiff_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/iecolorrow.h"

namespace {

// Slack at the end of a work row, so that unpacking may read the byte after the last one.
constexpr size_t kWorkSlack = 8;
// Software whose 16-bit grey pages hold 12 significant bits.
constexpr char kTwelveBitGreySoftware[] = "Look@Molli v1.1";
// The row converter's layout for 16-bit RGB samples in the machine's byte order.
constexpr TIEColorRowFormat kNativeRGB48 = std::endian::native == std::endian::little ? crfRGB48 : crfRGB48BE;

// Samples are read through memcpy because a sample's address inside a row need not be aligned for
// uint16_t. The value is taken in the machine's byte order, so any swap has to come first.
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A colour sample divided by its associated alpha, limited to the sample's range.
template <typename T>
T Unpremultiply(T colour, T alpha) {
  // For 8 bits, colour 64 with alpha 128 gives 64 * 255 / 128 = 127. An alpha of 0 is divided as
  // 1, so any colour above 0 goes to the maximum and 0 stays 0. Even 65535 * 65535 still fits in
  // 32 bits, so the product cannot overflow for either sample type.
  constexpr uint32_t kMax = std::numeric_limits<T>::max();
  const uint32_t a = std::max<uint32_t>(alpha, 1);
  return T(std::min<uint32_t>(kMax, uint32_t(colour) * kMax / a));
}

bool IsCCITT(uint16_t compression) { return compression >= 2 && compression <= 4; }

// Copies a row that may already be where it belongs.
void CopyRow(uint8_t* dest, const uint8_t* row, size_t bytes) {
  if (dest != row) std::memcpy(dest, row, bytes);
}

}  // namespace

bool TIFFRowConverter::JpegRowsAsBGR(const TTIFFVars& v, TIEPixelFormat format) {
  return format == ie24RGB && !IEColorRowICC && v.SamplesPerPixel == 3 && (v.Photometric == 2 || v.Photometric == 6);
}

// Every early return leaves kind_ at None, which is how Supported() learns that the page has no
// conversion. palette_ points into v, so v must outlive the converter and its palette must stay in
// place.
TIFFRowConverter::TIFFRowConverter(const TTIFFVars& v, TIEPixelFormat format, bool jpeg, bool bgr)
    : format_(format), params_(v.Params), palette_(&v.Palette) {
  int32_t p = v.Photometric;
  const int32_t s = v.SamplesPerPixel;
  const int32_t b = v.BitsPerSample;
  // Colour and grey samples with the extra samples a page may keep; more belong to no layout.
  if (s < 1 || s > 4 + kTIFFMaxExtraSamples) return;
  // JPEG data comes out of the JPEG decoder as 8-bit components, YCbCr already as RGB.
  if (jpeg) {
    if (b != 8 || (v.PlanarConfig == 2 && s > 1)) return;
    if (p == 6) p = 2;
  }
  samples_ = s;
  bits_ = b;
  // A page with one sample per pixel counts as one plane whatever PlanarConfig says, since both
  // arrangements store the same bytes.
  planes_ = v.PlanarConfig == 2 && s > 1 ? s : 1;
  swap16_ = !jpeg && b == 16 && !v.LittleEndian;
  // The Predictor tag counts only for these compressions; with others it is ignored instead of
  // refusing the page. Where it counts, only value 2 with 8- or 16-bit samples can be undone, so
  // UndoPredictor meets no other depth.
  const bool predictorCodec = !jpeg && (v.Compression == 5 || v.Compression == 8 || v.Compression == 32946);
  if (predictorCodec && v.Predictor != 1) {
    if (v.Predictor != 2 || (b != 8 && b != 16)) return;
    predictor_ = true;
  }
  // One-bit samples are left packed, because the bilevel and one-bit palette layouts read the bits
  // directly.
  if (!jpeg && b >= 2 && b <= 7) unpackBits_ = b;
  const bool ccitt = !jpeg && IsCCITT(v.Compression);
  const bool grey = p == 0 || p == 1;
  const bool keepAlpha = v.Mask != nullptr;
  invert_ = p == 0;

  TIFFRowKind kind = TIFFRowKind::None;
  bool fits = false;  // the image's pixel format suits the layout
  const bool is24 = format == ie24RGB;
  if (grey && s == 1 && b == 1) {
    kind = TIFFRowKind::Bilevel;
    // The fax decoder already gives 1 for white.
    invert_ = p == 0 && !ccitt;
    fits = format == ie1g;
  } else if (grey && s == 1 && (b == 8 || b == 4 || b == 2 || b == 7)) {
    kind = TIFFRowKind::Gray8;
    // The factor stretches the highest level to white: 15 * 17 = 255 for 4 bits, 3 * 85 = 255 for
    // 2 bits, and 127 * 2 = 254 for 7 bits.
    levelScale_ = b == 4 ? 17 : b == 2 ? 85 : b == 7 ? 2 : 1;
    fits = is24 || format == ie8g;
  } else if (grey && s == 1 && b == 16) {
    kind = TIFFRowKind::Gray16;
    // A prefix test, so text after the name does not matter. The shift of 4 takes 4095 to 255; it
    // is used only for 24-bit images, while ie16g rows keep the full value.
    if (v.Software.rfind(kTwelveBitGreySoftware, 0) == 0) gray16Shift_ = 4;
    fits = is24 || format == ie16g;
  } else if (grey && s == 2 && b == 8) {
    kind = TIFFRowKind::GrayAlpha8;
    alpha_ = keepAlpha;
    fits = is24;
  } else if (grey && s == 2 && b == 16) {
    kind = TIFFRowKind::GrayAlpha16;
    alpha_ = keepAlpha;
    fits = is24;
  } else if (p == 3 && s == 1 && b == 1) {
    kind = TIFFRowKind::Palette1;
    fits = is24 && v.Palette.size() >= 2;
  } else if (p == 3 && s == 1 && b <= 8) {
    kind = TIFFRowKind::Palette;
    // Convert indexes the palette without a bounds check, so the palette must cover every value
    // the bits can hold: a 4-bit page needs 16 entries for the indices 0 to 15.
    fits = (is24 || (format == ie8p && b == 8)) && v.Palette.size() >= (size_t(1) << b);
  } else if (p == 3 && s == 2 && b == 8) {
    kind = TIFFRowKind::PaletteAlpha8;
    // The second sample goes into any mask there is, wanted or passed in.
    alpha_ = v.Mask != nullptr;
    fits = is24 && v.Palette.size() >= 256;
  } else if (jpeg && bgr && p == 2 && s == 3) {
    // Has to be tested before the RGB8 case, which the same page would also match and which would
    // then exchange red and blue.
    kind = TIFFRowKind::BGR8;
    fits = is24;
  } else if (p == 2 && (s == 3 || s == 4) && b == 8) {
    kind = TIFFRowKind::RGB8;
    alpha_ = s == 4 && keepAlpha;
    // Colours are divided only when the alpha is also kept; without a mask they go to the image as
    // stored.
    premultiplied_ = alpha_ && v.ExtraSample == 1;
    fits = is24;
  } else if (p == 2 && s >= 5 && v.ExtraSamplesCount >= 1 && b == 8) {
    kind = TIFFRowKind::RGBExtra8;
    // Limits the list to the samples a pixel really has after its three colours: with 5 samples
    // and a count of 3, only 2 are used. ConvertRGB8 relies on this when it reads sample 3 + k.
    const int32_t extras = std::min(v.ExtraSamplesCount, s - 3);
    extraKinds_.assign(v.ExtraSamples.begin(), v.ExtraSamples.begin() + extras);
    alpha_ = keepAlpha && std::any_of(extraKinds_.begin(), extraKinds_.end(),
                                      [](int32_t k) { return k == 1 || k == 2; });
    fits = is24;
  } else if (p == 2 && (s == 3 || s == 4) && b == 16) {
    kind = TIFFRowKind::RGB16;
    alpha_ = s == 4 && keepAlpha;
    premultiplied_ = alpha_ && v.ExtraSample == 1;
    // A 48-bit image takes the row as a plain copy of 6 bytes per pixel, so a fourth sample rules
    // it out.
    fits = is24 || (format == ieRGB48 && s == 3);
  } else if (p == 2 && s == 1 && b == 16) {
    kind = TIFFRowKind::RGB15;
    fits = is24;
  } else if (p == 5 && s == 4 && b == 8) {
    kind = TIFFRowKind::CMYK8;
    fits = is24 || format == ieCMYK;
  } else if (p == 5 && s >= 5 && b == 8) {
    kind = TIFFRowKind::CMYKExtra8;
    alpha_ = keepAlpha && v.ExtraSample == 2;
    alphaSample_ = 4;
    fits = is24 || format == ieCMYK;
  } else if (p == 5 && s == 4 && b == 16) {
    kind = TIFFRowKind::CMYK16;
    fits = is24 || format == ieCMYK;
  } else if (p == 8 && s == 3 && b == 8) {
    kind = TIFFRowKind::CIELab8;
    fits = is24;
  } else if (p == 6 && s == 3 && b == 8 && v.YCbCrSubsampleHoriz == 1 && v.YCbCrSubsampleVert == 1) {
    kind = TIFFRowKind::YCbCr8;
    fits = is24;
  } else if (p == 6 && s == 3 && b == 8 && v.YCbCrSubsampleHoriz == 2 && v.YCbCrSubsampleVert == 1) {
    // Subsampled data is stored in blocks, never as separate planes; no predictor applies.
    kind = TIFFRowKind::YCbCr21;
    fits = is24 && planes_ == 1 && !predictor_;
  }
  if (ccitt && kind != TIFFRowKind::Bilevel) fits = false;
  if (!fits) return;
  kind_ = kind;
  // Signed grey, RGB and CMYK samples are shown offset by half their range, so that the
  // lowest value is black and the order of the values is kept.
  const bool integerSamples = grey || p == 2 || p == 5;
  // Palette indices, CIELab and YCbCr samples are left alone, and so is RGB15, whose 16 bits are
  // three packed fields and not one number.
  signed_ = !jpeg && v.SampleFormat == 2 && (b == 8 || b == 16) && integerSamples &&
            kind != TIFFRowKind::RGB15;
  // These layouts have the same pixel size in the stored (or expanded) row and in the image, so
  // Convert may read and write one buffer; CopyRow then has nothing to do.
  inPlace_ = planes_ == 1 && (kind == TIFFRowKind::Bilevel || (kind == TIFFRowKind::Gray8 && format == ie8g) ||
                              (kind == TIFFRowKind::Gray16 && format == ie16g) ||
                              (kind == TIFFRowKind::Palette && format == ie8p) || kind == TIFFRowKind::BGR8 ||
                              (kind == TIFFRowKind::RGB16 && format == ieRGB48));
}

int64_t TIFFRowConverter::RowBytes(int32_t width) const {
  // Each pair of pixels takes 4 bytes (two Y, one Cb, one Cr), and an odd width is rounded up to a
  // whole pair: 5 pixels take 3 blocks, or 12 bytes.
  if (kind_ == TIFFRowKind::YCbCr21) return (int64_t(width) + 1) / 2 * 4;
  return (int64_t(width) * samples_ * bits_ + 7) / 8;
}

int64_t TIFFRowConverter::PlaneRowBytes(int32_t width) const { return (int64_t(width) * bits_ + 7) / 8; }

size_t TIFFRowConverter::WorkBytes(int32_t width) const {
  // Samples below 8 bits grow to a byte each, so the expanded row can be the larger one: 10
  // two-bit pixels are stored in 3 bytes but need 10.
  const int64_t expanded = int64_t(width) * samples_ * (bits_ > 8 ? 2 : 1);
  return size_t(std::max(RowBytes(width), expanded)) + kWorkSlack;
}

namespace {

// Horizontal differencing undone with the running sums of the samples held in registers.
template <int Samples>
void UndoPredictor8(uint8_t* row, size_t count) {
  // The first pixel is stored as it is and starts the sums, so the row must hold at least one
  // pixel. Sums wrap at 256, as differencing requires: 250 followed by a difference of 10 gives 4.
  uint8_t sum[Samples];
  for (int k = 0; k < Samples; ++k) sum[k] = row[k];
  for (size_t i = Samples; i + Samples <= count; i += Samples)
    for (int k = 0; k < Samples; ++k) row[i + size_t(k)] = sum[k] = uint8_t(sum[k] + row[i + size_t(k)]);
}

}  // namespace

// The sample count is a parameter because a plane row has one sample per pixel even when the page
// has several; the distance to the previous pixel follows from it.
void TIFFRowConverter::UndoPredictor(uint8_t* row, int32_t width, int32_t samples) const {
  const size_t count = size_t(width) * size_t(samples);
  if (bits_ == 8) {
    switch (samples) {
      case 1:
        return UndoPredictor8<1>(row, count);
      case 3:
        return UndoPredictor8<3>(row, count);
      case 4:
        return UndoPredictor8<4>(row, count);
      default:
        for (size_t i = size_t(samples); i < count; ++i) row[i] = uint8_t(row[i] + row[i - samples]);
        return;
    }
  }
  // Going left to right, the sample one pixel back is already restored when it is added. The sums
  // need real sample values, so the bytes must have been swapped before.
  for (size_t i = size_t(samples); i < count; ++i)
    Store16(row + 2 * i, uint16_t(Load16(row + 2 * i) + Load16(row + 2 * (i - samples))));
}

namespace {

// Samples of `bits` bits (2..7, most significant first) expanded in place to one byte each,
// working from the end so that no sample is overwritten before it is read.
void UnpackSamples(uint8_t* row, size_t count, int32_t bits) {
  // With 3-bit samples, sample 2 starts at bit 6 and ends in the next byte, so both bytes are
  // joined and shifted right by 16 - 6 - 3 = 7. The next byte is fetched only when a sample
  // crosses into it.
  const uint32_t mask = (1u << bits) - 1;
  for (size_t i = count; i-- > 0;) {
    const size_t bit = i * size_t(bits);
    const size_t byte = bit / 8;
    const uint32_t within = uint32_t(bit % 8);
    uint32_t word = uint32_t(row[byte]) << 8;
    if (within + uint32_t(bits) > 8) word |= row[byte + 1];
    row[i] = uint8_t((word >> (16 - within - uint32_t(bits))) & mask);
  }
}

void Swap16(uint8_t* row, size_t count) {
  for (size_t i = 0; i < count; ++i) std::swap(row[2 * i], row[2 * i + 1]);
}

}  // namespace

void TIFFRowConverter::OffsetSigned(uint8_t* row, size_t count) const {
  // Flipping the top bit equals adding half the range: -128 becomes 0, 0 becomes 128 and 127
  // becomes 255.
  if (bits_ == 8) {
    for (size_t i = 0; i < count; ++i) row[i] ^= 0x80;
  } else {
    for (size_t i = 0; i < count; ++i) Store16(row + 2 * i, uint16_t(Load16(row + 2 * i) ^ 0x8000));
  }
}

// The order matters: the predictor adds sample values, so it needs swapped bytes, and it must run
// on the stored signed values, since offset differences would add the offset again at each pixel.
// Expansion never meets the other steps, which apply only to 8- or 16-bit samples.
void TIFFRowConverter::Prepare(uint8_t* work, int32_t width) const {
  const size_t count = size_t(width) * size_t(samples_);
  if (swap16_) Swap16(work, count);
  if (predictor_) UndoPredictor(work, width, samples_);
  if (signed_) OffsetSigned(work, count);
  if (unpackBits_ != 0) {
    UnpackSamples(work, count, unpackBits_);
    // Only grey levels are scaled; palette indices must keep their value to find their entry.
    if (kind_ == TIFFRowKind::Gray8 && levelScale_ != 1)
      for (size_t i = 0; i < count; ++i) work[i] = uint8_t(work[i] * levelScale_);
  }
}

// No expansion is needed here, because every supported layout below 8 bits has a single sample and
// so is never split into planes.
void TIFFRowConverter::PreparePlane(uint8_t* work, int32_t width) const {
  if (swap16_) Swap16(work, size_t(width));
  if (predictor_) UndoPredictor(work, width, 1);
  if (signed_) OffsetSigned(work, size_t(width));
}

// Takes samples_ plane pointers, and row must not overlap the planes. With three 8-bit planes, the
// sample of pixel 1 in plane 1 lands at byte 3 * 1 + 1 = 4.
void TIFFRowConverter::Interleave(const uint8_t* const* planes, int32_t width, uint8_t* row) const {
  const size_t unit = bits_ > 8 ? 2 : 1;
  const size_t stride = unit * size_t(samples_);
  for (int32_t p = 0; p < samples_; ++p) {
    const uint8_t* src = planes[p];
    uint8_t* dst = row + unit * size_t(p);
    for (int32_t x = 0; x < width; ++x, dst += stride, src += unit) std::memcpy(dst, src, unit);
  }
}

void TIFFRowConverter::ToBGR(const void* source, int32_t sourceFormat, uint8_t* dest, int32_t count) const {
  IEColorRowConverter(source, TIEColorRowFormat(sourceFormat), dest, crfBGR, count, params_);
}

void TIFFRowConverter::ConvertRGB8(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const {
  const size_t s = size_t(samples_);
  if (kind_ == TIFFRowKind::RGB8 && !alpha_) {
    if (s == 3) {
      ToBGR(row, crfRGB, dest, width);
      return;
    }
    // scratch_ is shared by the const conversion methods and overwritten for each row, so one
    // converter must not convert rows on two threads at once. Here it receives the pixels without
    // their fourth sample, as ToBGR expects compact RGB.
    scratch_.resize(size_t(width) * 3);
    for (size_t x = 0; x < size_t(width); ++x) std::memcpy(&scratch_[3 * x], row + s * x, 3);
    ToBGR(scratch_.data(), crfRGB, dest, width);
    return;
  }
  for (size_t x = 0; x < size_t(width); ++x, row += s, dest += 3) {
    uint8_t r = row[0], g = row[1], b = row[2];
    if (alpha_) {
      if (kind_ == TIFFRowKind::RGB8) {
        const uint8_t a = row[3];
        if (premultiplied_) r = Unpremultiply(r, a), g = Unpremultiply(g, a), b = Unpremultiply(b, a);
        if (mask != nullptr) mask[x] = a;
      } else {
        // With the kinds 0 and 2, sample 3 is skipped and sample 4 goes into the mask. When
        // several samples are alpha, the last one stays in the mask.
        for (size_t k = 0; k < extraKinds_.size(); ++k) {
          const uint8_t a = row[3 + k];
          if (extraKinds_[k] == 1) r = Unpremultiply(r, a), g = Unpremultiply(g, a), b = Unpremultiply(b, a);
          if ((extraKinds_[k] == 1 || extraKinds_[k] == 2) && mask != nullptr) mask[x] = a;
        }
      }
    }
    dest[0] = b;
    dest[1] = g;
    dest[2] = r;
  }
}

// Handles four-sample pixels only, hence the step of 8 bytes. Colours are divided at full 16-bit
// precision before ToBGR reduces them, while the mask gets the high byte of the alpha.
void TIFFRowConverter::ConvertRGBA16(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const {
  scratch_.resize(size_t(width) * 6);
  for (size_t x = 0; x < size_t(width); ++x, row += 8) {
    uint8_t* rgb = &scratch_[6 * x];
    if (!alpha_) {
      std::memcpy(rgb, row, 6);
      continue;
    }
    const uint16_t a = Load16(row + 6);
    for (size_t c = 0; c < 3; ++c) {
      const uint16_t v = Load16(row + 2 * c);
      Store16(rgb + 2 * c, premultiplied_ ? Unpremultiply(v, a) : v);
    }
    if (mask != nullptr) mask[x] = uint8_t(a >> 8);
  }
  ToBGR(scratch_.data(), kNativeRGB48, dest, width);
}

void TIFFRowConverter::ConvertCMYK8(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const {
  const size_t stride = size_t(samples_) * (bits_ == 16 ? 2 : 1);
  // A CMYK image receives the values directly; otherwise they are collected in scratch_ for ToBGR.
  uint8_t* cmyk = format_ == ieCMYK ? dest : (scratch_.resize(size_t(width) * 4), scratch_.data());
  for (size_t x = 0; x < size_t(width); ++x) {
    const uint8_t* px = row + stride * x;
    for (size_t c = 0; c < 4; ++c) {
      const uint32_t value = bits_ == 16 ? Load16(px + 2 * c) >> 8 : px[c];
      // Values are inverted for both targets, so a stored 0 becomes 255. A 16-bit sample is first
      // cut to its high byte: 0x8000 gives 128, then 127.
      cmyk[4 * x + c] = uint8_t(255 - value);
    }
    // alpha_ is set only for CMYKExtra8 among the kinds handled here, so alphaSample_ is 4
    // whenever it is used.
    if (alpha_ && mask != nullptr) mask[x] = px[alphaSample_];
  }
  if (format_ != ieCMYK) ToBGR(cmyk, crfCMYK, dest, width);
}

void TIFFRowConverter::ConvertGray16(const uint8_t* row, int32_t width, uint8_t* dest) const {
  for (size_t x = 0; x < size_t(width); ++x) {
    uint16_t v = Load16(row + 2 * x);
    if (invert_) v = uint16_t(65535 - v);
    if (format_ == ie16g) {
      Store16(dest + 2 * x, v);
    } else {
      // The cast keeps the low 8 bits, which makes inversion work with the shift of 4 too: a
      // stored 4095 inverts to 61440, shifts to 3840 and ends as 0.
      const uint8_t level = uint8_t(v >> gray16Shift_);
      dest[3 * x] = dest[3 * x + 1] = dest[3 * x + 2] = level;
    }
  }
}

void TIFFRowConverter::ConvertYCbCr21(const uint8_t* row, int32_t width, uint8_t* dest) const {
  // One pixel more than the width leaves room for the second half of the last block: width 5
  // writes 3 blocks, or 18 bytes. ToBGR then converts only width pixels.
  scratch_.resize(size_t(width + 1) * 3);
  for (size_t k = 0; 2 * k < size_t(width); ++k) {
    const uint8_t* block = row + 4 * k;
    uint8_t* out = &scratch_[6 * k];
    out[0] = block[0], out[1] = block[2], out[2] = block[3];
    out[3] = block[1], out[4] = block[2], out[5] = block[3];
  }
  ToBGR(scratch_.data(), crfYCbCr, dest, width);
}

void TIFFRowConverter::Convert(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const {
  const size_t w = size_t(width);
  switch (kind_) {
    case TIFFRowKind::None:
      break;
    case TIFFRowKind::Bilevel: {
      const size_t bytes = (w + 7) / 8;
      // Whole bytes are inverted, so the unused bits after the last pixel of the row change as
      // well.
      if (invert_)
        for (size_t i = 0; i < bytes; ++i) dest[i] = uint8_t(~row[i]);
      else
        CopyRow(dest, row, bytes);
      break;
    }
    case TIFFRowKind::Gray8:
      if (format_ == ie8g) {
        if (invert_)
          for (size_t x = 0; x < w; ++x) dest[x] = uint8_t(255 - row[x]);
        else
          CopyRow(dest, row, w);
      } else {
        for (size_t x = 0; x < w; ++x) dest[3 * x] = dest[3 * x + 1] = dest[3 * x + 2] = invert_ ? uint8_t(255 - row[x]) : row[x];
      }
      break;
    case TIFFRowKind::Gray16:
      ConvertGray16(row, width, dest);
      break;
    case TIFFRowKind::GrayAlpha8:
      for (size_t x = 0; x < w; ++x) {
        const uint8_t level = invert_ ? uint8_t(255 - row[2 * x]) : row[2 * x];
        dest[3 * x] = dest[3 * x + 1] = dest[3 * x + 2] = level;
        if (alpha_ && mask != nullptr) mask[x] = row[2 * x + 1];
      }
      break;
    case TIFFRowKind::GrayAlpha16:
      for (size_t x = 0; x < w; ++x) {
        const uint16_t v = Load16(row + 4 * x);
        const uint8_t level = uint8_t((invert_ ? uint16_t(65535 - v) : v) >> 8);
        dest[3 * x] = dest[3 * x + 1] = dest[3 * x + 2] = level;
        if (alpha_ && mask != nullptr) mask[x] = uint8_t(Load16(row + 4 * x + 2) >> 8);
      }
      break;
    case TIFFRowKind::Palette1:
      // The leftmost pixel is the highest bit of its byte: pixel 0 is read from bit 7, pixel 9
      // from bit 6 of the second byte.
      for (size_t x = 0; x < w; ++x)
        std::memcpy(dest + 3 * x, &(*palette_)[(row[x / 8] >> (7 - x % 8)) & 1], 3);
      break;
    case TIFFRowKind::Palette:
      if (format_ == ie8p)
        CopyRow(dest, row, w);
      else
        for (size_t x = 0; x < w; ++x) std::memcpy(dest + 3 * x, &(*palette_)[row[x]], 3);
      break;
    case TIFFRowKind::PaletteAlpha8:
      for (size_t x = 0; x < w; ++x) {
        std::memcpy(dest + 3 * x, &(*palette_)[row[2 * x]], 3);
        // This layout stores its second sample the other way round from the other alpha layouts,
        // so a stored 0 becomes 255 in the mask.
        if (alpha_ && mask != nullptr) mask[x] = uint8_t(255 - row[2 * x + 1]);
      }
      break;
    case TIFFRowKind::RGB8:
    case TIFFRowKind::RGBExtra8:
      ConvertRGB8(row, width, dest, mask);
      break;
    case TIFFRowKind::RGB16:
      // The constructor accepts ieRGB48 only with three samples, so the row is exactly 6 bytes per
      // pixel.
      if (format_ == ieRGB48) {
        CopyRow(dest, row, w * 6);
      } else if (samples_ == 3) {
        ToBGR(row, kNativeRGB48, dest, width);
      } else {
        ConvertRGBA16(row, width, dest, mask);
      }
      break;
    case TIFFRowKind::RGB15:
      // Each 5-bit field is multiplied by 8, so the brightest level is 31 * 8 = 248. The value
      // 0x7C00 gives red 248 with green and blue 0.
      for (size_t x = 0; x < w; ++x) {
        const uint16_t v = Load16(row + 2 * x);
        dest[3 * x + 2] = uint8_t(((v >> 10) & 31) * 8);
        dest[3 * x + 1] = uint8_t(((v >> 5) & 31) * 8);
        dest[3 * x] = uint8_t((v & 31) * 8);
      }
      break;
    case TIFFRowKind::CMYK8:
    case TIFFRowKind::CMYKExtra8:
    case TIFFRowKind::CMYK16:
      ConvertCMYK8(row, width, dest, mask);
      break;
    case TIFFRowKind::CIELab8:
      ToBGR(row, crfCIELab, dest, width);
      break;
    case TIFFRowKind::YCbCr8:
      ToBGR(row, crfYCbCr, dest, width);
      break;
    case TIFFRowKind::YCbCr21:
      ConvertYCbCr21(row, width, dest);
      break;
    case TIFFRowKind::BGR8:
      CopyRow(dest, row, w * 3);
      break;
  }
}
