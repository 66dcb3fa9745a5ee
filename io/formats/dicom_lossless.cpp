// The JPEG lossless decoder of the DICOM reader (ITU-T T.81, process 14: Huffman-coded
// differences against one of seven predictors). See dicom.h.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/formats/dicom.h"

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDHT = 0xC4, kDRI = 0xDD, kSOF3 = 0xC3;
constexpr uint8_t kRST0 = 0xD0, kRST7 = 0xD7;
// Huffman codes of a difference category are at most 16 bits long; the fast table looks at 9.
constexpr int32_t kFastBits = 9;
constexpr int32_t kMaxComponents = 3;

struct THuffmanTable {
  bool defined = false;
  // Fast path: (length << 8 | symbol) for codes of kFastBits bits or fewer; 0 = slow path.
  std::array<uint16_t, 1 << kFastBits> fast{};
  // Canonical decoding: for each length, the largest code (-1 when none) and where its
  // symbols start.
  std::array<int32_t, 18> maxCode{};
  std::array<int32_t, 17> valPtr{};
  std::array<int32_t, 17> minCode{};
  std::vector<uint8_t> values;
};

// Builds the decoding tables from the 16 code counts and the symbols; false for a table
// that is not a prefix code or holds a category above 16.
bool BuildTable(const uint8_t* counts, const uint8_t* symbols, size_t symbolCount, THuffmanTable& t) {
  t = THuffmanTable{};
  t.values.assign(symbols, symbols + symbolCount);
  for (uint8_t s : t.values)
    if (s > 16) return false;
  int32_t code = 0;
  size_t k = 0;
  for (int32_t length = 1; length <= 16; ++length) {
    t.valPtr[length] = static_cast<int32_t>(k);
    t.minCode[length] = code;
    for (int32_t i = 0; i < counts[length - 1]; ++i, ++k, ++code) {
      if (code >= (1 << length)) return false;  // more codes than this length has
      if (length <= kFastBits) {
        const int32_t shift = kFastBits - length;
        for (int32_t fill = 0; fill < (1 << shift); ++fill)
          t.fast[static_cast<size_t>((code << shift) | fill)] = static_cast<uint16_t>(length << 8 | t.values[k]);
      }
    }
    t.maxCode[length] = counts[length - 1] > 0 ? code - 1 : -1;
    code <<= 1;
  }
  t.maxCode[17] = INT32_MAX;
  t.defined = true;
  return true;
}

// Reads bits from entropy-coded data, taking the stuffed FF 00 as FF and stopping at a marker
// (which then delivers zero bits until the reader is reset past a restart marker).
class TBitReader {
 public:
  explicit TBitReader(std::span<const uint8_t> data, size_t at) : data_(data), at_(at) {}

  uint32_t Peek(int32_t count) {
    Fill(count);
    return static_cast<uint32_t>(bits_ >> (available_ - count)) & ((1u << count) - 1);
  }
  void Skip(int32_t count) { available_ -= count; }
  uint32_t Take(int32_t count) {
    if (count == 0) return 0;
    const uint32_t v = Peek(count);
    Skip(count);
    return v;
  }
  // Drops the buffered bits and moves past the next restart marker; false when none follows.
  bool Restart() {
    bits_ = 0;
    available_ = 0;
    atMarker_ = false;
    while (at_ + 1 < data_.size() && !(data_[at_] == kMarker && data_[at_ + 1] >= kRST0 && data_[at_ + 1] <= kRST7)) ++at_;
    if (at_ + 1 >= data_.size()) return false;
    at_ += 2;
    return true;
  }
  size_t Position() const { return at_; }
  // Bits were asked for beyond the data or a marker.
  bool Overrun() const { return overrun_; }

 private:
  void Fill(int32_t count) {
    while (available_ < count) {
      uint8_t byte = 0;
      if (!atMarker_ && at_ < data_.size()) {
        byte = data_[at_];
        if (byte == kMarker) {
          if (at_ + 1 < data_.size() && data_[at_ + 1] == 0) {
            at_ += 2;
          } else {
            atMarker_ = true;
            byte = 0;
            overrun_ = true;
          }
        } else {
          ++at_;
        }
      } else {
        overrun_ = true;
      }
      bits_ = bits_ << 8 | byte;
      available_ += 8;
    }
  }

  std::span<const uint8_t> data_;
  size_t at_;
  uint64_t bits_ = 0;
  int32_t available_ = 0;
  bool atMarker_ = false;
  bool overrun_ = false;
};

