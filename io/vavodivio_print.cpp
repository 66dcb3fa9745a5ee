// Printing the component's image and drawing its print preview (see vavodivio.h). Where the
// image goes is worked out by io/print_layout.h; the drawing is the image's RenderToCanvas.
#include <string>

#include "core/iebitmap.h"
#include "io/print_layout.h"
#include "io/vavodivio.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

// Draws the component's image on a canvas at a place given in inches, and shows the same layout in
// a bitmap as a preview. PrintImage takes the page from the canvas and calls PrintImageEx, which
// has the image placed on that page and gives the resulting rectangle to PrintImagePosEx, where
// the drawing is done. DrawPrintPreview goes the same way with a bitmap that stands for the page.
// The operations share PrintError: when one returns false, the reason is there.
bool TVavodIvIO::PrintImagePosEx(TCanvas& canvas, int32_t dpiX, int32_t dpiY, double x, double y, double width,
                                 double height, double gamma) {
  PrintError = {};
  if (dpiX <= 0 || dpiY <= 0) {
    PrintError = IEPrinterNoResolution();
    return false;
  }
  // Having no bitmap to draw is not an error: the call returns true and PrintError stays empty.
  if (!PrepareBitmap()) return true;
  const TIEDeviceRect rect = IEPrintDeviceRect({x, y, width, height}, dpiX, dpiY);
  // A filter only when the image is drawn smaller than it is: enlarging gains nothing from it.
  const bool reduced = IEBitmap->GetWidth() > 0 && double(rect.Width) / IEBitmap->GetWidth() < 1.0;
  // An image 3000 pixels wide drawn 1500 wide has the ratio 0.5 and gets PrintResampleFilter;
  // drawn 6000 wide it has 2.0 and gets rfNone. Only the widths are compared.
  const TResampleFilter filter = PrintResampleFilter != rfNone && reduced ? PrintResampleFilter : rfNone;
  if (!IEBitmap->RenderToCanvas(canvas, rect.X, rect.Y, rect.Width, rect.Height, filter, gamma)) {
    // Nothing, or part of the image, was drawn: the page is not what was asked for.
    PrintError = {TIEReasonKind::PictureNotDrawn,
                  {IEBitmap->GetWidth(), IEBitmap->GetHeight(), rect.Width, rect.Height},
                  {},
                  "The picture of " + std::to_string(IEBitmap->GetWidth()) + " x " +
                      std::to_string(IEBitmap->GetHeight()) + " pixels could not be drawn at " +
                      std::to_string(rect.Width) + " x " + std::to_string(rect.Height) +
                      " device pixels: there is not enough memory or temporary disk.",
                  nullptr,
                  0};
    return false;
  }
  return true;
}

// Page and margins are in inches. dpiX and dpiY belong to the device; the image's own resolution,
// which the layout also needs, is looked up below.
bool TVavodIvIO::PrintImageEx(TCanvas& canvas, int32_t dpiX, int32_t dpiY, double pageWidth, double pageHeight,
                              double marginLeft, double marginTop, double marginRight, double marginBottom,
                              int32_t verticalPosition, int32_t horizontalPosition, int32_t sizeMode,
                              double specifiedWidth, double specifiedHeight, double gamma) {
  PrintError = {};
  TIEPrintPlacement placement;
  placement.PageWidth = pageWidth;
  placement.PageHeight = pageHeight;
  placement.MarginLeft = marginLeft;
  placement.MarginTop = marginTop;
  placement.MarginRight = marginRight;
  placement.MarginBottom = marginBottom;
  placement.VerticalPosition = verticalPosition;
  placement.HorizontalPosition = horizontalPosition;
  placement.SizeMode = sizeMode;
  placement.SpecifiedWidth = specifiedWidth;
  placement.SpecifiedHeight = specifiedHeight;
  // The resolution of the normal size: the view's when one is attached, else the parameters'.
  const double imageDpiX = view_ != nullptr ? view_->GetDpiX() : params_->DpiX;
  const double imageDpiY = view_ != nullptr ? view_->GetDpiY() : params_->DpiY;
  const int32_t width = IEBitmap != nullptr ? IEBitmap->GetWidth() : 0;
  const int32_t height = IEBitmap != nullptr ? IEBitmap->GetHeight() : 0;
  TIEPrintRect placed;
  // The layout is asked before PrepareBitmap, so a refused placement is reported even when there
  // is no image to draw.
  PrintError = IEPlaceOnPage(placement, width, height, imageDpiX, imageDpiY, dpiX, dpiY, placed);
  if (!PrintError.Empty()) return false;
  if (!PrepareBitmap()) return true;
  return PrintImagePosEx(canvas, dpiX, dpiY, placed.X, placed.Y, placed.Width, placed.Height, gamma);
}

