// The addresses of every row of an image, fetched once and kept valid for the table's lifetime
// (rows of the file location stay mapped), for kernels that read or write rows in any order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"

class TIERowTable {
 public:
  TIERowTable(TIEBitmap& image, uint8_t access) : image_(image), scope_(image, access) {
    rows_.resize(static_cast<size_t>(image.GetHeight()));
    for (int32_t y = 0; y < image.GetHeight(); ++y) rows_[static_cast<size_t>(y)] = image.GetPinnedScanline(y);
  }
  ~TIERowTable() { image_.ReleaseFileRegions(); }
  TIERowTable(const TIERowTable&) = delete;
  TIERowTable& operator=(const TIERowTable&) = delete;

  uint8_t* operator[](int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  // False when a row could not be had.
  bool Complete() const {
    for (const uint8_t* row : rows_)
      if (row == nullptr) return false;
    return true;
  }

 private:
  TIEBitmap& image_;
  TIEAccessScope scope_;
  std::vector<uint8_t*> rows_;
};
