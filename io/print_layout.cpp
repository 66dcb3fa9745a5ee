// Placing a printed image on its page (see print_layout.h).
#include "io/print_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pixels of the preview box kept free around the page.
constexpr int32_t kPreviewReserve = 5;

// The clamp comes before the cast because converting a double outside the int32_t range is
// undefined; NaN and the infinities become 0. So 2.9 gives 2 and -2.9 gives -2.
int32_t Trunc(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(std::clamp(value, kLow, kHigh)));
}

// Thousandths of an inch in a reason.
constexpr double kMilsPerInch = 1000;

// Three significant digits, not three decimals: 8.2677 reads "8.27" and 11.693 reads "11.7".
std::string Inches(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

TIEReason Refusal(TIEReasonKind kind, std::string text, std::vector<int64_t> numbers = {}) {
  return {kind, std::move(numbers), {}, std::move(text), nullptr, 0};
}
TIEReason NoPageSize() { return Refusal(TIEReasonKind::PrinterNoPageSize, "The printer reports no page size."); }

// Rounds to whole thousandths, 8.5 inches giving 8500; the clamp keeps the product within what
// llround can return.
int64_t Mils(double inches) { return std::llround(std::clamp(inches * kMilsPerInch, -1e15, 1e15)); }

// Nothing is clipped when size exceeds area: with margin 1, area 6 and size 8, position 1 gives 0
// and position 2 gives -1, which is off the page.
double Position(int32_t position, double margin, double area, double size) {
  switch (position) {
    case 0: return margin;
    case 1: return margin + (area - size) / 2;
    case 2: return margin + area - size;
    default: return 0;
  }
}

}  // namespace

TIEReason IEPrinterNoResolution() {
  return Refusal(TIEReasonKind::PrinterNoResolution, "The printer reports no resolution.");
}

TIEInches IEImageInches(int32_t width, int32_t height, double dpiX, double dpiY, int32_t deviceDpiX,
                        int32_t deviceDpiY) {
  // A NaN resolution fails the comparison too and takes the device's. 3000 pixels are 10 inches at
  // 300 dpi, but 5 inches at 0 dpi on a 600 dpi device. The device resolution is a divisor here,
  // so the caller must have ruled out zero.
  return {width / (dpiX > 1 ? dpiX : deviceDpiX), height / (dpiY > 1 ? dpiY : deviceDpiY)};
}

TIEReason IEPlaceOnPage(const TIEPrintPlacement& placement, int32_t imageWidth, int32_t imageHeight,
                        double imageDpiX, double imageDpiY, int32_t deviceDpiX, int32_t deviceDpiY,
                        TIEPrintRect& placed) {
  placed = {};
  if (deviceDpiX <= 0 || deviceDpiY <= 0) return IEPrinterNoResolution();
  const TIEPrintPlacement& p = placement;
  // The negated comparisons also catch NaN, which a plain <= 0 test would let through.
  if (!(p.PageWidth > 0) || !(p.PageHeight > 0) || !std::isfinite(p.PageWidth) || !std::isfinite(p.PageHeight))
    return NoPageSize();
  const double areaWidth = p.PageWidth - (p.MarginLeft + p.MarginRight);
  const double areaHeight = p.PageHeight - (p.MarginTop + p.MarginBottom);
  if (!(areaWidth > 0) || !(areaHeight > 0))
    return Refusal(TIEReasonKind::NoPrintableArea,
                   "The margins leave nothing of the " + Inches(p.PageWidth) + " x " + Inches(p.PageHeight) +
                       " in page to print on.",
                   {Mils(p.PageWidth), Mils(p.PageHeight)});
  double width = 0;
  double height = 0;
  const TIEInches own = IEImageInches(imageWidth, imageHeight, imageDpiX, imageDpiY, deviceDpiX, deviceDpiY);
  switch (p.SizeMode) {
    case iepsNormal:
      width = own.Width;
      height = own.Height;
      break;
    case iepsFit: {
      // An image without extent would divide by zero below; leaving the switch here places it as 0
      // x 0.
      if (!(own.Width > 0) || !(own.Height > 0)) break;
      const double across = areaWidth / own.Width;
      const double down = areaHeight / own.Height;
      // The smaller ratio keeps both sides inside the area: 10 x 5 inches in an area of 8 x 10
      // gives 0.8 and 2, so 8 x 4. A small image is enlarged the same way.
      const double scale = down < across ? down : across;
      width = own.Width * scale;
      height = own.Height * scale;
      break;
    }
    case iepsStretch:
      width = areaWidth;
      height = areaHeight;
      break;
    case iepsSpecified:
      width = p.SpecifiedWidth;
      height = p.SpecifiedHeight;
      break;
    default:
      break;
  }
  placed.Width = width;
  placed.Height = height;
  placed.X = Position(p.HorizontalPosition, p.MarginLeft, areaWidth, width);
  placed.Y = Position(p.VerticalPosition, p.MarginTop, areaHeight, height);
  return {};
}

TIEDeviceRect IEPrintDeviceRect(const TIEPrintRect& rect, int32_t dpiX, int32_t dpiY) {
  // Offset and size are truncated separately, so the far edge can fall a pixel short: at 75 dpi, X
  // 0.5 and Width 1.5 give 37 + 112 = 149, not 150.
  return {Trunc(dpiX * rect.X), Trunc(dpiY * rect.Y), Trunc(dpiX * rect.Width), Trunc(dpiY * rect.Height)};
}

TIEReason IEPreviewPage(int32_t boxWidth, int32_t boxHeight, const TIEPrinterPage& printer, TIEPreviewPage& page) {
  page = {};
  if (printer.Width <= 0 || printer.Height <= 0) return NoPageSize();
  if (printer.DpiX <= 0 || printer.DpiY <= 0) return IEPrinterNoResolution();
  // The two divisions by 100 cancel out, leaving factor as preview pixels per printer pixel. A
  // 5000 x 7000 page at 600 dpi in a 405 x 705 box gives 8 and 10, so factor 0.08 and a 400 x 560
  // page at 48 dpi.
  const double across = (boxWidth - kPreviewReserve) / (printer.Width / 100.0);
  const double down = (boxHeight - kPreviewReserve) / (printer.Height / 100.0);
  const double factor = (down < across ? down : across) / 100;
  page.Factor = factor;
  page.Width = Trunc(printer.Width * factor);
  page.Height = Trunc(printer.Height * factor);
  page.DpiX = Trunc(printer.DpiX * factor);
  page.DpiY = Trunc(printer.DpiY * factor);
  // Reached when the box is no larger than the reserve, or when the factor is so small that a size
  // or resolution truncates to 0. Unlike the refusals above, this one leaves the computed values
  // in page.
  if (page.Width <= 0 || page.Height <= 0 || page.DpiX <= 0 || page.DpiY <= 0)
    return Refusal(TIEReasonKind::PreviewTooSmall, "The preview is too small to show the page.");
  return {};
}
