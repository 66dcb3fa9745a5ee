// 3 x 3 convolution: three source rows are kept as padded copies (the image edge repeats its
// own pixels), so rows in a file or a platform bitmap are read one at a time and each result
// row can go back into the image as soon as it is made.
#include "processing/iefilter3x3.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/iebitmap.h"
#include "platform/tstream.h"

namespace {

// The filter file: three header bytes, then ten little-endian 32-bit integers.
constexpr uint8_t kFileHeader[3] = {1, 3, 3};
constexpr size_t kFileSize = sizeof kFileHeader + 10 * 4;

struct NamedFilter {
  const char* name;
  TIEFilter3x3 filter;
};
constexpr NamedFilter kPredefined[IEPredefinedFilterCount] = {
    {"None", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
    {"Blur", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
    {"Edges", {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
    {"Emboss", {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
    {"High Pass 1", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
    {"High Pass 2", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
    {"High Pass 3", {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
    {"Low Pass 1", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
    {"Low Pass 2", {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
};

// One source row with one pixel of its edge repeated at each end.
void LoadPaddedRow(TIEBitmap& bitmap, int32_t y, int32_t bpp, std::vector<uint8_t>& padded) {
  const size_t rowBytes = static_cast<size_t>(bitmap.GetWidth()) * static_cast<size_t>(bpp);
  const uint8_t* row = bitmap.GetScanline(y);
  std::memcpy(padded.data() + bpp, row, rowBytes);
  std::memcpy(padded.data(), row, static_cast<size_t>(bpp));
  std::memcpy(padded.data() + bpp + rowBytes, row + rowBytes - bpp, static_cast<size_t>(bpp));
}

// The result of each magnitude |sum| up to the largest the filter can make (at most
// kMaxQuotientTable entries): a look-up in place of a division per sample.
constexpr int64_t kMaxQuotientTable = int64_t{1} << 20;

// Sums of coefficients times samples: 32 bits when the filter's coefficients are small enough
// for nine products of 255 (every practical filter), 64 bits for the rest.
template <typename Sum>
void ConvolveRow(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int32_t bpp, size_t count,
                 const TIEFilter3x3& filter, int32_t divisor, const std::vector<uint8_t>& quotients,
                 std::vector<Sum>& sums, uint8_t* out) {
  Sum c[9];
  for (int i = 0; i < 9; ++i) c[i] = filter.Values[static_cast<size_t>(i)];
  const uint8_t* rows[3] = {above, centre, below};
  sums.assign(count, 0);
  Sum* sum = sums.data();
  for (int r = 0; r < 3; ++r) {
    const uint8_t* row = rows[r];
    const uint8_t* mid = row + bpp;
    const uint8_t* right = row + 2 * bpp;
    const Sum cl = c[3 * r], cm = c[3 * r + 1], cr = c[3 * r + 2];
    for (size_t i = 0; i < count; ++i) sum[i] += cl * row[i] + cm * mid[i] + cr * right[i];
  }
  if (!quotients.empty()) {
    const auto last = static_cast<Sum>(quotients.size() - 1);
    for (size_t i = 0; i < count; ++i) {
      const Sum magnitude = sum[i] < 0 ? -sum[i] : sum[i];
      out[i] = quotients[static_cast<size_t>(magnitude < last ? magnitude : last)];
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const Sum v = (sum[i] < 0 ? -sum[i] : sum[i]) / divisor;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void ApplyFilter(TIEBitmap& bitmap, TIEPixelFormat format, const TIEFilter3x3& filter, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2, const TIEProcProgress* progress) {
  if (bitmap.GetPixelFormat() != format || bitmap.IsEmpty()) return;
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  x1 = std::clamp(x1, 0, w);
  x2 = std::clamp(x2, 0, w);
  y1 = std::clamp(y1, 0, h);
  y2 = std::clamp(y2, 0, h);
  if (x2 <= x1 || y2 <= y1) return;
  const int32_t bpp = format == ie24RGB ? 3 : 1;
  const size_t paddedBytes = static_cast<size_t>(w + 2) * static_cast<size_t>(bpp);
  // Rows y - 1, y and y + 1 (clamped) of the source, rotated as y advances.
  std::vector<uint8_t> rows[3] = {std::vector<uint8_t>(paddedBytes), std::vector<uint8_t>(paddedBytes),
                                  std::vector<uint8_t>(paddedBytes)};
  LoadPaddedRow(bitmap, std::max(y1 - 1, 0), bpp, rows[0]);
  LoadPaddedRow(bitmap, y1, bpp, rows[1]);
  const size_t count = static_cast<size_t>(x2 - x1) * static_cast<size_t>(bpp);
  const size_t offset = static_cast<size_t>(x1) * static_cast<size_t>(bpp);
  std::vector<uint8_t> out(count);
  int64_t largest = 0;
  for (int32_t v : filter.Values) largest += std::abs(int64_t{v}) * 255;
  const bool narrow = largest < std::numeric_limits<int32_t>::max() && filter.Divisor != std::numeric_limits<int32_t>::min();
  const int32_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  // Magnitudes from 256 x divisor on all give 255 (a negative divisor gives 0 throughout).
  std::vector<uint8_t> quotients;
  const int64_t tableSize = std::min(largest, divisor > 0 ? int64_t{256} * divisor : 0) + 1;
  if (narrow && tableSize <= kMaxQuotientTable) {
    quotients.resize(static_cast<size_t>(tableSize));
    for (int64_t m = 0; m < tableSize; ++m) quotients[static_cast<size_t>(m)] = static_cast<uint8_t>(std::clamp<int64_t>(m / divisor, 0, 255));
  }
  std::vector<int32_t> sums32;
  std::vector<int64_t> sums64;
  for (int32_t y = y1; y < y2; ++y) {
    LoadPaddedRow(bitmap, std::min(y + 1, h - 1), bpp, rows[2]);
    if (narrow) {
      ConvolveRow<int32_t>(rows[0].data() + offset, rows[1].data() + offset, rows[2].data() + offset, bpp, count,
                           filter, divisor, quotients, sums32, out.data());
    } else {
      ConvolveRow<int64_t>(rows[0].data() + offset, rows[1].data() + offset, rows[2].data() + offset, bpp, count,
                           filter, divisor, quotients, sums64, out.data());
    }
    std::memcpy(bitmap.GetScanline(y) + offset, out.data(), count);
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
    if (progress != nullptr) progress->Row(y, y1, y2 - y1);
  }
}

}  // namespace

void IEApplyFilter3x3(TIEBitmap& bitmap, const TIEFilter3x3& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TIEProcProgress& progress) {
  ApplyFilter(bitmap, ie24RGB, filter, x1, y1, x2, y2, &progress);
}

void IEApplyFilter3x3Gray8(TIEBitmap& bitmap, const TIEFilter3x3& filter, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2) {
  ApplyFilter(bitmap, ie8g, filter, x1, y1, x2, y2, nullptr);
}

bool IELoadFilter3x3(const std::string& fileName, TIEFilter3x3& filter) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  THandleStream stream(fd, true);
  // One byte more than a filter file holds tells a longer file apart.
  uint8_t bytes[kFileSize + 1];
  int64_t got = 0;
  while (got < static_cast<int64_t>(sizeof bytes)) {
    const int64_t n = stream.Read(bytes + got, static_cast<int64_t>(sizeof bytes) - got);
    if (n <= 0) break;
    got += n;
  }
  if (got != static_cast<int64_t>(kFileSize) || std::memcmp(bytes, kFileHeader, sizeof kFileHeader) != 0) return false;
  const auto word = [&](size_t i) {
    const uint8_t* p = bytes + sizeof kFileHeader + 4 * i;
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
  };
  for (size_t i = 0; i < 9; ++i) filter.Values[i] = word(i);
  filter.Divisor = word(9);
  return true;
}

void IESaveFilter3x3(const std::string& fileName, const TIEFilter3x3& filter) {
  uint8_t bytes[kFileSize];
  std::memcpy(bytes, kFileHeader, sizeof kFileHeader);
  for (size_t i = 0; i < 10; ++i) {
    const auto v = static_cast<uint32_t>(i < 9 ? filter.Values[i] : filter.Divisor);
    for (size_t b = 0; b < 4; ++b) bytes[sizeof kFileHeader + 4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  std::string temp = fileName + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  bool written = ::fchmod(fd, 0644) == 0;
  {
    THandleStream stream(fd, true);
    written = written && stream.Write(bytes, sizeof bytes) == static_cast<int64_t>(sizeof bytes) && ::fsync(fd) == 0;
  }
  if (!written || ::rename(temp.c_str(), fileName.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(error));
  }
}

TIEFilter3x3 IEGetPredefinedFilter(int32_t index) {
  if (index < 0 || index >= IEPredefinedFilterCount) return kPredefined[0].filter;
  return kPredefined[index].filter;
}

std::string IEGetPredefinedFilterName(int32_t index) {
  if (index < 0 || index >= IEPredefinedFilterCount) return {};
  return kPredefined[index].name;
}
