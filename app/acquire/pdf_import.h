// PDF import without a window: the resolution list of the PDF dialog, what pdfinfo says of a
// document, the size checks of its pages, and their rendering. Pages are rendered by poppler's
// pdftoppm, all pages of a document in one run that writes them one after another into a file
// of the program's private temporary folder, where they stay: the page strip takes each page
// there as it lies, once all its samples are written, so that a page is written once and never
// copied on its way into the strip. The file has no name and goes with the last page in it (or
// with the program, however it ends). A page that makes the renderer crash, hang or write what
// is not a page costs that page alone: the next run starts at the page after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/process_runner.h"

class TIEBitmap;
class TIEPackedRowsFile;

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
// Why pdfinfo could not open a document, from its standard error: its last line that names an
// error ("Syntax Error: Couldn't read xref table", "Command Line Error: Incorrect password"),
// else its last line; empty when it said nothing.
std::string PdfInfoRefusal(std::string_view errors);
// Documents of more pages than this are not read (the list alone would be too long).
inline constexpr int32_t kPdfMaxPages = 100000;

// A page's pixel size at dpi, rounded up as the renderer does; 0 for a side beyond 2^31.
int64_t PdfPixels(double points, int32_t dpi);
// The bytes of a page of that size rendered at dpi as 24-bit colour (its rows as the strip keeps
// them); -1 for a page no image can hold.
int64_t PdfPageBytes(const TPdfInfo::TSize& size, int32_t dpi);

// The largest page the renderer is asked to draw, in bytes of 24-bit pixels: it holds the whole
// page in its memory while it draws it, beside what the window holds of it (its copy shown, a
// thumbnail being made), so that the import stays within about 1 GB. An A1 page at 300 dpi, an
// A0 page at 200 dpi.
inline constexpr int64_t kPdfRenderLimit = int64_t{256} << 20;
// Pages of this many bytes or more are copied from the renderer's file into an image of their
// own on the temporary disk, with the reduced preview that the thumbnail and the fitted view
// are drawn from, so that the window never holds such a page in memory.
inline constexpr int64_t kPdfPageInMemoryLimit = int64_t{64} << 20;
// Why a page of that size is not rendered at dpi: too large for the renderer, or for the load
// budget (memory and temporary disk); empty when it may be.
std::string PdfPageRefusal(const TPdfInfo::TSize& size, int32_t dpi);
// The temporary disk an import takes: every page that may be rendered, in the renderer's file.
int64_t PdfImportBytes(const TPdfInfo& info, int32_t dpi);

// pdftoppm's run on pages first to last (from 1) at dpi, writing them one after another as
// PPM pictures to its standard output, through an output buffer of 32 KB.
TCommand PdfPagesCommand(const std::string& file, int32_t first, int32_t last, int32_t dpi);
// Time limits: of the document's inspection, and of each page (the renderer writing nothing).
inline constexpr int32_t kPdfInfoMs = 30 * 1000;
inline constexpr int32_t kPdfPageMs = 120 * 1000;

// How a page of the rendering ended: read; refused (by PdfPageRefusal, or for want of room for
// a large page's copy); failed (the renderer crashed, hung or wrote what is not a page); or not
// stored (the temporary disk cannot take the samples of the run's pages from this one on).
enum class TPdfPageRead : uint8_t { Read, Refused, Failed, NotStored };

// Where the renderer wrote a page: its samples (rows top first, red, green, blue, no padding)
// from Position on in File.
struct TPdfPageRows {
  std::shared_ptr<TIEPackedRowsFile> File;
  int64_t Position = 0;
  int32_t Width = 0, Height = 0;
};

// Where the rendering's pages go, told on the rendering's thread, in page order.
class TPdfPageSink {
 public:
  virtual ~TPdfPageSink() = default;
  // How page (from 1) ended. A page read is in rows (the sink may keep it where it lies,
  // which the file then keeps for it), or, a page of kPdfPageInMemoryLimit or more, in image,
  // read onto the temporary disk with its reduced preview (the sink may take its storage);
  // refusal says why a refused page was refused. False stops the rendering.
  virtual bool Page(int32_t page, TPdfPageRead read, const TPdfPageRows* rows, TIEBitmap* image,
                    const std::string& refusal) = 0;
};
// Renders every page of the document at dpi, handing each to sink, through one renderer run for
// all pages unless a page is refused or fails (the next run starts after it). Refused pages
// are not rendered. False when stopped (cancel or the sink).
bool RenderPdfPages(const std::string& file, const TPdfInfo& info, int32_t dpi, const std::atomic<bool>& cancel,
                    TPdfPageSink& sink);

// The converter of MDI documents, with the switches it takes: the source, the TIFF to write,
// its log, overwrite the TIFF, and leave the annotations out.
TCommand MdiConverterCommand(const std::string& converter, const std::string& source, const std::string& tiff,
                             const std::string& log);
inline constexpr int32_t kMdiConvertMs = 10 * 60 * 1000;
