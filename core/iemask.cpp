// Storage, single pixels, spans, the bounding box, the full flag, inversion, resizing and
// moves of the selection mask. Every row address goes through GetScanline, which knows the
// bottom-up layout and answers nullptr outside the mask.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/iemask.h"
#include "core/iebits.h"
#include "core/iefilebuffer.h"

namespace {

// Rows of a mask are addressed by 32-bit offsets in the callers that take them.
constexpr int64_t kMaxRowLen = std::numeric_limits<int32_t>::max();

// Sets (value true) or clears bits x1..x2 of a 1-bit row, whole bytes at a time between the
// partial end bytes.
void SetBitRun(uint8_t* row, int32_t x1, int32_t x2, bool value) {
  int32_t x = x1;
  while (x <= x2 && (x & 7) != 0) IESetBit(row, x++, value);
  const int32_t wholeBytes = (x2 - x + 1) / 8;
  if (wholeBytes > 0) {
    std::memset(row + x / 8, value ? 0xFF : 0x00, static_cast<size_t>(wholeBytes));
    x += wholeBytes * 8;
  }
  while (x <= x2) IESetBit(row, x++, value);
}

}  // namespace

void TIEMask::TBitsFree::operator()(uint8_t* bits) const noexcept { std::free(bits); }

int64_t IEMaskRowLen(int64_t width, int32_t bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

TIEMask::TIEMask() = default;

TIEMask::~TIEMask() = default;

// ---------------------------------------------------------------------------------------------
// Storage

bool TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width < 1 || height < 1 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return false;
  const int64_t rowLen = IEMaskRowLen(width, bitsPerPixel);
  if (rowLen > kMaxRowLen) return false;
  const int64_t size = rowLen * height;
  // A mask larger than the machine's memory could never be used; refuse it rather than ask.
  const int64_t physical = IEGetMemoryInfo(false);
  if (physical > 0 && size > physical) return false;
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (block == nullptr) return false;
  FreeBits();
  Bits.reset(block);
  Width = width;
  Height = height;
  BitsPerPixel = bitsPerPixel;
  RowLen = static_cast<int32_t>(rowLen);
  EmptyBox();
  Full = false;
  return true;
}

void TIEMask::FreeBits() {
  ScaledBits.clear();
  ScaledBits.shrink_to_fit();
  ScaledWidth = 0;
  ScaledHeight = 0;
  Bits.reset();
  Width = 0;
  Height = 0;
  BitsPerPixel = 0;
  RowLen = 0;
}

bool TIEMask::Resize(int32_t newWidth, int32_t newHeight) {
  if (!Bits) return false;
  TIEMask next;
  if (!next.AllocateBits(newWidth, newHeight, BitsPerPixel)) return false;
  const int32_t rows = std::min(Height, newHeight);
  const int32_t columns = std::min(Width, newWidth);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* from = GetScanline(y);
    uint8_t* to = next.GetScanline(y);
    // Only the kept columns, so that no cut-off pixel survives in the row's padding.
    if (BitsPerPixel == 1)
      IECopyBits(to, from, 0, RowLen, columns, 0);
    else
      std::memcpy(to, from, static_cast<size_t>(columns));
  }
  // A full mask that grew has unselected new pixels.
  if (newWidth > Width || newHeight > Height) Full = false;
  Bits = std::move(next.Bits);
  Width = newWidth;
  Height = newHeight;
  RowLen = next.RowLen;
  if (!IsEmpty()) LimitBox();
  return true;
}

std::span<const uint8_t> TIEMask::GetBits() const {
  if (!Bits) return {};
  return {Bits.get(), static_cast<size_t>(RowLen) * static_cast<size_t>(Height)};
}

uint8_t* TIEMask::GetScanline(int32_t y) {
  return const_cast<uint8_t*>(static_cast<const TIEMask*>(this)->GetScanline(y));
}

const uint8_t* TIEMask::GetScanline(int32_t y) const {
  if (!Bits || y < 0 || y >= Height) return nullptr;
  return Bits.get() + static_cast<size_t>(RowLen) * static_cast<size_t>(Height - 1 - y);
}

// ---------------------------------------------------------------------------------------------
// Bounding box

