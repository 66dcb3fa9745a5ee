// The TGA reader and writer. See tga.h.
#include "io/formats/tga.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/iemask.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// Reads and writes TGA images. Reading first looks at the end of the stream for an extension area,
// then returns to the start for the header, identification text and colour map, and lastly decodes
// the pixels row by row. TTgaRows undoes the packets, ConvertRow turns file units into blue,
// green, red pixels and optional alpha, and mirroring and row order are settled as a row is
// stored. Writing picks a depth from the parameters, then emits header, rows and the extension
// area with its footer, in that order. Extension offsets count from where the TGA starts in the
// stream, not from the stream's own beginning.
constexpr int64_t kHeaderSize = 18;
constexpr int64_t kFooterSize = 26;
constexpr int64_t kExtensionSize = 495;
constexpr std::string_view kSignature = "TRUEVISION-XFILE.";
// Where the fields of the extension area lie.
constexpr size_t kAuthorAt = 2;
// Six 16-bit values start here: month, day, year, hour, minute, second. They take 12 bytes, so
// they end exactly where the job name begins (367 + 12 = 379).
constexpr size_t kDateAt = 367;
constexpr size_t kJobAt = 379;
// Four bytes, of which the first is neither read nor set here; red, green and blue follow at +1,
// +2 and +3.
constexpr size_t kKeyColorAt = 470;
constexpr size_t kAspectAt = 474;
constexpr size_t kGammaAt = 478;
// Author and job name: 40 characters and a zero byte.
constexpr size_t kTextField = 41;
// Read-ahead of the pixel data, which run-length packets fetch a few bytes at a time.
constexpr int32_t kReadAhead = 8192;
// Descriptor bits: the rows run right to left (mirrored), the rows run top-down.
// Image type of grey pixels, and what run-length coding adds to a type.
constexpr uint8_t kGreyImage = 3;
// Types 9 to 11 are therefore types 1 to 3 with run-length packets, which is why the reader tests
// imageType >= 9 for compression.
constexpr uint8_t kRunLengthTypes = 8;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopDown = 0x20;
// A run-length packet header: bit 7 repeats one value, the low 7 bits are the count - 1.
constexpr uint8_t kRepeatPacket = 0x80;
// Seven bits hold count - 1, so 127 stands for 128 pixels.
constexpr int32_t kMaxRun = 128;
// One less than the header byte could express. This limits only the encoder; TTgaRows also accepts
// raw packets of 128.
constexpr int32_t kMaxRawPacket = 127;
// Aspect ratio and gamma are stored as a fraction over this denominator.
constexpr int32_t kFractionDenominator = 10000;
// Days from 30 December 1899 to the first day of the clock's epoch (1 January 1970).
constexpr int64_t kDaysTo1970 = 25569;