int32_t DecodeSymbol(TBitReader& in, const THuffmanTable& t) {
  const uint16_t fast = t.fast[in.Peek(kFastBits)];
  if (fast != 0) {
    in.Skip(fast >> 8);
    return fast & 0xFF;
  }
  int32_t code = 0;
  for (int32_t length = 1; length <= 16; ++length) {
    code = code << 1 | static_cast<int32_t>(in.Take(1));
    if (t.maxCode[length] >= 0 && code <= t.maxCode[length] && code >= t.minCode[length])
      return t.values[static_cast<size_t>(t.valPtr[length] + code - t.minCode[length])];
  }
  return -1;
}

// The difference of a category: 0 none, 16 is 32768, else that many bits, sign-extended.
int32_t DecodeDifference(TBitReader& in, int32_t category) {
  if (category == 0) return 0;
  if (category == 16) return 32768;
  const int32_t bits = static_cast<int32_t>(in.Take(category));
  return bits < (1 << (category - 1)) ? bits - (1 << category) + 1 : bits;
}

struct TFrame {
  TIEJpegLosslessInfo info;
  int32_t ids[kMaxComponents] = {};
  bool lossless = false;
};

struct TScan {
  int32_t tables[kMaxComponents] = {};  // DC table of each frame component, in frame order
  int32_t predictor = 1;
  int32_t pointTransform = 0;
  size_t dataAt = 0;
  bool found = false;
};