void TIEMask::EmptyBox() {
  X1 = IEMaskEmptyBoxLeft;
  Y1 = IEMaskEmptyBoxLeft;
  X2 = 0;
  Y2 = 0;
}

void TIEMask::LimitBox() {
  const auto limit = [](int32_t v, int32_t size) { return std::clamp(v, 0, std::max(size - 1, 0)); };
  X1 = limit(X1, Width);
  X2 = limit(X2, Width);
  Y1 = limit(Y1, Height);
  Y2 = limit(Y2, Height);
}

void TIEMask::GrowBox(int32_t x, int32_t y) {
  if (IsEmpty()) {
    X1 = X2 = x;
    Y1 = Y2 = y;
  } else {
    X1 = std::min(X1, x);
    X2 = std::max(X2, x);
    Y1 = std::min(Y1, y);
    Y2 = std::max(Y2, y);
  }
  LimitBox();
}

namespace {

// First and last column of a row whose selected state equals `selected`; false when none.
bool RowExtent(const uint8_t* row, int32_t width, int32_t bitsPerPixel, bool selected,
               int32_t& first, int32_t& last) {
  const auto matches = [&](int32_t x) {
    return (bitsPerPixel == 1 ? IEGetBit(row, x) : row[x] != 0) == selected;
  };
  first = 0;
  while (first < width && !matches(first)) ++first;
  if (first == width) return false;
  last = width - 1;
  while (!matches(last)) --last;
  return true;
}

}  // namespace

void TIEMask::RecalcBoundingBox() {
  EmptyBox();
  for (int32_t y = 0; y < Height; ++y) {
    int32_t first = 0, last = 0;
    if (!RowExtent(GetScanline(y), Width, BitsPerPixel, true, first, last)) continue;
    GrowBox(first, y);
    GrowBox(last, y);
  }
}

// ---------------------------------------------------------------------------------------------
// Pixels and spans

uint8_t TIEMask::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || x >= Width) return 0;
  const uint8_t* row = GetScanline(y);
  if (row == nullptr) return 0;
  if (BitsPerPixel == 8) return row[x];
  return row[x / 8] & static_cast<uint8_t>(0x80u >> (x % 8));
}

void TIEMask::PutPixel(int32_t x, int32_t y, int32_t value) {
  uint8_t* row = GetScanline(y);
  if (BitsPerPixel == 8)
    row[x] = static_cast<uint8_t>(value);
  else
    IESetBit(row, x, value != 0);
}

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t value) {
  if (!Bits || x < 0 || x >= Width || y < 0 || y >= Height) return;
  if (value != 0) GrowBox(x, y);
  // A 1-bit pixel is full when set; an 8-bit one only at 255.
  if (BitsPerPixel == 8 ? static_cast<uint8_t>(value) != 255 : value == 0) Full = false;
  PutPixel(x, y, value);
}

int32_t TIEMask::FillSpan(int32_t value, int32_t x1, int32_t x2, int32_t y) {
  uint8_t* row = GetScanline(y);
  if (row == nullptr) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, Width - 1);
  if (x2 < x1) return 0;
  if (BitsPerPixel == 8 ? static_cast<uint8_t>(value) != 255 : value == 0) Full = false;
  if (BitsPerPixel == 8)
    std::memset(row + x1, static_cast<uint8_t>(value), static_cast<size_t>(x2 - x1 + 1));
  else
    SetBitRun(row, x1, x2, value != 0);
  return x2 - x1 + 1;
}

bool TIEMask::Fill(int32_t value) {
  if (!Bits) return Full;
  const auto byte = static_cast<uint8_t>(value);
  std::memset(Bits.get(), byte, static_cast<size_t>(RowLen) * static_cast<size_t>(Height));
  if (byte != 0) {
    X1 = 0;
    Y1 = 0;
    X2 = Width - 1;
    Y2 = Height - 1;
  } else {
    EmptyBox();
  }
  Full = byte == 0xFF;
  return Full;
}

void TIEMask::Clear() {
  Fill(0);
  EmptyBox();
}

