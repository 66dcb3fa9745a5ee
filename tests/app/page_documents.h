// Documents for the page-command tests, written by the program's own writer: a page of each
// kind the commands meet (Group 4 black and white, LZW grey, JPEG colour, LZW palette), some
// with annotation objects, and text pages turned by a known angle for deskew.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "processing/vavodivproc.h"

namespace kestrava::test {

// Lines of black words of thin strokes on white, different for every seed: what a scanned
// letter looks like to the skew detection.
inline void DrawWords(TIEBitmap& page, int32_t seed) {
  page.Fill(page.GetPixelFormat() == ie1g ? 1 : 255);
  const double black = 0;
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const int32_t w = page.GetWidth(), h = page.GetHeight();
  const int32_t margin = w / 10;
  for (int32_t top = margin; top + 12 < h - margin; top += 24) {
    int32_t x = margin;
    while (true) {
      const auto word = static_cast<int32_t>(15 + next() % 50);
      if (x + word > w - margin) break;
      for (int32_t letter = x; letter < x + word;) {
        const auto tall = static_cast<int32_t>(next() % 3 == 0 ? 12 : 8);
        const auto wide = static_cast<int32_t>(2 + next() % 5);
        // Thin strokes, as printed letters have: a stem and a foot on the common baseline.
        page.FillRect(letter, top + 12 - tall, letter, top + 12, black);
        page.FillRect(letter, top + 12, letter + wide, top + 12, black);
        letter += wide + 2 + static_cast<int32_t>(next() % 3);
      }
      x += word + 8;
    }
  }
}

// Framed: a colour scan of a white sheet of words turned by Skew, lying on the scanner's black
// lid with a margin of a tenth of the page all round (LZW).
enum class TPageKind { G4, Grey, Jpeg, Palette, Framed };

struct TTestPage {
  TPageKind Kind = TPageKind::G4;
  int32_t Width = 120, Height = 90;
  bool Annotated = false;       // a box and a line
  double Skew = 0;              // a G4 text page turned by this angle (counter-clockwise)
  int32_t Orientation = 0;      // with EXIF data, how a viewer is to turn the page (0: no EXIF)
};

// The page's image.
inline void MakePageImage(const TTestPage& layout, int32_t seed, TIEBitmap& page) {
  switch (layout.Kind) {
    case TPageKind::G4:
      page.Allocate(layout.Width, layout.Height, ie1g);
      DrawWords(page, seed);
      if (layout.Skew != 0) TVavodIvProc::CreateFromBitmap(&page)->Rotate(layout.Skew, false, 0, clWhite);
      break;
    case TPageKind::Grey:
      page.Allocate(layout.Width, layout.Height, ie8g);
      for (int32_t y = 0; y < layout.Height; ++y)
        for (int32_t x = 0; x < layout.Width; ++x) page.GetScanline(y)[x] = static_cast<uint8_t>((x * 7 + y * 3 + seed) & 0xFF);
      break;
    case TPageKind::Jpeg:
      page.Allocate(layout.Width, layout.Height, ie24RGB);
      for (int32_t y = 0; y < layout.Height; ++y)
        for (int32_t x = 0; x < layout.Width; ++x)
          page.SetPixelRGB(x, y, static_cast<uint32_t>((x * 2) | ((y * 3) << 8) | (((x + y) & 0xFF) << 16)));
      break;
    case TPageKind::Framed: {
      const int32_t margin = layout.Width / 10;
      TIEBitmap words(layout.Width - 2 * margin, layout.Height - 2 * margin, ie1g);
      DrawWords(words, seed);
      TIEBitmap sheet(words.GetWidth(), words.GetHeight(), ie24RGB);
      words.CopyRectTo(sheet, 0, 0, 0, 0, words.GetWidth(), words.GetHeight());
      TVavodIvProc::CreateFromBitmap(&sheet)->Rotate(layout.Skew, false, 0, clBlack);
      page.Allocate(layout.Width, layout.Height, ie24RGB);
      page.Fill(0);
      const int32_t x = std::max((layout.Width - sheet.GetWidth()) / 2, 0);
      const int32_t y = std::max((layout.Height - sheet.GetHeight()) / 2, 0);
      sheet.CopyRectTo(page, 0, 0, x, y, sheet.GetWidth(), sheet.GetHeight());
      break;
    }
    case TPageKind::Palette:
      page.Allocate(layout.Width, layout.Height, ie8p);
      for (int32_t i = 0; i < 256; ++i)
        page.SetPaletteColor(i, TIERGBTriple{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
      for (int32_t y = 0; y < layout.Height; ++y)
        for (int32_t x = 0; x < layout.Width; ++x) page.GetScanline(y)[x] = static_cast<uint8_t>((x + 2 * y) % 17);
      break;
  }
}

// How each kind of page is stored, in the order of TPageKind.
struct TPageEncoding {
  int32_t Bits, Samples;
  TIOTIFFPhotometInterpret Photometric;
  TIOTIFFCompression Compression;
};
inline constexpr TPageEncoding kPageEncodings[] = {
    {1, 1, ioTIFF_WHITEISZERO, ioTIFF_G4FAX}, {8, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW},
    {8, 3, ioTIFF_RGB, ioTIFF_JPEG},          {8, 1, ioTIFF_RGBPALETTE, ioTIFF_LZW},
    {8, 3, ioTIFF_RGB, ioTIFF_LZW},
};

// Writes the pages to file as one document at 150 dpi, of the kind its name says (a TIFF with
// each kind of page stored as kPageEncodings says); false when it could not be written.
inline bool WriteTestDocument(const std::string& file, const std::vector<TTestPage>& pages) {
  TIEMViewStore strip;
  for (int32_t i = 0; i < static_cast<int32_t>(pages.size()); ++i) {
    const TTestPage& layout = pages[static_cast<size_t>(i)];
    TIEBitmap image;
    MakePageImage(layout, i, image);
    strip.InsertImage(i);
    strip.SetImage(i, image);
    TIOParamsVals& p = *strip.GetMIO().GetParams(i);
    p.SetDpiX(150);
    p.SetDpiY(150);
    const TPageEncoding& encoding = kPageEncodings[static_cast<size_t>(layout.Kind)];
    p.BitsPerSample = encoding.Bits;
    p.SamplesPerPixel = encoding.Samples;
    p.TIFF_PhotometInterpret = encoding.Photometric;
    p.TIFF_Compression = encoding.Compression;
    if (layout.Orientation != 0) {
      p.EXIF_HasEXIFData = true;
      p.EXIF_DateTimeOriginal = "2026:01:02 03:04:05";
      p.SetEXIFOrientation(layout.Orientation);
    }
    if (layout.Annotated) {
      TIEVectObjects layer;
      const int32_t box = layer.AddObjectFromTemplate();
      layer.SetObjKind(box, vokBox);
      layer.SetObjRect(box, TRect{5, 6, layout.Width / 2, layout.Height / 3});
      const int32_t line = layer.AddObjectFromTemplate();
      layer.SetObjKind(line, vokLine);
      layer.SetObjRect(line, TRect{2, layout.Height - 3, layout.Width - 4, 8});
      BuildFromVectObjects(p.GetImagingAnnot(), &layer);
    }
  }
  strip.GetMIO().SaveToFile(file);
  return !strip.GetMIO().Aborting;
}

// Writes one 16-bit grey page of 6000 x 4000 (48 MB), every sample value, as an LZW TIFF file:
// its 24-bit picture (72 MB) is more than NoRoomForLargePictures leaves room for. False when it
// could not be written.
inline bool WriteDeepGreyPage(const std::string& file, uint16_t value) {
  TIEMViewStore strip;
  TIEBitmap page(6000, 4000, ie16g);
  page.Fill(value);
  strip.InsertImage(0);
  strip.SetImage(0, page);
  TIOParamsVals& params = *strip.GetMIO().GetParams(0);
  params.TIFF_Compression = ioTIFF_LZW;
  params.BitsPerSample = 16;
  params.SamplesPerPixel = 1;
  params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  strip.GetMIO().SaveToFileTIFF(file);
  return !strip.GetMIO().Aborting;
}

// The rectangles of the annotation objects stored with a record, in z-order.
inline std::vector<TRect> AnnotationRects(TIOParamsVals& record) {
  TIEVectObjects layer;
  CreateVectObjects(record.GetImagingAnnot(), &layer);
  std::vector<TRect> rects;
  for (int32_t k = 0; k < layer.ObjectCount(); ++k) rects.push_back(layer.GetObjRect(layer.GetObjectHandle(k)));
  return rects;
}

// The same for page page of a file, as our reader reads it (none when the file has no such page).
inline std::vector<TRect> AnnotationRects(const std::filesystem::path& file, int32_t page) {
  TIEMViewStore read;
  read.GetMIO().LoadFromFileTIFF(file.string());
  TIOParamsVals* record = read.GetMIO().GetParams(page);
  return record == nullptr ? std::vector<TRect>{} : AnnotationRects(*record);
}

}  // namespace kestrava::test
