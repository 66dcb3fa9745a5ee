// The PBM, PGM and PPM reader and writer. See pnm.h.
#include "io/formats/pnm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// Bytes the reader fetches from the stream at a time.
constexpr size_t kChunk = 65536;
// Characters of a number token that are kept (more cannot be a number of an image).
constexpr size_t kMaxTokenChars = 16;
// The largest maximum a header may give: a binary sample has at most two bytes.
constexpr int32_t kMaxSample = 65535;

// The stream read byte by byte through a buffer.
class TPnmSource {
 public:
  // Header and pixel data must come through the same object, since the buffer usually holds the
  // first pixels by the time the header is parsed. Reading in chunks moves the stream ahead of the
  // bytes handed out.
  explicit TPnmSource(TStream& stream) : stream_(stream) {}

  // The next byte, or -1 at the end.
  int Get() {
    if (at_ == filled_ && !Fill()) return -1;
    return buffer_[at_++];
  }
  // Copies up to count bytes; returns how many there were.
  size_t Read(uint8_t* out, size_t count) {
    // Empties the buffer and refills it until count is reached, so one row may span several
    // chunks. A result below count means the stream ended.
    size_t done = 0;
    while (done < count && (at_ < filled_ || Fill())) {
      const size_t n = std::min(count - done, filled_ - at_);
      std::memcpy(out + done, &buffer_[at_], n);
      at_ += n;
      done += n;
    }
    return done;
  }

 private:
  // Called only once the buffer is used up, because it overwrites the contents. A result of zero
  // or less from the stream counts as the end.
  bool Fill() {
    if (buffer_.empty()) buffer_.resize(kChunk);
    const int64_t got = stream_.Read(buffer_.data(), static_cast<int64_t>(kChunk));
    filled_ = got > 0 ? static_cast<size_t>(got) : 0;
    at_ = 0;
    return filled_ > 0;
  }

  TStream& stream_;
  std::vector<uint8_t> buffer_;
  size_t filled_ = 0;
  // Next byte to hand out; never above filled_, and equal to it when the buffer is used up.
  size_t at_ = 0;
};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The next header token: a run of digits and letters (the character ending it is consumed),
// or "#" and the trimmed text of a comment; empty at the end of the stream. Everything else
// between tokens is passed over.
std::string Token(TPnmSource& source) {
  // An int, so that -1 for the end stays distinct from the byte 255.
  int c;
  do {
    c = source.Get();
  } while (c >= 0 && !std::isalnum(c) && c != '#');
  if (c < 0) return {};
  std::string token(1, static_cast<char>(c));
  if (c == '#') {
    std::string text;
    while ((c = source.Get()) >= 0 && c != '\n' && c != '\r') text.push_back(static_cast<char>(c));
    // The "#" stays in front so that HeaderToken can tell a comment from a value, and so that an
    // empty comment is not taken for the end of the stream.
    return "#" + Trimmed(text);
  }
  // Eating exactly one character after the token matters for the binary kinds: in "P6 2 2 255" and
  // a line break, the break goes with 255 and the next byte is the first sample. Characters beyond
  // the limit are read but dropped.
  while ((c = source.Get()) >= 0 && std::isalnum(c))
    if (token.size() < kMaxTokenChars) token.push_back(static_cast<char>(c));
  return token;
}

// The token as a number; -1 when it is not one (or too large for an image).
int64_t Number(const std::string& token) {
  // Ten digits always fit 64 bits, so the conversion cannot throw; 9999999999 is parsed and then
  // refused by the limit below.
  if (token.empty() || token.size() > 10 || !std::all_of(token.begin(), token.end(), ::isdigit)) return -1;
  const int64_t v = std::stoll(token);
  return v <= INT32_MAX ? v : -1;
}

// Reads one image: Read parses the header into the fields, then calls one of the three row methods
// per row. Those rely on the checks made in Read, above all on a maximum above 0.
class TPnmReader {
 public:
  TPnmReader(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress)
      : source_(stream), image_(image), params_(params), progress_(progress) {}

  void Read(bool paramsOnly);

