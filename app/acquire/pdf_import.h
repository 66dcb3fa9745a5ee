// PDF import without a window: the resolution list of the PDF dialog, what pdfinfo says of a
// document, the size check of a page against the load budget, and the commands that render one
// page. Pages are rendered by poppler's pdftoppm, one run per page, so that a page that makes
// the renderer crash or hang costs that page alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/process_runner.h"

// The resolutions of the dialog's list, by position.
extern const int32_t kPdfDpiList[11];
// The resolution at a list position; a position outside the list is taken as the nearest end.
int32_t PdfDpiOfIndex(int32_t index);

// What pdfinfo tells of a document that it could open: its page count and each page's size in
// points (rotation left out: it turns the page, the area stays).
struct TPdfInfo {
  int32_t Pages = 0;
  struct TSize {
    double Width = 0, Height = 0;
  };
  std::vector<TSize> PageSizes;
};
// pdfinfo's run on a document, listing every page's size.
TCommand PdfInfoCommand(const std::string& file);
// The document's facts from pdfinfo's output; nullopt when it names no page count, or a
// count without a size for every page.
std::optional<TPdfInfo> ParsePdfInfo(std::string_view output);
// Documents of more pages than this are not read (the list alone would be too long).
inline constexpr int32_t kPdfMaxPages = 100000;

// A page's pixel size at dpi, rounded up as the renderer does; 0 for a side beyond 2^31.
int64_t PdfPixels(double points, int32_t dpi);
// A page of that size, rendered at dpi as 24-bit colour, stays within budget bytes.
bool PdfPageFits(const TPdfInfo::TSize& size, int32_t dpi, int64_t budget);

// pdftoppm's run on page (from 1) at dpi: it writes outputBase + ".ppm".
TCommand PdfPageCommand(const std::string& file, int32_t page, int32_t dpi, const std::string& outputBase);
// Time limits: of the document's inspection, and of each page.
inline constexpr int32_t kPdfInfoMs = 30 * 1000;
inline constexpr int32_t kPdfPageMs = 120 * 1000;

// The converter of MDI documents, with the switches it takes: the source, the TIFF to write,
// its log, overwrite the TIFF, and leave the annotations out.
TCommand MdiConverterCommand(const std::string& converter, const std::string& source, const std::string& tiff,
                             const std::string& log);
inline constexpr int32_t kMdiConvertMs = 10 * 60 * 1000;