// Checks the resolution first because the page size is found by dividing by it: 2400 pixels at 300
// per inch make a page 8 inches wide.
bool TVavodIvIO::PrintImage(TCanvas& canvas, double marginLeft, double marginTop, double marginRight,
                            double marginBottom, int32_t verticalPosition, int32_t horizontalPosition,
                            int32_t sizeMode, double specifiedWidth, double specifiedHeight, double gamma) {
  const int32_t dpiX = canvas.LogPixelsX();
  const int32_t dpiY = canvas.LogPixelsY();
  if (dpiX <= 0 || dpiY <= 0) {
    PrintError = IEPrinterNoResolution();
    return false;
  }
  return PrintImageEx(canvas, dpiX, dpiY, double(canvas.HorzRes()) / dpiX, double(canvas.VertRes()) / dpiY,
                      marginLeft, marginTop, marginRight, marginBottom, verticalPosition, horizontalPosition,
                      sizeMode, specifiedWidth, specifiedHeight, gamma);
}

// The preview bitmap is resized and painted only once IEPreviewPage has accepted the sizes; before
// that a refusal leaves it untouched.
bool TVavodIvIO::DrawPrintPreview(TBitmap& bitmap, int32_t width, int32_t height, const TIEPrinterPage& printer,
                                  double marginLeft, double marginTop, double marginRight, double marginBottom,
                                  int32_t verticalPosition, int32_t horizontalPosition, int32_t sizeMode,
                                  double specifiedWidth, double specifiedHeight, double gamma) {
  TIEPreviewPage page;
  PrintError = IEPreviewPage(width, height, printer, page);
  if (!PrintError.Empty()) return false;
  // The format is changed while the bitmap is a single pixel, so the old content is not converted
  // at full size just to be painted over.
  bitmap.SetSize(1, 1);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(page.Width, page.Height);
  TCanvas canvas(&bitmap);
  canvas.BrushColor = clWhite;
  canvas.FillRect(0, 0, page.Width, page.Height);
  // The result is held back until the end, since the margins are still to be checked and their
  // frame is drawn even when the image was not.
  const bool placed = PrintImageEx(canvas, page.DpiX, page.DpiY, double(page.Width) / page.DpiX,
                                   double(page.Height) / page.DpiY, marginLeft, marginTop, marginRight,
                                   marginBottom, verticalPosition, horizontalPosition, sizeMode, specifiedWidth,
                                   specifiedHeight, gamma);
  // Margins that leave nothing of the page are said of the printer's page, of which the
  // preview's is a rounding to its pixels.
  TIEPrintPlacement paper;
  paper.PageWidth = double(printer.Width) / printer.DpiX;
  paper.PageHeight = double(printer.Height) / printer.DpiY;
  paper.MarginLeft = marginLeft;
  paper.MarginTop = marginTop;
  paper.MarginRight = marginRight;
  paper.MarginBottom = marginBottom;
  TIEPrintRect unused;
  const TIEReason refused = IEPlaceOnPage(paper, 1, 1, 1, 1, printer.DpiX, printer.DpiY, unused);
  // A refusal worked out on the printer's page takes precedence over the one PrintImageEx left for
  // the preview's page.
  const TIEReason why = refused.Empty() ? PrintError : refused;
  canvas.BrushStyle = bsClear;
  canvas.PenColor = clBlack;
  // pmNot inverts what lies beneath, so the dashed margin frame shows on white paper and on a dark
  // image alike.
  canvas.PenMode = pmNot;
  canvas.PenStyle = psDash;
  canvas.PenWidth = 1;
  // Frame edges become pixels through the same function as the image's rectangle, so both are
  // rounded alike; at 1 dpi the value passed is already in pixels.
  auto at = [](double value) { return IEPrintDeviceRect({value, 0, 0, 0}, 1, 1).X; };
  canvas.Rectangle(at(page.DpiX * marginLeft), at(page.DpiY * marginTop), at(page.Width - page.DpiX * marginRight),
                   at(page.Height - page.DpiY * marginBottom));
  PrintError = why;
  return placed && refused.Empty();
}
