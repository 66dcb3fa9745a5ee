// Where a printed image goes on its page, worked out without a device: the page and margins in
// inches, one of nine positions and one of four size modes give a rectangle in inches, which a
// device of a given resolution turns into device pixels; a preview box gives the scaled page
// that shows it. The printing calls of TVavodIvIO (vavodivio_print.cpp) draw what these say.
//
// A device of no size or no resolution, and margins that leave no printable area, are refused
// with a reason (TIEReason) the program says in its language: the computation would divide by
// them or place the image nowhere.
#pragma once

#include <cstdint>

#include "core/iereason.h"

// Size modes: the image's own size in inches, fitted into the printable area keeping its
// proportions, stretched over it, or of a given width and height.
enum TIEPrintSize : int32_t { iepsNormal = 0, iepsFit = 1, iepsStretch = 2, iepsSpecified = 3 };

// Positions: 0 top (left), 1 centre, 2 bottom (right); any other value puts the image at the
// page's edge, ignoring the margin.
struct TIEPrintPlacement {
  double PageWidth = 0;  // inches
  double PageHeight = 0;
  double MarginLeft = 0;
  double MarginTop = 0;
  double MarginRight = 0;
  double MarginBottom = 0;
  int32_t VerticalPosition = 1;
  int32_t HorizontalPosition = 1;
  int32_t SizeMode = iepsNormal;  // any other value draws nothing (a size of 0 x 0)
  double SpecifiedWidth = 0;      // inches, for iepsSpecified
  double SpecifiedHeight = 0;
};

// A rectangle in inches from the page's top left corner.
struct TIEPrintRect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

// A rectangle in device pixels.
struct TIEDeviceRect {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TIEDeviceRect&, const TIEDeviceRect&) = default;
};

// A printer's page as the device reports it: its size in printer pixels and its resolution.
struct TIEPrinterPage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t DpiX = 0;
  int32_t DpiY = 0;
};

// The page a preview draws: its size in preview pixels and the resolution that makes it the
// printer's page at Factor.
struct TIEPreviewPage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t DpiX = 0;
  int32_t DpiY = 0;
  double Factor = 0;
};

// Why nothing can be placed on a device that reports no resolution.
TIEReason IEPrinterNoResolution();

// The size in inches of an image of width x height pixels at dpiX x dpiY: its width over its
// horizontal resolution and its height over its vertical one, so that an image of oblong
// pixels keeps its proportions. A resolution of 1 or less counts as the device's (deviceDpiX,
// deviceDpiY): one image pixel a device pixel. What the normal and the fitted size modes place,
// and what the paper's orientation follows.
struct TIEInches {
  double Width = 0;
  double Height = 0;
};
TIEInches IEImageInches(int32_t width, int32_t height, double dpiX, double dpiY, int32_t deviceDpiX,
                        int32_t deviceDpiY);

// Places an image of imageWidth x imageHeight pixels at imageDpiX x imageDpiY on a device of
// deviceDpiX x deviceDpiY: the normal size mode at the image's own size in inches
// (IEImageInches), the fitted one at that size scaled into the printable area. An image larger
// than the printable area reaches beyond the margins. Returns no reason and sets placed, or why
// the page cannot be printed on (PrinterNoResolution, PrinterNoPageSize, NoPrintableArea).
TIEReason IEPlaceOnPage(const TIEPrintPlacement& placement, int32_t imageWidth, int32_t imageHeight,
                          double imageDpiX, double imageDpiY, int32_t deviceDpiX, int32_t deviceDpiY,
                          TIEPrintRect& placed);

// The device pixels of a rectangle in inches, each value truncated toward zero (and held within
// the 32-bit range).
TIEDeviceRect IEPrintDeviceRect(const TIEPrintRect& rect, int32_t dpiX, int32_t dpiY);

// The preview page of a printer page in a box of boxWidth x boxHeight pixels, 5 pixels of which
// are kept free: scaled by the smaller of the two ratios. Returns no reason and sets page, or
// why the printer page cannot be shown (PrinterNoPageSize, PrinterNoResolution,
// PreviewTooSmall).
TIEReason IEPreviewPage(int32_t boxWidth, int32_t boxHeight, const TIEPrinterPage& printer, TIEPreviewPage& page);