 private:
  // The next header token that is not a comment (comments go to PXM_Comments).
  std::string HeaderToken() {
    for (;;) {
      std::string token = Token(source_);
      if (token.empty() || token[0] != '#') return token;
      params_.PXM_Comments.push_back(AnsiToUtf8(token.substr(1)));
    }
  }
  // The next value of plain data, limited to the maximum; false at the end of the data.
  bool Value(int64_t& value) {
    const std::string token = Token(source_);
    if (token.empty()) return false;
    // Bad values are bent into range instead of ending the read: with a maximum of 255, 300
    // becomes 255, and a token that is no number (-1) becomes 0.
    value = std::clamp<int64_t>(Number(token), 0, maximum_);
    return true;
  }
  // Maps 0..maximum_ to 0..to, rounding down: with a maximum of 15, 7 becomes 7 x 255 / 15 = 119.
  // Samples above the maximum are capped first, and 64 bits leave room for the product.
  int64_t Scale(int64_t v, int64_t to) const { return std::min(v, maximum_) * to / maximum_; }
  bool ReadPlainBits(int32_t y);
  bool ReadPlainValues(int32_t y, int32_t samples);
  bool ReadBinary(int32_t y, int32_t samples, std::vector<uint8_t>& data);

  TPnmSource source_;
  TIEBitmap& image_;
  TIOParamsVals& params_;
  TIEProgressInfo& progress_;
  // The digit of the magic as a character, '1' to '6', or 0 when the magic is not valid.
  char kind_ = 0;
  int64_t width_ = 0;
  int64_t maximum_ = 1;
};

void TPnmReader::Read(bool paramsOnly) {
  // HeaderToken appends, so comments of an earlier read have to go first.
  params_.PXM_Comments.clear();
  const std::string magic = HeaderToken();
  kind_ = magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6' ? magic[1] : 0;
  width_ = Number(HeaderToken());
  const int64_t height = Number(HeaderToken());
  const bool bilevel = kind_ == '1' || kind_ == '4';
  // The bit kinds have no maximum in their header; asking for one would swallow pixel data.
  maximum_ = bilevel ? 1 : Number(HeaderToken());
  // One check for the whole header: a missing or malformed number arrives as -1, so it is refused
  // here with the bad magic.
  if (kind_ == 0 || width_ <= 0 || height <= 0 || maximum_ <= 0 || maximum_ > kMaxSample) {
    progress_.SetAborting();
    return;
  }
  const bool wide = maximum_ > 255;
  // The plain kinds are read as 8-bit colour whatever their maximum; the binary ones keep 16-bit
  // samples in the native formats.
  const bool plain = kind_ == '2' || kind_ == '3';
  const int32_t samples = kind_ == '3' || kind_ == '6' ? 3 : 1;
  params_.FreeColorMap();
  params_.Width = params_.StoredWidth = static_cast<int32_t>(width_);
  params_.Height = params_.StoredHeight = static_cast<int32_t>(height);
  params_.SetDpiX(IEDefaultDpiX);
  params_.SetDpiY(IEDefaultDpiY);
  params_.SetPageCount(1);
  params_.BitsPerSample = bilevel ? 1 : wide && !plain ? 16 : 8;
  params_.SamplesPerPixel = samples;
  // The parameters are complete at this point, and the image has not been touched.
  if (paramsOnly) return;

  TIEPixelFormat format = bilevel ? ie1g : ie24RGB;
  // A deep format needs all three: a maximum above 255, a binary kind and the caller's consent.
  // Otherwise the samples are brought down to 8 bits.
  if (wide && !plain && params_.IsNativePixelFormat) format = samples == 3 ? ieRGB48 : ie16g;
  if (!IEAllocateReadImage(image_, width_, height, format, progress_)) return;
  // The exact length of one binary row, which ReadBinary uses as the count to fetch: at a width of
  // 10, 2 bytes for '4' and 60 for 16-bit colour. The plain kinds do not use it.
  std::vector<uint8_t> data(static_cast<size_t>(kind_ == '4' ? (width_ + 7) / 8 : width_ * samples * (wide ? 2 : 1)));
  TIERowProgress rows(progress_, static_cast<int32_t>(height));
  for (int32_t y = 0; y < height && !progress_.IsAborting(); ++y) {
    // The kinds are compared as characters: after '1', "up to '3'" leaves '2' and '3', and the
    // rest are binary.
    const bool complete = kind_ == '1'   ? ReadPlainBits(y)
                          : kind_ <= '3' ? ReadPlainValues(y, samples)
                                         : ReadBinary(y, samples, data);
    if (!complete) {
      progress_.SetAborting();
      return;
    }
    rows.Advance();
  }
}

