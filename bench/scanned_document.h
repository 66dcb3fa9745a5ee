// The scanned document of the benchmarks that load, save and convert documents: A4 pages at
// 300 dpi of typed text (lines of words of varying length within margins, different on every
// page), stored as a Group 4 TIFF, as a document scanner produces them.
#pragma once

#include <cstdint>
#include <string>

#include "bench/strip_pages.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

inline constexpr int32_t kScanWidth = 2480;   // A4 at 300 dpi
inline constexpr int32_t kScanHeight = 3508;

// A page of text: lines of words of varying length with margins, different on every page.
inline void DrawTextPage(TIEBitmap& page, int32_t seed) {
  page.Fill(1);
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int32_t top = 300; top + 30 < kScanHeight - 300; top += 50) {
    int32_t x = 250;
    while (true) {
      const auto word = static_cast<int32_t>(40 + next() % 160);
      if (x + word > kScanWidth - 250) break;
      for (int32_t letter = x; letter < x + word; letter += 18) {
        const auto tall = static_cast<int32_t>(next() % 3 == 0 ? 34 : 24);
        page.FillRect(letter, top + 34 - tall, letter + 11, top + 34, 0);
      }
      x += word + 20;
    }
  }
}

// Writes a document of `pages` such pages to file.
inline void WriteScannedDocument(const std::string& file, int32_t pages) {
  TIEMViewStore strip(true);
  TIEBitmap page(kScanWidth, kScanHeight, ie1g);
  for (int32_t i = 0; i < pages; ++i) {
    DrawTextPage(page, i);
    TIOParamsVals& p = AppendGroup4Page(strip, page);
    p.SetDpiX(300);
    p.SetDpiY(300);
  }
  strip.GetMIO().SaveToFileTIFF(file);
}