void TIEMask::RecheckFull() {
  Full = false;
  if (!Bits) return;
  const int32_t wholeBytes = BitsPerPixel == 8 ? Width : Width / 8;
  const int32_t restBits = BitsPerPixel == 8 ? 0 : Width % 8;
  const auto restMask = static_cast<uint8_t>(0xFF00u >> restBits);
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* row = GetScanline(y);
    if (std::any_of(row, row + wholeBytes, [](uint8_t b) { return b != 0xFF; })) return;
    if (restBits != 0 && (row[wholeBytes] & restMask) != restMask) return;
  }
  Full = true;
}

// ---------------------------------------------------------------------------------------------
// Inversion

void TIEMask::Invert(int32_t value) {
  if (IsEmpty() || !Bits) return;
  Full = false;
  EmptyBox();
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = GetScanline(y);
    int32_t first = 0, last = 0;
    // The unselected pixels take the value, so they are what the box grows over.
    if (value != 0 && RowExtent(row, Width, BitsPerPixel, false, first, last)) {
      GrowBox(first, y);
      GrowBox(last, y);
    }
    if (BitsPerPixel == 8) {
      for (int32_t x = 0; x < Width; ++x) row[x] = row[x] != 0 ? 0 : static_cast<uint8_t>(value);
    } else if (value == 0) {
      std::memset(row, 0, static_cast<size_t>(RowLen));
    } else {
      for (int32_t i = 0; i < RowLen; ++i) row[i] = static_cast<uint8_t>(~row[i]);
      // Bits past the width stay clear.
      if (Width % 8 != 0) row[Width / 8] &= static_cast<uint8_t>(0xFF00u >> (Width % 8));
      std::memset(row + (Width + 7) / 8, 0, static_cast<size_t>(RowLen - (Width + 7) / 8));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Moves

void TIEMask::Translate(int32_t& dx, int32_t& dy, bool clipBox) {
  if (!Bits) return;
  if (IsEmpty()) {
    RecalcBoundingBox();
    if (IsEmpty()) return;
  }
  LimitBox();
  int64_t left = X1, top = Y1, right = X2, bottom = Y2;
  int64_t ox = dx, oy = dy;
  if (clipBox) {
    if (left + ox < 0) left = -ox;
    if (right + ox >= Width) right = Width - ox - 1;
    if (top + oy < 0) top = -oy;
    if (bottom + oy >= Height) bottom = Height - oy - 1;
  } else {
    if (left + ox < 0) ox = -left;
    if (right + ox >= Width) ox = Width - right - 1;
    if (top + oy < 0) oy = -top;
    if (bottom + oy >= Height) oy = Height - bottom - 1;
    dx = static_cast<int32_t>(ox);
    dy = static_cast<int32_t>(oy);
  }
  if (ox == 0 && oy == 0) return;
  if (right < left || bottom < top) {
    Clear();
    return;
  }
  // Rows are rebuilt in place, in the order that reads every source row before it is
  // overwritten; each destination row is assembled in a scratch row first.
  const auto w = static_cast<int32_t>(right - left + 1);
  const auto destLeft = static_cast<int32_t>(left + ox);
  std::vector<uint8_t> scratch(static_cast<size_t>(RowLen));
  const auto rebuildRow = [&](int32_t y) {
    uint8_t* row = GetScanline(y);
    const int64_t sourceY = y - oy;
    if (sourceY < top || sourceY > bottom) {
      std::memset(row, 0, static_cast<size_t>(RowLen));
      return;
    }
    std::fill(scratch.begin(), scratch.end(), uint8_t{0});
    const uint8_t* source = GetScanline(static_cast<int32_t>(sourceY));
    if (BitsPerPixel == 1)
      IECopyBits(scratch.data(), source, destLeft, RowLen, w, static_cast<int32_t>(left));
    else
      std::memcpy(scratch.data() + destLeft, source + left, static_cast<size_t>(w));
    std::memcpy(row, scratch.data(), scratch.size());
  };
  if (oy > 0) {
    for (int32_t y = Height - 1; y >= 0; --y) rebuildRow(y);
  } else {
    for (int32_t y = 0; y < Height; ++y) rebuildRow(y);
  }
  X1 = static_cast<int32_t>(left + ox);
  X2 = static_cast<int32_t>(right + ox);
  Y1 = static_cast<int32_t>(top + oy);
  Y2 = static_cast<int32_t>(bottom + oy);
  LimitBox();
  // The vacated area is unselected now.
  Full = false;
}