bool TPnmReader::ReadPlainBits(int32_t y) {
  uint8_t* row = image_.GetScanline(y);
  // Digits may stand without separators, and anything else is passed over; x moves on only for a
  // digit. Bits are only ever set, so the row has to start out as zeros.
  for (int64_t x = 0; x < width_;) {
    const int c = source_.Get();
    if (c < 0) return false;
    if (c != '0' && c != '1') continue;
    // "1" is black; inside the program a set bit is white.
    if (c == '0') row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    ++x;
  }
  return true;
}

bool TPnmReader::ReadPlainValues(int32_t y, int32_t samples) {
  // Plain kinds with values always get an ie24RGB image in Read, which makes this cast fit.
  auto* out = reinterpret_cast<TIERGBTriple*>(image_.GetScanline(y));
  for (int64_t x = 0; x < width_; ++x) {
    int64_t v[3] = {};
    for (int32_t s = 0; s < samples; ++s)
      if (!Value(v[s])) return false;
    if (samples == 1) v[1] = v[2] = v[0];
    // The file gives red first and the triple takes blue first, hence the reversed indices.
    out[x] = TIERGBTriple{static_cast<uint8_t>(Scale(v[2], 255)), static_cast<uint8_t>(Scale(v[1], 255)),
                          static_cast<uint8_t>(Scale(v[0], 255))};
  }
  return true;
}

bool TPnmReader::ReadBinary(int32_t y, int32_t samples, std::vector<uint8_t>& data) {
  const size_t got = source_.Read(data.data(), data.size());
  // A row cut short is padded with zeros and still stored before false is returned, so the pixels
  // that did arrive are kept.
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(got), data.end(), 0);
  uint8_t* row = image_.GetScanline(y);
  const auto width = static_cast<size_t>(width_);
  if (kind_ == '4') {
    // A set bit is black in the file and white in the image.
    for (size_t i = 0; i < data.size(); ++i) row[i] = static_cast<uint8_t>(~data[i]);
    return got == data.size();
  }
  const bool wide = maximum_ > 255;
  // Sample i of the row, counted over all channels; two-byte samples have the high byte first.
  const auto sample = [&](size_t i) -> int64_t { return wide ? IEBe16(&data[2 * i]) : data[i]; };
  switch (image_.GetPixelFormat()) {
    case ie16g: {
      auto* out = reinterpret_cast<uint16_t*>(row);
      // Stretched to the full range: with a maximum of 1023, 512 becomes 512 x 65535 / 1023 =
      // 32799.
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(Scale(sample(x), kMaxSample));
      break;
    }
    case ieRGB48: {
      auto* out = reinterpret_cast<uint16_t*>(row);
      // No reordering, since ieRGB48 holds red first like the file.
      for (size_t i = 0; i < width * 3; ++i) out[i] = static_cast<uint16_t>(Scale(sample(i), kMaxSample));
      break;
    }
    default: {
      // Samples of 16 bits with the full maximum keep their high byte; others are scaled.
      const auto byte = [&](size_t i) {
        // The two ways differ slightly: with the full maximum, 256 gives 1 by its high byte, where
        // scaling would give 0.
        return static_cast<uint8_t>(wide && maximum_ == kMaxSample ? sample(i) >> 8 : Scale(sample(i), 255));
      };
      auto* out = reinterpret_cast<TIERGBTriple*>(row);
      for (size_t x = 0; x < width; ++x) {
        const size_t i = x * samples;
        out[x] = samples == 1 ? TIERGBTriple{byte(i), byte(i), byte(i)} : TIERGBTriple{byte(i + 2), byte(i + 1), byte(i)};
      }
      break;
    }
  }
  return got == data.size();
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string Header(const std::string& magic, const TIOParamsVals& params, int32_t width, int32_t height,
                   const char* maximum) {
  std::string text = magic + " ";
  // Taken by value, so replacing the line breaks leaves the caller's comments as they were.
  for (std::string comment : params.PXM_Comments) {
    // A line break inside a comment would end it early.
    std::replace_if(comment.begin(), comment.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    text += "\n# " + Utf8ToAnsi(comment) + "\n";
  }
  text += std::to_string(width) + " " + std::to_string(height);
  if (maximum != nullptr) text += std::string(" ") + maximum;
  // Exactly one line break closes the header; the pixel data follows at once.
  return text + "\n";
}

}  // namespace

// A fresh reader per call, so no buffered bytes carry over from one image to the next. With the
// abort flag already set, neither stream nor image is touched.
void ReadPnm(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly) {
  if (progress.IsAborting()) return;
  TPnmReader(stream, image, params, progress).Read(paramsOnly);
}