// Walks the marker segments up to the first scan.
bool ParseHeaders(std::span<const uint8_t> d, TFrame& frame, TScan& scan, std::array<THuffmanTable, 4>* tables,
                  int32_t* restart) {
  if (d.size() < 4 || d[0] != kMarker || d[1] != kSOI) return false;
  size_t at = 2;
  while (at + 4 <= d.size()) {
    if (d[at] != kMarker) return false;
    const uint8_t code = d[at + 1];
    if (code == kMarker) {
      ++at;
      continue;
    }
    if (code == kEOI) return false;
    const size_t length = static_cast<size_t>(d[at + 2] << 8 | d[at + 3]);
    if (length < 2 || at + 2 + length > d.size()) return false;
    const uint8_t* s = &d[at + 4];
    const size_t n = length - 2;
    if (code >= 0xC0 && code <= 0xCF && code != kDHT && code != 0xC8 && code != 0xCC) {
      if (n < 6) return false;
      frame.lossless = code == kSOF3;
      frame.info.Precision = s[0];
      frame.info.Height = s[1] << 8 | s[2];
      frame.info.Width = s[3] << 8 | s[4];
      frame.info.Components = s[5];
      if (frame.info.Components < 1 || frame.info.Components > kMaxComponents || n < 6 + 3 * static_cast<size_t>(frame.info.Components))
        return false;
      for (int32_t c = 0; c < frame.info.Components; ++c) frame.ids[c] = s[6 + 3 * c];
      if (tables == nullptr) return frame.lossless;
    } else if (code == kDHT && tables != nullptr) {
      size_t k = 0;
      while (k + 17 <= n) {
        const uint8_t cls = s[k] >> 4, id = s[k] & 0x0F;
        size_t count = 0;
        for (int32_t i = 0; i < 16; ++i) count += s[k + 1 + i];
        if (k + 17 + count > n || id > 3) return false;
        // Lossless scans use only the first class of tables.
        if (cls == 0 && !BuildTable(&s[k + 1], &s[k + 17], count, (*tables)[id])) return false;
        k += 17 + count;
      }
    } else if (code == kDRI && n >= 2) {
      *restart = s[0] << 8 | s[1];
    } else if (code == kSOS && tables != nullptr) {
      if (n < 1 || n < 1 + 2 * static_cast<size_t>(s[0]) + 3) return false;
      const int32_t count = s[0];
      if (count != frame.info.Components) return false;
      for (int32_t i = 0; i < count; ++i) {
        const int32_t id = s[1 + 2 * i];
        const int32_t* where = std::find(frame.ids, frame.ids + frame.info.Components, id);
        if (where == frame.ids + frame.info.Components) return false;
        scan.tables[where - frame.ids] = s[2 + 2 * i] >> 4;
      }
      scan.predictor = s[1 + 2 * count];
      scan.pointTransform = s[3 + 2 * count] & 0x0F;
      scan.dataAt = at + 2 + length;
      scan.found = true;
      return true;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

bool IEJpegLosslessInfo(std::span<const uint8_t> data, TIEJpegLosslessInfo& info) {
  TFrame frame;
  TScan scan;
  int32_t restart = 0;
  if (!ParseHeaders(data, frame, scan, nullptr, &restart) || !frame.lossless) return false;
  info = frame.info;
  return true;
}

bool IEJpegLosslessDecode(std::span<const uint8_t> data, TIEBitmap& image, TIEProgressInfo& progress) {
  TFrame frame;
  TScan scan;
  std::array<THuffmanTable, 4> tables;
  int32_t restartInterval = 0;
  if (!ParseHeaders(data, frame, scan, &tables, &restartInterval) || !frame.lossless || !scan.found) return false;
  const TIEJpegLosslessInfo& info = frame.info;
  const int32_t nc = info.Components;
  const bool wide = info.Precision > 8;
  const TIEPixelFormat expected = nc == 3 ? ie24RGB : wide ? ie16g : ie8g;
  if (info.Precision < 2 || info.Precision > 16 || (nc == 3 && info.Precision != 8) || nc == 2 ||
      scan.predictor < 1 || scan.predictor > 7 || scan.pointTransform >= info.Precision ||
      image.GetPixelFormat() != expected || image.GetWidth() != info.Width || image.GetHeight() != info.Height)
    return false;
  // A scan names its tables by a 4-bit field: only the four a stream can define are taken.
  for (int32_t c = 0; c < nc; ++c)
    if (static_cast<size_t>(scan.tables[c]) >= tables.size() || !tables[static_cast<size_t>(scan.tables[c])].defined)
      return false;

  const int32_t width = info.Width;
  const int32_t pt = scan.pointTransform;
  const int32_t mask = (1 << (info.Precision - pt)) - 1;
  const int32_t initial = 1 << (info.Precision - pt - 1);
  // The previous and the current row of predictor-domain samples, components interleaved.
  std::vector<int32_t> previous(static_cast<size_t>(width) * nc), current(previous.size());
  TBitReader in(data, scan.dataAt);
  int64_t untilRestart = restartInterval;
  bool firstLineOfInterval = true;
  int32_t lastPercent = -1;
  bool ok = true;
  for (int32_t y = 0; y < info.Height && ok && !progress.IsAborting(); ++y) {
    for (int32_t x = 0; x < width && ok; ++x) {
      bool restartHere = false;
      if (restartInterval > 0 && untilRestart == 0) {
        if (!in.Restart()) {
          ok = false;
          break;
        }
        untilRestart = restartInterval;
        restartHere = true;
        firstLineOfInterval = true;
      }
      for (int32_t c = 0; c < nc; ++c) {
        const size_t i = static_cast<size_t>(x) * nc + c;
        int32_t prediction;
        if ((y == 0 && x == 0) || restartHere) {
          prediction = initial;
        } else if (y == 0 || (firstLineOfInterval && x > 0)) {
          prediction = current[i - nc];
        } else if (x == 0) {
          prediction = previous[i];
        } else {
          const int32_t ra = current[i - nc], rb = previous[i], rc = previous[i - nc];
          switch (scan.predictor) {
            case 1: prediction = ra; break;
            case 2: prediction = rb; break;
            case 3: prediction = rc; break;
            case 4: prediction = ra + rb - rc; break;
            case 5: prediction = ra + ((rb - rc) >> 1); break;
            case 6: prediction = rb + ((ra - rc) >> 1); break;
            default: prediction = (ra + rb) >> 1; break;
          }
        }
        const int32_t category = DecodeSymbol(in, tables[static_cast<size_t>(scan.tables[c])]);
        if (category < 0) {
          ok = false;
          break;
        }
        current[i] = (prediction + DecodeDifference(in, category)) & mask;
      }
      --untilRestart;
    }
    if (in.Overrun()) ok = false;
    // The first line of a restart interval ends with its row; the next rows predict as usual.
    firstLineOfInterval = false;
    uint8_t* row = image.GetScanline(y);
    if (wide) {
      auto* out = reinterpret_cast<uint16_t*>(row);
      for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(current[static_cast<size_t>(x)] << pt);
    } else if (nc == 1) {
      for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(current[static_cast<size_t>(x)] << pt);
    } else {
      for (int32_t x = 0; x < width; ++x) {
        row[3 * x] = static_cast<uint8_t>(current[3 * static_cast<size_t>(x) + 2] << pt);
        row[3 * x + 1] = static_cast<uint8_t>(current[3 * static_cast<size_t>(x) + 1] << pt);
        row[3 * x + 2] = static_cast<uint8_t>(current[3 * static_cast<size_t>(x)] << pt);
      }
    }
    std::swap(previous, current);
    if (progress.OnProgress) {
      const auto percent = static_cast<int32_t>(std::trunc(static_cast<double>(in.Position()) / data.size() * 100));
      if (percent != lastPercent) progress.OnProgress(progress.Sender, lastPercent = percent);
    }
  }
  return ok;
}