bool IsImageType(uint8_t type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }
bool IsPixelDepth(uint8_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// A 5-5-5 value (the top bit ignored), each channel scaled to the full range (31 is 255).
TIERGBTriple From555(uint16_t v) {
  // The product is taken before the division, so 31 gives exactly 255 and 16 gives 4080 / 31 =
  // 131.
  const auto level = [](uint32_t five) { return static_cast<uint8_t>(five * 255 / 31); };
  // TIERGBTriple takes blue first, and blue sits in the lowest five bits.
  return TIERGBTriple{level(v & 31), level((v >> 5) & 31), level((v >> 10) & 31)};
}

// A day count from 30 December 1899 and its fraction of a day from the date and time fields;
// false when they do not form a date and time.
bool EncodeDate(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute, int32_t second,
                double& result) {
  using namespace std::chrono;
  // Only upper limits are tested for the time because the caller passes unsigned 16-bit fields,
  // which cannot be negative.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year >= 2500 || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // The range test above lets through days such as 31 April; the calendar check rejects them.
  if (!date.ok()) return false;
  const int64_t days = sys_days{date}.time_since_epoch().count() + kDaysTo1970;
  // Noon on 1 January 1970 gives 25569 + 43200 / 86400 = 25569.5.
  result = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// The date and time fields of a day count: month, day, year, hour, minute, second.
std::array<uint16_t, 6> DecodeDate(double value) {
  using namespace std::chrono;
  // A value that is not finite or lies outside this range becomes 1 January 1970. The limits must
  // be applied before the casts below, since converting a NaN or a huge double to an integer is
  // undefined; they also keep the year within 16 bits.
  if (!std::isfinite(value) || value < -kDaysTo1970 || value > 2.0e6) value = kDaysTo1970;
  // Floor rather than truncation keeps the time of day non-negative for dates before the day
  // count's origin: -0.25 becomes day -1 with 0.75 of a day, which is 18:00.
  const double whole = std::floor(value);
  const auto seconds = static_cast<int32_t>(std::lround((value - whole) * 86400.0)) % 86400;
  const year_month_day date{sys_days{days{static_cast<int64_t>(whole) - kDaysTo1970}}};
  return {static_cast<uint16_t>(static_cast<unsigned>(date.month())), static_cast<uint16_t>(static_cast<unsigned>(date.day())),
          static_cast<uint16_t>(static_cast<int>(date.year())), static_cast<uint16_t>(seconds / 3600),
          static_cast<uint16_t>(seconds / 60 % 60), static_cast<uint16_t>(seconds % 60)};
}

// Text of a fixed field, up to its first zero byte.
std::string FieldText(const uint8_t* bytes, size_t size) {
  // An empty vector may hand over a null pointer, which must not reach strnlen.
  if (size == 0) return {};
  const auto* text = reinterpret_cast<const char*>(bytes);
  // The length is bounded by the field, so text that fills it without a zero byte is still read
  // correctly.
  return AnsiToUtf8(std::string_view(text, strnlen(text, size)));
}

// What the header, the footer and the colour map tell.
struct TTgaHeader {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t bits = 0;
  uint8_t descriptor = 0;
  // Stays false when the header is cut short or holds an unsupported type, depth or map type;
  // ReadTga then aborts before it uses the sizes.
  bool valid = false;
  bool mapAlpha = false;  // the colour map holds 32-bit entries with alpha
  bool greyAlpha = false;  // 16-bit grey pixels: a grey level and an alpha value
  // Starts as a colour cube, and is then overlaid by the file's map or replaced by a grey ramp, so
  // every 8-bit index has a colour even when the map is short.
  TIERGBTriple palette[256] = {};
  uint8_t alpha[256] = {};
};

// Reads the extension area of a 2.0 file into the parameters (defaults otherwise).
void ReadExtension(TStream& stream, int64_t start, int64_t end, TIOParamsVals& params) {
  // The defaults are set first, so each early return below leaves a complete set of values and
  // nothing from a previously read file.
  params.TGA_Author.clear();
  params.TGA_Date = IECurrentDate();
  params.TGA_ImageName.clear();
  params.TGA_Background = kIOBlack;
  params.TGA_AspectRatio = 1.0;
  params.TGA_Gamma = 2.2;
  if (end - start < kHeaderSize + kFooterSize) return;
  stream.Seek(end - kFooterSize, soBeginning);
  const std::vector<uint8_t> footer = IEReadStreamBytes(stream, kFooterSize);
  // The footer is 8 bytes of offsets, the 17 signature characters and a closing zero byte, 26 in
  // all.
  if (footer.size() < kFooterSize || std::memcmp(&footer[8], kSignature.data(), kSignature.size()) != 0 ||
      footer[8 + kSignature.size()] != 0)
    return;
  const uint32_t offset = IELe32(&footer[0]);
  // The area must begin after the header and end before the footer. The sum is made in 64 bits, so
  // a large offset cannot wrap round and pass the test.
  if (offset < kHeaderSize || start + int64_t{offset} + kExtensionSize > end - kFooterSize) return;
  stream.Seek(start + offset, soBeginning);
  const std::vector<uint8_t> e = IEReadStreamBytes(stream, kExtensionSize);
  if (e.size() < kExtensionSize) return;
  params.TGA_Author = FieldText(&e[kAuthorAt], kTextField);
  uint16_t date[6];
  for (size_t i = 0; i < 6; ++i) date[i] = IELe16(&e[kDateAt + 2 * i]);
  double when = 0;
  // A zero month, day or year counts as not set, and the current date assigned above stays.
  if (date[0] != 0 && date[1] != 0 && date[2] != 0 && EncodeDate(date[0], date[1], date[2], date[3], date[4], date[5], when))
    params.TGA_Date = when;
  params.TGA_ImageName = FieldText(&e[kJobAt], kTextField);
  params.TGA_Background = TIERGBTriple{e[kKeyColorAt + 3], e[kKeyColorAt + 2], e[kKeyColorAt + 1]};
  const uint16_t aspectN = IELe16(&e[kAspectAt]), aspectD = IELe16(&e[kAspectAt + 2]);
  // Either half being zero means no value was given; this also prevents a division by zero. The
  // default of 1.0 then remains.
  if (aspectN != 0 && aspectD != 0) params.TGA_AspectRatio = static_cast<double>(aspectN) / aspectD;
  const uint16_t gammaN = IELe16(&e[kGammaAt]), gammaD = IELe16(&e[kGammaAt + 2]);
  if (gammaN != 0 && gammaD != 0) params.TGA_Gamma = static_cast<double>(gammaN) / gammaD;
}

// Reads the header, the identification text and the colour map; the stream is left at the
// pixel data.
TTgaHeader ReadHeader(TStream& stream, TIOParamsVals& params) {
  TTgaHeader h;
  const std::vector<uint8_t> b = IEReadStreamBytes(stream, kHeaderSize);
  if (b.size() < kHeaderSize) return h;
  h.idLength = b[0];
  h.mapType = b[1];
  h.imageType = b[2];
  h.mapFirst = IELe16(&b[3]);
  h.mapLength = IELe16(&b[5]);
  h.mapEntryBits = b[7];
  params.TGA_XPos = IELe16(&b[8]);
  params.TGA_YPos = IELe16(&b[10]);
  h.width = IELe16(&b[12]);
  h.height = IELe16(&b[14]);
  h.bits = b[16];
  h.descriptor = b[17];
  h.valid = IsImageType(h.imageType) && IsPixelDepth(h.bits) && h.mapType <= 1;
  // The text must be read even when it is of no interest, because the colour map, or the pixels,
  // start right after it.
  const std::vector<uint8_t> id = IEReadStreamBytes(stream, h.idLength);
  params.TGA_ImageID = FieldText(id.data(), id.size());

  // The default palette: a colour cube of 8 reds, 8 greens and 4 blues, blue varying fastest.
  for (int32_t i = 0; i < 256; ++i) {
    // Index 255 gives blue 3 * 64 + 60, green 7 * 32 + 28 and red 7 * 32 + 28, each 252. Index 0
    // gives 60, 28, 28.
    h.palette[i] = TIERGBTriple{static_cast<uint8_t>((i & 3) * 64 + 60), static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                                static_cast<uint8_t>((i >> 5) * 32 + 28)};
    h.alpha[i] = 255;
  }
  params.FreeColorMap();
  params.TGA_GrayLevel = false;
  if (h.mapType == 1) {
    // Rounds up to whole bytes, so a 15-bit entry takes 2.
    const int32_t entryBytes = (h.mapEntryBits + 7) / 8;
    const std::vector<uint8_t> map = IEReadStreamBytes(stream, int64_t{h.mapLength} * entryBytes);
    // Entries past index 255 have no place in the palette: their bytes are skipped.
    const int32_t stored = static_cast<int32_t>(map.size()) / std::max(entryBytes, 1);
    // Only entries that were read completely are used; when the map is cut short, the remaining
    // indices keep the cube's colours. Entry 0 of the file lands at mapFirst.
    for (int32_t i = 0; i < stored && h.mapFirst + i < 256; ++i) {
      const uint8_t* e = &map[static_cast<size_t>(i) * entryBytes];
      TIERGBTriple& c = h.palette[h.mapFirst + i];
      if (h.mapEntryBits == 15 || h.mapEntryBits == 16) {
        c = From555(IELe16(e));
      } else if (h.mapEntryBits == 24 || h.mapEntryBits == 32) {
        c = TIERGBTriple{e[0], e[1], e[2]};
        if (h.mapEntryBits == 32) h.alpha[h.mapFirst + i] = e[3];
      }
    }
    h.mapAlpha = h.mapEntryBits == 32;
    const int32_t count = std::min<int32_t>(h.mapLength, 256);
    params.ColorMap.assign(h.palette, h.palette + count);
    params.ColorMapCount = count;
  } else if (h.bits == 8) {
    // Without a map, 8-bit values are grey levels whatever the image type says, so the ramp makes
    // the palette lookup in ConvertRow return the value itself.
    for (int32_t i = 0; i < 256; ++i) h.palette[i] = TIERGBTriple{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    params.TGA_GrayLevel = true;
  } else if (h.bits == 1) {
    h.palette[0] = kIOBlack;
    h.palette[1] = kIOWhite;
  }
  // Sixteen bits are read in two ways: as grey plus alpha for types 3 and 11, as a 5-5-5 colour
  // otherwise.
  h.greyAlpha = h.bits == 16 && (h.imageType == kGreyImage || h.imageType == kGreyImage + kRunLengthTypes);
  params.TGA_Compressed = h.imageType >= 9;
  return h;
}

// Rows of raw or run-length coded units (pixels of one to four bytes, or packed bytes of
// 1- and 4-bit rows); a packet may run on into the next row.
class TTgaRows {
 public:
  // One object must serve the whole image, since the unfinished packet is carried between calls of
  // Next. unitBytes may be at most 4, the size of value_.
  TTgaRows(TStream& stream, bool runLength, int32_t unitBytes)
      : stream_(stream, kReadAhead, true), runLength_(runLength), unitBytes_(unitBytes) {}

  // Fills units units; false when the data ends first (the rest of the row is 0).
  bool Next(uint8_t* row, int32_t units) {
    int32_t done = 0;
    while (done < units && !ended_) {
      // Each pass either starts a packet or uses up part of one. With 10 units a row and a repeat
      // packet of 12, the first row takes 10 and leaves pending_ at 2, and the next call begins
      // with those 2 before it reads another header.
      if (pending_ > 0) {
        const int32_t n = std::min(pending_, units - done);
        uint8_t* out = row + static_cast<size_t>(done) * unitBytes_;
        if (repeat_) {
          for (int32_t k = 0; k < n; ++k) std::memcpy(out + static_cast<size_t>(k) * unitBytes_, value_, unitBytes_);
        } else if (!Take(out, static_cast<int64_t>(n) * unitBytes_)) {
          break;
        }
        pending_ -= n;
        done += n;
      } else if (!runLength_) {
        // Uncompressed data is treated as one raw packet that covers the rest of the row, so both
        // kinds share the copying code above.
        pending_ = units - done;
        repeat_ = false;
      } else {
        uint8_t header = 0;
        if (!Take(&header, 1)) break;
        pending_ = (header & 0x7F) + 1;
        repeat_ = (header & kRepeatPacket) != 0;
        if (repeat_ && !Take(value_, unitBytes_)) break;
      }
    }
    // done does not count a piece whose read failed, so that whole piece is cleared, including the
    // bytes that did arrive.
    if (done < units) std::memset(row + static_cast<size_t>(done) * unitBytes_, 0, static_cast<size_t>(units - done) * unitBytes_);
    return done == units;
  }

 private:
  bool Take(uint8_t* out, int64_t count) {
    const int64_t got = stream_.Read(out, count);
    if (got == count) return true;
    // A negative result counts as no bytes, so the clearing starts at the buffer's beginning and
    // never before it.
    std::memset(out + std::max<int64_t>(got, 0), 0, static_cast<size_t>(count - std::max<int64_t>(got, 0)));
    // Stays set, so later calls return zeroed rows without touching the stream again.
    ended_ = true;
    return false;
  }

  TIEBufferedReadStream stream_;
  bool runLength_;
  int32_t unitBytes_;
  int32_t pending_ = 0;
  bool repeat_ = false;
  bool ended_ = false;
  uint8_t value_[4] = {};
};

// Reverses the order of the first count pixels of a row of bytesPerPixel-byte pixels.
void MirrorBytes(uint8_t* row, int32_t count, int32_t bytesPerPixel) {
  // The middle pixel of an odd count stays in place, and counts of 0 or 1 do nothing. Whole pixels
  // are swapped, which keeps the channel order inside each one.
  for (int32_t a = 0, b = count - 1; a < b; ++a, --b)
    std::swap_ranges(row + static_cast<size_t>(a) * bytesPerPixel, row + static_cast<size_t>(a + 1) * bytesPerPixel,
                     row + static_cast<size_t>(b) * bytesPerPixel);
}

void MirrorBits(uint8_t* row, int32_t count) {
  // The bits are spread to one byte each because the padding at the end of a row must not move:
  // with 10 pixels in 2 bytes, reversing the bytes and their bits would bring the 6 padding bits
  // to the front.
  std::vector<uint8_t> samples(static_cast<size_t>(count));
  IEUnpackSamples(row, 1, count, samples.data());
  std::reverse(samples.begin(), samples.end());
  IEPackSamples(samples.data(), 1, count, row);
}

// Turns one decoded row of file units into image pixels (and alpha values when alpha is given).
void ConvertRow(const TTgaHeader& h, const uint8_t* units, uint8_t* pixels, uint8_t* alpha) {
  auto* out = reinterpret_cast<TIERGBTriple*>(pixels);
  const bool mapAlpha = alpha != nullptr && h.mapAlpha;
  for (int32_t x = 0; x < h.width; ++x) {
    switch (h.bits) {
      case 4: {
        // The left pixel of a pair is in the high four bits.
        const uint8_t index = (units[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        out[x] = h.palette[index];
        if (mapAlpha) alpha[x] = h.alpha[index];
        break;
      }
      case 8:
        out[x] = h.palette[units[x]];
        if (mapAlpha) alpha[x] = h.alpha[units[x]];
        break;
      case 16:
        if (h.greyAlpha) {
          out[x] = TIERGBTriple{units[2 * x], units[2 * x], units[2 * x]};
          // Grey comes first in the pair and alpha second.
          if (alpha != nullptr) alpha[x] = units[2 * x + 1];
        } else {
          out[x] = From555(IELe16(&units[2 * x]));
        }
        break;
      case 24:
        out[x] = TIERGBTriple{units[3 * x], units[3 * x + 1], units[3 * x + 2]};
        break;
      case 32:
        out[x] = TIERGBTriple{units[4 * x], units[4 * x + 1], units[4 * x + 2]};
        if (alpha != nullptr) alpha[x] = units[4 * x + 3];
        break;
      default:
        break;
    }
  }
}

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  // Low byte first; bits above the lower 16 are dropped, so callers must keep sizes within 65535.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A fraction over kFractionDenominator, held in 16 bits.
uint16_t Fraction(double value) {
  // A gamma of 2.2 becomes 22000, which ReadExtension divides by 10000 again. The 16-bit field
  // caps the value at 6.5535, and negative or non-finite input gives 0, which the reader takes as
  // not set.
  const double scaled = std::nearbyint(value * kFractionDenominator);
  return static_cast<uint16_t>(std::isfinite(scaled) ? std::clamp(scaled, 0.0, 65535.0) : 0);
}

// Extension area and footer; extension is the offset of the area from the start of the TGA.
std::vector<uint8_t> ExtensionAndFooter(const TIOParamsVals& params, uint32_t extension) {
  std::vector<uint8_t> e(kExtensionSize, 0);
  IEPutLe16(&e[0], kExtensionSize);
  const auto putText = [&](size_t at, const std::string& text) {
    // At most 40 bytes are copied into the zero-filled area, so the 41st remains as the
    // terminator.
    const std::string ansi = Utf8ToAnsi(text).substr(0, kTextField - 1);
    std::memcpy(&e[at], ansi.data(), ansi.size());
  };
  putText(kAuthorAt, params.TGA_Author);
  const std::array<uint16_t, 6> date = DecodeDate(params.TGA_Date);
  for (size_t i = 0; i < 6; ++i) IEPutLe16(&e[kDateAt + 2 * i], date[i]);
  putText(kJobAt, params.TGA_ImageName);
  e[kKeyColorAt + 1] = params.TGA_Background.r;
  e[kKeyColorAt + 2] = params.TGA_Background.g;
  e[kKeyColorAt + 3] = params.TGA_Background.b;
  IEPutLe16(&e[kAspectAt], Fraction(params.TGA_AspectRatio));
  IEPutLe16(&e[kAspectAt + 2], kFractionDenominator);
  IEPutLe16(&e[kGammaAt], Fraction(params.TGA_Gamma));
  IEPutLe16(&e[kGammaAt + 2], kFractionDenominator);
  uint8_t footer[kFooterSize] = {};
  // Bytes 4 to 7 and the last byte keep their initial zero; ReadExtension insists on the last one.
  IEPutLe32(footer, extension);
  std::memcpy(footer + 8, kSignature.data(), kSignature.size());
  e.insert(e.end(), footer, footer + kFooterSize);
  return e;
}

}  // namespace

// Failures are reported through the abort flag. With paramsOnly the parameters are filled and
// neither image nor mask is touched. A null mask means that the caller does not want alpha.
void ReadTga(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
             bool paramsOnly, std::unique_ptr<TIEMask>* mask) {
  if (progress.IsAborting()) return;
  const int64_t start = stream.Position();
  const int64_t end = stream.Size();
  if (start < 0 || end < start) {
    progress.SetAborting();
    return;
  }
  ReadExtension(stream, start, end, params);
  // ReadExtension may have left the stream near its end, and ReadHeader reads from the current
  // position.
  stream.Seek(start, soBeginning);
  const TTgaHeader h = ReadHeader(stream, params);
  if (!h.valid) {
    progress.SetAborting();
    return;
  }
  params.Width = params.StoredWidth = h.width;
  params.Height = params.StoredHeight = h.height;
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.SetPageCount(1);
  switch (h.bits) {
    case 1: params.BitsPerSample = 1; params.SamplesPerPixel = 1; break;
    case 4: params.BitsPerSample = 4; params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8; params.SamplesPerPixel = 1; break;
    case 16:
      params.BitsPerSample = h.greyAlpha ? 8 : 5;
      params.SamplesPerPixel = h.greyAlpha ? 2 : 3;
      break;
    case 24: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    default: params.BitsPerSample = 8; params.SamplesPerPixel = 4; break;
  }
  if (paramsOnly) return;
  const bool bilevel = h.bits == 1;
  const bool packed = h.bits < 8;
  const int32_t unitBytes = packed ? 1 : h.bits / 8;
  // For packed depths a unit is a byte, not a pixel: 5 pixels of 4 bits need (20 + 7) / 8 = 3
  // units.
  const int32_t units = packed ? (h.width * h.bits + 7) / 8 : h.width;
  // Rows the data after the header cannot fill are not allocated.
  const int64_t rowBytes = int64_t{units} * unitBytes;
  // This has to run while the stream still stands at the first pixel byte, before TTgaRows starts
  // reading from it.
  if (!IEDataCanFill(end - stream.Position(), h.imageType >= 9 ? kIEExpandTgaRuns : kIEExpandStored, rowBytes * h.height)) {
    progress.SetAborting();
    return;
  }
  if (!IEAllocateReadImage(image, h.width, h.height, bilevel ? ie1g : ie24RGB, progress)) return;
  // An 8-bit image gets a mask only if its colour map has 32-bit entries; 24-bit and 5-5-5 pixels
  // carry no alpha.
  const bool withAlpha = mask != nullptr && (h.bits == 32 || h.greyAlpha || (h.bits == 8 && h.mapAlpha));
  if (withAlpha) {
    *mask = std::make_unique<TIEMask>();
    if (!(*mask)->AllocateBits(h.width, h.height, 8)) {
      mask->reset();
      progress.SetAborting();
      return;
    }
  }
  std::vector<uint8_t> fileRow(static_cast<size_t>(units) * unitBytes);
  std::vector<uint8_t> alphaRow(withAlpha ? static_cast<size_t>(h.width) : 0, 255);
  TTgaRows rows(stream, h.imageType >= 9, unitBytes);
  TIERowProgress rowProgress(progress, h.height, rowBytes);
  const bool mirrored = (h.descriptor & kRightToLeft) != 0;
  for (int32_t r = 0; r < h.height && !progress.IsAborting(); ++r) {
    // The abort ends the loop only at its next test, so the row on which the data ran out is still
    // stored, with its missing units as 0.
    if (!rows.Next(fileRow.data(), units)) progress.SetAborting();
    // Without the top-down bit the file's first row is the bottom one: of 100 rows, r = 0 goes to
    // y = 99.
    const int32_t y = (h.descriptor & kTopDown) != 0 ? r : h.height - 1 - r;
    uint8_t* out = image.GetScanline(y);
    if (bilevel) {
      std::memcpy(out, fileRow.data(), fileRow.size());
      if (mirrored) MirrorBits(out, h.width);
    } else {
      ConvertRow(h, fileRow.data(), out, withAlpha ? alphaRow.data() : nullptr);
      if (mirrored) MirrorBytes(out, h.width, 3);
    }
    if (withAlpha) {
      // Alpha must be mirrored together with the colours, or it would belong to the wrong pixels.
      if (mirrored) MirrorBytes(alphaRow.data(), h.width, 1);
      std::memcpy((*mask)->GetScanline(y), alphaRow.data(), alphaRow.size());
    }
    rowProgress.Advance();
  }
  if (withAlpha) {
    (*mask)->RecalcBoundingBox();
    // A mask that is empty once its bounding box is known is dropped, and the caller receives
    // none.
    if ((*mask)->IsEmpty()) mask->reset();
  }
}

// Appends to out without clearing it. The grey values A A A B C C become 82 A, 00 B, 81 C in
// hexadecimal headers. WriteTga calls it once a row, so its packets do not cross rows, although
// TTgaRows can read ones that do. bytesPerPixel must be positive.
void IEEncodeTgaRow(std::span<const uint8_t> pixels, int32_t bytesPerPixel, std::vector<uint8_t>& out) {
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  const size_t n = pixels.size() / bpp;
  const auto same = [&](size_t a, size_t b) { return std::memcmp(&pixels[a * bpp], &pixels[b * bpp], bpp) == 0; };
  size_t i = 0;
  while (i < n) {
    // Counts pixels equal to the one at i, up to 128. A run of 300 is split into 128, 128 and 44,
    // with headers FF, FF and AB.
    size_t run = 1;
    while (i + run < n && run < kMaxRun && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(kRepeatPacket | (run - 1)));
      out.insert(out.end(), &pixels[i * bpp], &pixels[(i + 1) * bpp]);
      i += run;
      continue;
    }
    // A raw packet gathers pixels that differ from the one after them.
    size_t j = i;
    while (j < n && j - i < static_cast<size_t>(kMaxRawPacket) && !(j + 1 < n && same(j, j + 1))) ++j;
    // Here pixel i is the last one or differs from its successor, so the loop above took at least
    // one pixel. The header therefore cannot fall below 0, and i moves forward on every pass.
    out.push_back(static_cast<uint8_t>(j - i - 1));
    out.insert(out.end(), &pixels[i * bpp], &pixels[j * bpp]);
    i = j;
  }
}

// Also changes params: TGA_Compressed is cleared where run-length coding is not used, and the
// colour map is replaced for 8-bit output. An empty image, or one that is neither ie24RGB nor
// ie1g, writes nothing and leaves the abort flag alone.
void WriteTga(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
              TIEBitmap* alpha) {
  const TIEPixelFormat format = image.GetPixelFormat();
  if ((format != ie24RGB && format != ie1g) || image.IsEmpty()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  if (width > 65535 || height > 65535) {
    // The header holds 16-bit sizes.
    progress.SetAborting();
    return;
  }
  const int64_t start = stream.Position();
  // The sample parameters decide the depth before alpha does: a 1-, 4- or 8-bit request ignores
  // the alpha image, and one whose size differs from the image is ignored too.
  int32_t depth = 24;
  if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1) depth = 1;
  else if (params.SamplesPerPixel == 1 && (params.BitsPerSample == 4 || params.BitsPerSample == 8)) depth = 8;
  else if (alpha != nullptr && alpha->GetWidth() == width && alpha->GetHeight() == height) depth = 32;
  // Four-bit requests get a 16-entry colour map with 8-bit indices, which every reader takes.
  const int32_t mapEntries = depth == 8 ? (params.BitsPerSample == 4 ? 16 : 256) : 0;
  // A 16-entry request stays colour-mapped even when TGA_GrayLevel is set.
  const bool grey = depth == 8 && params.TGA_GrayLevel && mapEntries == 256;
  if (depth == 1 || depth == 32 || mapEntries == 16) params.TGA_Compressed = false;
  const bool runLength = params.TGA_Compressed;

  TIEBilevelImage bilevel;
  std::unique_ptr<TIEPaletteRows> indices;
  if (depth == 1) {
    bilevel = IEMakeBilevel(image);
    if (bilevel.Image == nullptr) {
      progress.SetAborting();
      return;
    }
  } else if (depth == 8) {
    indices = std::make_unique<TIEPaletteRows>(image, mapEntries);
    if (!indices->Valid()) {
      progress.SetAborting();
      return;
    }
    params.ColorMap.assign(indices->Palette().begin(), indices->Palette().end());
    params.ColorMapCount = mapEntries;
  }

  bool error = false;
  std::vector<uint8_t> head;
  const std::string id = Utf8ToAnsi(params.TGA_ImageID).substr(0, 254);
  // The count includes the zero byte written after the text, so 254 characters give 255, the most
  // that one byte can hold.
  head.push_back(static_cast<uint8_t>(id.size() + 1));
  const bool mapped = depth == 8 && !grey;
  head.push_back(mapped ? 1 : 0);
  // 1 is colour-mapped, 2 true colour and 3 grey or bilevel; run-length coding adds 8, so
  // compressed true colour is 10.
  const uint8_t baseType = mapped ? 1 : (depth == 1 || grey) ? 3 : 2;
  head.push_back(static_cast<uint8_t>(baseType + (runLength ? 8 : 0)));
  PutLe16(head, 0);
  PutLe16(head, mapped ? mapEntries : 0);
  head.push_back(mapped ? 24 : 0);
  PutLe16(head, static_cast<uint16_t>(params.TGA_XPos));
  PutLe16(head, static_cast<uint16_t>(params.TGA_YPos));
  PutLe16(head, static_cast<uint32_t>(width));
  PutLe16(head, static_cast<uint32_t>(height));
  head.push_back(static_cast<uint8_t>(depth));
  // Rows are written from y = 0 downwards, hence the top-down bit. The 8 added for 32-bit pixels
  // is the number of alpha bits.
  head.push_back(depth == 32 ? kTopDown | 8 : kTopDown);
  head.insert(head.end(), id.begin(), id.end());
  head.push_back(0);
  if (mapped)
    for (const TIERGBTriple& c : indices->Palette()) head.insert(head.end(), {c.b, c.g, c.r});
  IEStreamWriteChecked(stream, error, head.data(), static_cast<int64_t>(head.size()));

  const int32_t pixelBytes = depth == 1 ? 1 : depth / 8;
  const size_t rowBytes = depth == 1 ? static_cast<size_t>((width + 7) / 8) : static_cast<size_t>(width) * pixelBytes;
  std::vector<uint8_t> row(rowBytes);
  std::vector<uint8_t> coded;
  TIERowProgress rowProgress(progress, height);
  for (int32_t y = 0; y < height && !error && !progress.IsAborting(); ++y) {
    if (depth == 1) {
      std::memcpy(row.data(), bilevel.Image->GetScanline(y), rowBytes);
    } else if (depth == 8) {
      indices->Row(y, row.data());
      // Row delivers palette indices; with no map in the file, each one must be replaced by the
      // grey level of its colour.
      if (grey)
        for (uint8_t& v : row) v = static_cast<uint8_t>(IEGray8(indices->Palette()[v]));
    } else {
      // Image rows hold blue, green, red as the file does; a 1-bit image is expanded.
      const uint8_t* source = format == ie24RGB ? image.GetScanline(y) : nullptr;
      const uint8_t* a = depth == 32 ? alpha->GetScanline(y) : nullptr;
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = &row[static_cast<size_t>(x) * pixelBytes];
        if (source != nullptr) {
          std::memcpy(p, source + 3 * static_cast<size_t>(x), 3);
        } else {
          const TIERGBTriple c = image.GetPixelAsRGB(x, y);
          p[0] = c.b;
          p[1] = c.g;
          p[2] = c.r;
        }
        if (a != nullptr) p[3] = a[x];
      }
    }
    if (runLength) {
      // The buffer is reused between rows, and the encoder appends, so the previous row has to be
      // removed first.
      coded.clear();
      IEEncodeTgaRow(row, pixelBytes, coded);
      IEStreamWriteChecked(stream, error, coded.data(), static_cast<int64_t>(coded.size()));
    } else {
      IEStreamWriteChecked(stream, error, row.data(), static_cast<int64_t>(row.size()));
    }
    rowProgress.Advance();
  }
  // Taken before the tail is written, so it is the area's offset from the start of the TGA, the
  // form in which ReadExtension adds it to start. The footer stores it in 32 bits, so a larger
  // offset counts as an error.
  const int64_t extension = stream.Position() - start;
  if (!error && extension >= 0 && extension <= UINT32_MAX) {
    const std::vector<uint8_t> tail = ExtensionAndFooter(params, static_cast<uint32_t>(extension));
    IEStreamWriteChecked(stream, error, tail.data(), static_cast<int64_t>(tail.size()));
  } else {
    error = true;
  }
  if (error) progress.SetAborting();
}