void WritePnm(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const TIEPixelFormat format = image.GetPixelFormat();
  if (image.IsEmpty()) {
    progress.SetAborting();
    return;
  }
  // An ie1g image is written as bits whatever the parameters ask for.
  const bool bilevel = (params.BitsPerSample == 1 && params.SamplesPerPixel == 1) || format == ie1g;
  TIEBilevelImage bits;
  // Borrowed from image, bits or copy, so the latter two must stay alive until the last row is
  // written.
  TIEBitmap* source = &image;
  std::unique_ptr<TIEBitmap> copy;
  if (bilevel) {
    bits = IEMakeBilevel(image);
    source = bits.Image;
  } else if (format != ie24RGB && format != ieRGB48) {
    // Other formats are converted in a copy, which leaves the caller's image unchanged. A failed
    // conversion gives null, caught below together with a failed bilevel image.
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&image);
    source = copy->ConvertToPixelFormat(ie24RGB) ? copy.get() : nullptr;
  }
  if (source == nullptr) {
    progress.SetAborting();
    return;
  }
  enum class TOut { Bits, Grey, Rgb16, Rgb48, Rgb8 } out;
  if (bilevel) {
    out = TOut::Bits;
  } else if (params.BitsPerSample == 8 && params.SamplesPerPixel == 1 && source->GetPixelFormat() == ie24RGB) {
    out = TOut::Grey;
  } else if (source->GetPixelFormat() == ieRGB48) {
    out = TOut::Rgb48;
  } else if (params.BitsPerSample == 16 && params.SamplesPerPixel == 3) {
    out = TOut::Rgb16;
  } else {
    out = TOut::Rgb8;
  }
  const std::string header = out == TOut::Bits   ? Header("P4", params, width, height, nullptr)
                             : out == TOut::Grey ? Header("P5", params, width, height, "255")
                             : out == TOut::Rgb8 ? Header("P6", params, width, height, "255")
                                                 : Header("P6", params, width, height, "65535");
  // Shared by the header and the rows: a failed header write keeps the row loop from starting.
  bool failed = false;
  IEStreamWriteChecked(stream, failed, header.data(), static_cast<int64_t>(header.size()));
  const size_t w = static_cast<size_t>(width);
  // One row in the file's form: at a width of 10, 2 bytes for bits, 10 for grey, 30 for 8-bit and
  // 60 for 16-bit colour.
  std::vector<uint8_t> data(out == TOut::Bits ? (w + 7) / 8 : out == TOut::Grey ? w : out == TOut::Rgb8 ? 3 * w : 6 * w);
  TIERowProgress rows(progress, height);
  for (int32_t y = 0; y < height && !failed && !progress.IsAborting(); ++y) {
    const uint8_t* row = source->GetScanline(y);
    switch (out) {
      case TOut::Bits:
        // The file has black as 1 and the image has white as 1.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(~row[i]);
        // The bits after the last pixel are 0.
        if (w % 8 != 0) data.back() &= static_cast<uint8_t>(0xFF00 >> (w % 8));
        break;
      case TOut::Grey:
        IEColorRowConverter(row, crfBGR, data.data(), crfGray8, width, &params);
        break;
      case TOut::Rgb8:
        // The image row is blue first and the file red first.
        for (size_t x = 0; x < w; ++x) {
          data[3 * x] = row[3 * x + 2];
          data[3 * x + 1] = row[3 * x + 1];
          data[3 * x + 2] = row[3 * x];
        }
        break;
      case TOut::Rgb16:
        // Swaps blue and red through the index 2 - s and widens by 257, so 255 becomes the
        // header's maximum of 65535.
        for (size_t x = 0; x < w; ++x)
          for (size_t s = 0; s < 3; ++s) IEPutBe16(&data[6 * x + 2 * s], row[3 * x + 2 - s] * 257u);
        break;
      case TOut::Rgb48: {
        // Red first already, so only the byte order changes.
        const auto* samples = reinterpret_cast<const uint16_t*>(row);
        for (size_t i = 0; i < 3 * w; ++i) IEPutBe16(&data[2 * i], samples[i]);
        break;
      }
    }
    IEStreamWriteChecked(stream, failed, data.data(), static_cast<int64_t>(data.size()));
    rows.Advance();
  }
  // Both a failed header and a failed row end up here, reported through the abort flag and not by
  // an exception.
  if (failed) progress.SetAborting();
}
