// The headerless raw pixel reader. See rawpixels.h.
#include "io/formats/rawpixels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/ieencoders.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr int32_t kReadAhead = 8192;
// The longest run of characters taken as one text sample.
constexpr size_t kMaxDigits = 34;

enum TSampleKind { skByte, skWord, skFloat };
enum TDataFormat : uint8_t { dfBinary = 0, dfDecimal = 1, dfHexadecimal = 2 };

TSampleKind KindOf(TIEPixelFormat format) {
  if (format == ie16g || format == ieRGB48) return skWord;
  return format == ie32f ? skFloat : skByte;
}

class TRawReader {
 public:
  TRawReader(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress)
      : in_(stream, kReadAhead, true), image_(image), params_(params), progress_(progress) {}

  void Read() {
    const TIEPixelFormat format = image_.GetPixelFormat();
    const int32_t width = image_.GetWidth(), height = image_.GetHeight();
    const int32_t align = params_.RawPixels_RowAlign;
    const int32_t stored = IEBitmapRowLen(width, IEBitsPerPixel[format], align);
    if (image_.IsEmpty() || stored < 0 || !IEWithinFormatLimit(stored)) return progress_.SetAborting();
    text_ = static_cast<TDataFormat>(params_.RawPixels_DataFormat);
    if (text_ != dfBinary && text_ != dfDecimal) text_ = dfHexadecimal;
    if (text_ == dfHexadecimal && format == ie32f) {
      progress_.SetAborting();
      throw std::runtime_error("Format unsupported");
    }
    in_.Seek(std::max(params_.RawPixels_HeaderSize, 0), soBeginning);
    const bool planar = params_.RawPixels_Planar != 0;
    switch (format) {
      case ie1g: case ie8p: case ie8g: case ie16g: case ie32f:
        Interleaved(stored);
        break;
      case ie24RGB: case ieRGB48: case ieCMYK:
        if (planar) Planes(align);
        else Interleaved(stored);
        // The image holds blue, green, red bytes and red, green, blue words.
        if (params_.RawPixels_ChannelOrder == 0 && format == ie24RGB)
          for (int32_t y = 0; y < height; ++y) IESwapRBInPlace(image_.GetScanline(y), width);
        if (params_.RawPixels_ChannelOrder != 0 && format == ieRGB48)
          for (int32_t y = 0; y < height; ++y) {
            auto* words = reinterpret_cast<uint16_t*>(image_.GetScanline(y));
            for (int32_t x = 0; x < width; ++x) std::swap(words[3 * x], words[3 * x + 2]);
          }
        break;
      default:
        break;
    }
  }

 private:
  void Report(int32_t percent) {
    if (percent == last_) return;
    last_ = percent;
    if (progress_.OnProgress) progress_.OnProgress(progress_.Sender, percent);
  }

  // Row after row, every channel of a pixel together.
  void Interleaved(int32_t stored) {
    const int32_t width = image_.GetWidth(), height = image_.GetHeight();
    const TIEPixelFormat format = image_.GetPixelFormat();
    const auto used = static_cast<int32_t>((int64_t{width} * IEBitsPerPixel[format] + 7) / 8);
    const int32_t samples = width * (format == ie1g ? 1 : image_.GetChannelCount());
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = image_.GetScanline(y);
      if (text_ == dfBinary) {
        const int32_t take = std::min(used, stored);
        in_.Read(row, take);
        if (stored > take) in_.Seek(stored - take, soCurrent);
      } else if (format == ie1g) {
        // One value a pixel: anything but 0 is white.
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
          if (NextInteger() != 0) row[x / 8] |= bit;
          else row[x / 8] &= static_cast<uint8_t>(~bit);
        }
      } else {
        for (int32_t i = 0; i < samples; ++i) PutText(row, i);
      }
      Report(static_cast<int32_t>(int64_t{y} * 100 / height));
    }
  }

  // One plane per channel, each over all rows, spread into the channel's place in every pixel.
  void Planes(int32_t align) {
    const int32_t width = image_.GetWidth(), height = image_.GetHeight();
    const int32_t channels = image_.GetChannelCount();
    const TSampleKind kind = KindOf(image_.GetPixelFormat());
    const int32_t sampleBytes = kind == skWord ? 2 : 1;
    const int32_t stored = IEBitmapRowLen(width, 8 * sampleBytes, align);
    std::vector<uint8_t> plane(static_cast<size_t>(std::max(stored, width * sampleBytes)));
    for (int32_t c = 0; c < channels; ++c) {
      Report(c * 100 / channels);
      for (int32_t y = 0; y < height; ++y) {
        if (text_ == dfBinary) {
          std::fill(plane.begin(), plane.end(), 0);
          in_.Read(plane.data(), stored);
        } else {
          for (int32_t x = 0; x < width; ++x) PutText(plane.data(), x);
        }
        uint8_t* row = image_.GetScanline(y);
        for (int32_t x = 0; x < width; ++x)
          std::memcpy(row + (static_cast<size_t>(x) * channels + c) * sampleBytes,
                      plane.data() + static_cast<size_t>(x) * sampleBytes, static_cast<size_t>(sampleBytes));
      }
    }
    Report(100);
  }

  // Reads the next text sample into sample i of the row (a byte, a word or a float).
  void PutText(uint8_t* row, int32_t i) {
    switch (KindOf(image_.GetPixelFormat())) {
      case skByte:
        row[i] = static_cast<uint8_t>(NextInteger());
        break;
      case skWord:
        reinterpret_cast<uint16_t*>(row)[i] = static_cast<uint16_t>(NextInteger());
        break;
      case skFloat:
        reinterpret_cast<float*>(row)[i] = static_cast<float>(NextFloat());
        break;
    }
  }

  bool NextChar(char& c) { return in_.Read(&c, 1) == 1; }

  // The next run of characters that pass the test, after skipping those that cannot start it;
  // the character that ends the run is consumed. Empty at the end of the data.
  template <typename Starts, typename Continues>
  std::string NextRun(Starts starts, Continues continues) {
    std::string run;
    char c = 0;
    while (NextChar(c) && !starts(c)) {
    }
    if (!starts(c)) return run;
    run.push_back(c);
    while (run.size() < kMaxDigits && NextChar(c) && continues(c)) run.push_back(c);
    return run;
  }

  // A decimal or hexadecimal integer (upper-case digits only); 0 for one beyond 32 bits.
  uint32_t NextInteger() {
    const bool hex = text_ == dfHexadecimal;
    const auto digit = [hex](char c) { return (c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F'); };
    const std::string run = NextRun(digit, digit);
    if (run.empty()) return 0;
    errno = 0;
    const unsigned long long value = std::strtoull(run.c_str(), nullptr, hex ? 16 : 10);
    return errno == 0 && value <= (hex ? UINT32_MAX : INT32_MAX) ? static_cast<uint32_t>(value) : 0;
  }

  // A decimal number with sign, point and exponent; 0 when it cannot be read.
  double NextFloat() {
    const std::string run = NextRun([](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; },
                                    [](char c) { return std::strchr("0123456789.eE+-", c) != nullptr && c != 0; });
    char* end = nullptr;
    const double value = std::strtod(run.c_str(), &end);
    return end != run.c_str() && std::isfinite(value) ? value : 0;
  }

  TIEBufferedReadStream in_;
  TIEBitmap& image_;
  TIOParamsVals& params_;
  TIEProgressInfo& progress_;
  TDataFormat text_ = dfBinary;
  int32_t last_ = -1;
};

}  // namespace

void ReadRawPixels(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  TRawReader(stream, image, params, progress).Read();
}
