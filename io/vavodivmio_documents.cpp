// TVavodIvMIO: every page of the strip as one PostScript, PDF, DCX, GIF or icon document,
// through the format's document writer (io/iocodecs.h).
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "io/iocodecs.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "io/tiff/tiff_stored_ccitt.h"
#include "io/tiff/tiff_stored_jpeg.h"

void TVavodIvMIO::SaveToFilePS(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteDocumentPages(stream, ioPS); },
                  DocumentUnreadablePages());
}

void TVavodIvMIO::SaveToStreamPS(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteDocumentPages(target, ioPS); },
                    DocumentUnreadablePages());
}

void TVavodIvMIO::SaveToFilePDF(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteDocumentPages(stream, ioPDF); },
                  DocumentUnreadablePages());
}

void TVavodIvMIO::SaveToStreamPDF(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteDocumentPages(target, ioPDF); },
                    DocumentUnreadablePages());
}

void TVavodIvMIO::SaveToFileDCX(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteDocumentPages(stream, ioDCX); },
                  TUnreadablePages::WrittenAsStored, ioDCX);
}

void TVavodIvMIO::SaveToStreamDCX(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteDocumentPages(target, ioDCX); },
                    TUnreadablePages::WrittenAsStored, ioDCX);
}

void TVavodIvMIO::SaveToFileGIF(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteDocumentPages(stream, ioGIF); });
}

void TVavodIvMIO::SaveToStreamGIF(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteDocumentPages(target, ioGIF); });
}

void TVavodIvMIO::SaveToFileICO(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteDocumentPages(stream, ioICO); });
}

void TVavodIvMIO::SaveToStreamICO(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteDocumentPages(target, ioICO); });
}

namespace {

// True when every value of the alpha channel is 255 (whatever its Full flag says).
bool IsOpaque(TIEBitmap& alpha) {
  for (int32_t y = 0; y < alpha.GetHeight(); ++y) {
    const uint8_t* row = alpha.GetScanline(y);
    if (std::any_of(row, row + alpha.GetWidth(), [](uint8_t value) { return value != 255; })) return false;
  }
  return true;
}

}  // namespace

bool TVavodIvMIO::AddStoredJpegPage(TIEDocumentWriter& document, int32_t i, TIOParamsVals& params,
                                    TIEProgressInfo& progress) {
  const std::shared_ptr<TStream> stored = StoredImageData(i);
  if (stored == nullptr) return false;
  std::optional<TIFFStoredJpeg> jpeg;
  try {
    jpeg = TIFFPageAsJpeg(*stored);
  } catch (const std::exception&) {
    return false;
  }
  if (!jpeg) return false;
  return document.AddJpegPage(jpeg->Data, jpeg->Width, jpeg->Height, jpeg->Components, jpeg->RGBComponents, params,
                              progress);
}

bool TVavodIvMIO::AddStoredCcittPage(TIEDocumentWriter& document, int32_t i, TIOParamsVals& params,
                                     TIEProgressInfo& progress) {
  const std::shared_ptr<TStream> stored = StoredImageData(i);
  if (stored == nullptr) return false;
  std::optional<TIFFStoredCcitt> ccitt;
  try {
    ccitt = TIFFPageAsCcitt(*stored);
  } catch (const std::exception&) {
    return false;
  }
  if (!ccitt) return false;
  return document.AddCcittPage(*ccitt, params, progress);
}

bool TVavodIvMIO::WriteDocumentPages(TStream& stream, TIOFileType fileType) {
  // Pages the kind of document cannot hold are named before anything is written.
  if (TIEReason tooLarge = PagesTooLargeFor(fileType); !tooLarge.Empty()) {
    Fail(std::move(tooLarge));
    return false;
  }
  // The pages that go into the document: a PDF or PostScript document may leave out the pages
  // that could not be read.
  const bool leaveOut = (fileType == ioPDF || fileType == ioPS) && LeaveOutUnreadablePages;
  const int32_t count = View->ImageCount();
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < count && i < ParamsCount(); ++i) {
    if (!leaveOut || !LacksOwnImage(i)) pages.push_back(i);
  }
  const TIEDocumentBeginProc begin = IEFormatCodec(fileType).BeginDocument;
  TIOParamsVals* first = pages.empty() ? nullptr : GetParams(pages.front());
  if (begin == nullptr || first == nullptr) {
    Aborting = true;
    return false;
  }
  TIEProgressInfo progress;  // the writer reports nothing; it only sets the abort flag
  progress.Aborting = &Aborting;
  const double step = 100.0 / count;
  TIEBitmap scratch;
  const std::unique_ptr<TIEDocumentWriter> document = begin(stream, *first);
  for (const int32_t i : pages) {
    TIOParamsVals* params = GetParams(i);
    // A DCX page kept as its file stores it goes back as those bytes.
    const std::shared_ptr<TStream> stored = fileType == ioDCX ? StoredFormFor(i, ioDCX) : nullptr;
    if (params != nullptr && stored != nullptr && document->AddStoredPage(*stored, *params, progress)) {
      if (Aborting) break;
      ReportProgress(static_cast<int32_t>(std::trunc(i * step)));
      continue;
    }
    // A page whose pixels still are the JPEG data or fax code its file stores goes into a PDF
    // as that data, grey, colour or black and white alike, whatever coding its record asks for:
    // that coding is for pixels that must be coded, and no coding of the decoded pixels shows
    // the page more exactly than the data they were decoded from (a grey page asked for LZW to
    // keep its levels keeps them so, at the size its file gives it). Data a PDF reader would
    // take differently is left to the writer's coding (see tiff_stored_jpeg.h).
    if (params != nullptr && fileType == ioPDF &&
        (AddStoredJpegPage(*document, i, *params, progress) || AddStoredCcittPage(*document, i, *params, progress))) {
      if (Aborting) break;
      ReportProgress(static_cast<int32_t>(std::trunc(i * step)));
      continue;
    }
    if (params == nullptr || !View->CopyToIEBitmap(i, scratch)) {
      Aborting = true;
      break;
    }
    if (fileType == ioDCX || fileType == ioGIF) params->SetPageIndex(i);
    scratch.BWConversion = BWConversion;
    // The PDF and PostScript writers take black-and-white and 24-bit pages, and the PDF writer
    // grey pages; the DCX and GIF writers take every pixel format (a grey or palette page stays
    // 8-bit).
    const TIEPixelFormat format = scratch.GetPixelFormat();
    const bool pdfGrey = fileType == ioPDF && format == ie8g;
    // The 24-bit picture is made anew, in memory or on the temporary disk: when neither has
    // room for it, the save says which page needed how much.
    if ((fileType == ioPDF || fileType == ioPS) && format != ie1g && format != ie24RGB && !pdfGrey &&
        !scratch.ConvertToPixelFormat(ie24RGB)) {
      NoRoomPage = i;
      NoRoomBytes = IEPageBytes(scratch.GetWidth(), scratch.GetHeight(), ie24RGB, scratch.HasAlphaChannel());
      Aborting = true;
      break;
    }
    // The GIF writer gives pixels with alpha below 255 a transparent index of their own.
    if (fileType == ioGIF && scratch.HasAlphaChannel() && IsOpaque(*scratch.GetAlphaChannel()))
      scratch.RemoveAlphaChannel(false, clBlack);
    document->AddPage(scratch, *params, progress);
    if (Aborting) break;
    ReportProgress(static_cast<int32_t>(std::trunc(i * step)));
  }
  const bool written = !Aborting;
  document->End(*first);
  return written && !Aborting;
}
