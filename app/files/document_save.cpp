// Writing the document to a file (see document_save.h).
#include "app/files/document_save.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/model/regular_file.h"
#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/formats/dcx.h"
#include "io/iefilereplace.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivmio.h"
#include "io/video_codec_dialog.h"
#include "platform/tstream.h"

namespace {

namespace fs = std::filesystem;

// The resolution a page without one is written with.
constexpr int32_t kDefaultDpi = 72;
// Points per inch of a PDF page.
constexpr double kPointsPerInch = 72.0;
// PDF compression: JPEG (DCT); black-and-white pages go as CCITT Group 3 instead.
constexpr uint8_t kPdfCompressionJpeg = 4;
// PDF compression: LZW, for grey and palette pages that are not JPEG pages.
constexpr uint8_t kPdfCompressionLzw = 5;

std::string LowerExtension(const std::string& fileName) {
  std::string extension = fs::path(fileName).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

int32_t AtLeastOneDpi(int32_t& dpi) {
  if (dpi < 1) dpi = kDefaultDpi;
  return dpi;
}

// The writer of a file name: the kind its name stands for, as TVavodIvMIO::SaveToFile picks it.
TIOFileType WriterOf(const std::string& fileName, TSaveWriter writer) {
  if (writer == TSaveWriter::TIFF) return ioTIFF;
  if (writer == TSaveWriter::DCX) return ioDCX;
  return IEDocumentFileType(fileName);
}

// Writes the pages into stream with the writer (a video with the codec); false when a page
// could not be written or the write was aborted.
bool WritePages(TVavodIvMIO& mio, TStream& stream, TIOFileType type, const std::string& codec) {
  switch (type) {
    case ioTIFF: mio.SaveToStreamTIFF(stream); break;
    case ioDCX: mio.SaveToStreamDCX(stream); break;
    case ioPDF: mio.SaveToStreamPDF(stream); break;
    case ioPS: mio.SaveToStreamPS(stream); break;
    case ioGIF: mio.SaveToStreamGIF(stream); break;
    case ioICO: mio.SaveToStreamICO(stream); break;
    case ioAVI: mio.SaveToStreamAVI(stream, codec); break;
    default: return false;
  }
  return !mio.Aborting;
}

// The pages of the TIFF or DCX just written into stream (from its start).
int32_t PagesWritten(TStream& stream, TIOFileType type) {
  stream.Seek(0, soBeginning);
  return type == ioTIFF ? CountTiffPages(stream) : CountDcxPages(stream);
}

}  // namespace

std::string CopyToBackup(THandleStream& source, const std::string& fileName) {
  return IECopyToNewFile(source.Handle(), fileName, [&fileName] { return MakeBackupName(fileName); });
}

bool CopyHeldFile(TSourceFileStream& source, const std::string& target) {
  if (!source.Intact()) return false;
  try {
    return IEWriteFileReplacing(target, [&](TStream& copy) {
      copy.CopyFrom(source, 0);
      return source.Intact();
    });
  } catch (const std::exception&) {
    return false;
  }
}

std::string MakeBackupName(const std::string& fileName) {
  const fs::path path(fileName);
  const std::string stem = (path.parent_path() / path.stem()).string();
  const std::string extension = path.extension().string();
  std::string name = stem + "_BAK" + extension;
  std::error_code ec;
  for (int64_t n = 1; fs::exists(fs::symlink_status(name, ec)); ++n) name = stem + "_BAK" + std::to_string(n) + extension;
  return name;
}

namespace {

// What the TIFF writer can store of a page it encodes: grey levels of 2 to 7 bits are written
// with 8, of 9 to 15 with 16; a 1-bit palette page as BlackIsZero; a palette page given a
// colour interpretation becomes 24-bit RGB in the strip.
void FitPageToWriter(TIEMView& strip, int32_t i, const TIOParamsVals& record, TPageProperties& page) {
  const int32_t g = record.BitsPerSample, s = record.SamplesPerPixel;
  const TIOTIFFPhotometInterpret p = record.TIFF_PhotometInterpret;
  int32_t& b = page.PageBitsPerSample;
  if (page.PageSamplesPerPixel == 1) {
    if (g > 1 && g <= 8 && b > 1 && b < 8) b = 8;
    if (g > 8 && g <= 16 && b >= 1 && b < 16) b = 16;
  }
  if (g == 1 && s == 1 && p == ioTIFF_RGBPALETTE) page.PagePhotometric = ioTIFF_BLACKISZERO;
  const bool colourWanted = page.PagePhotometric == ioTIFF_RGB || page.PagePhotometric == ioTIFF_CMYK ||
                            page.PagePhotometric == ioTIFF_CIELAB;
  if (p == ioTIFF_RGBPALETTE && s == 1 && g > 1 && colourWanted) {
    if (std::shared_ptr<TIEBitmap> image = strip.GetTIEBitmap(i)) {
      image->SetPixelFormat(ie24RGB);
      strip.ReleaseBitmap(image.get(), true);
    }
  }
}

}  // namespace

std::string PageDirectoryPrint(TVavodIvMIO& mio, const TPagePropertyList& pages, int32_t i) {
  const TIOParamsVals* record = mio.GetParams(i);
  if (record == nullptr || i < 0 || i >= pages.Count()) return {};
  // The record as a save would give it the page's properties, without touching either.
  TIOParamsVals written;
  written.Assign(*record);
  written.ImagingAnnotTag = record->ImagingAnnotTag;
  TPageProperties page = pages[i];
  WritePropertiesToRecord(page, written);
  TMemoryStream tags;
  std::string print;
  if (TIFFWritePageTags(tags, written))
    print.assign(static_cast<const char*>(tags.Memory()), static_cast<size_t>(tags.Size()));
  for (const int32_t value : {static_cast<int32_t>(written.TIFF_Compression),
                              static_cast<int32_t>(written.TIFF_PhotometInterpret), written.BitsPerSample,
                              written.SamplesPerPixel})
    print += " " + std::to_string(value);
  return print;
}

void PreparePagesForTIFF(TIEMView& strip, TVavodIvMIO& mio, TPagePropertyList& pages, const TForcedFormat* forced) {
  const int32_t count = std::min(strip.ImageCount(), pages.Count());
  for (int32_t i = 0; i < count; ++i) {
    TIOParamsVals* record = mio.GetParams(i);
    if (record == nullptr) continue;
    TPageProperties& page = pages[i];
    if (forced != nullptr) {
      // Every page changes to the forced form: none is written as it is stored.
      mio.PageChanged(i);
      page.PageCompression = forced->ForcedCompression;
      page.PagePhotometric = forced->ForcedPhotometric;
      page.PageBitsPerSample = forced->ForcedBitsPerSample;
      page.PageSamplesPerPixel = forced->ForcedSamplesPerPixel;
    }
    // A page whose pixels are as its file stores them, asked for in the encoding they are
    // stored in, keeps its stored image data as it is (4-bit palettes, predictors, JPEG data
    // and all): only a page that is encoded is made to fit the writer.
    if (!mio.KeepsStoredImageData(i, page.PageCompression, page.PagePhotometric, page.PageBitsPerSample,
                                  page.PageSamplesPerPixel))
      FitPageToWriter(strip, i, *record, page);
    WritePropertiesToRecord(page, *record);
  }
}

void PreparePagesForPDF(TIEMView& strip, TVavodIvMIO& mio, const TPagePropertyList& pages) {
  if (TIOParamsVals* first = mio.GetParams(0)) {
    first->PDF_Creator = kCreatorText;
    first->PDF_Compression = kPdfCompressionJpeg;
  }
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    TIOParamsVals* record = mio.GetParams(i);
    if (record == nullptr) continue;
    int32_t dpiX = i < pages.Count() ? pages[i].PageDpiX : record->DpiX;
    int32_t dpiY = i < pages.Count() ? pages[i].PageDpiY : record->DpiY;
    const auto points = [](int32_t pixels, int32_t& dpi) {
      return static_cast<int32_t>(std::nearbyint(pixels * kPointsPerInch / AtLeastOneDpi(dpi)));
    };
    record->PDF_PaperWidth = points(strip.ImageOriginalWidth(i), dpiX);
    record->PDF_PaperHeight = points(strip.ImageOriginalHeight(i), dpiY);
    // Grey and palette pages keep every level: JPEG only when the page is a JPEG page. (This is
    // the coding of pixels that must be coded: a JPEG page nobody changed goes in as the data
    // its file stores whatever is asked, a grey one too, whose properties name the compression
    // for new grey pages.)
    const bool known = i < pages.Count();
    const int32_t samples = known ? pages[i].PageSamplesPerPixel : record->SamplesPerPixel;
    const int32_t bits = known ? pages[i].PageBitsPerSample : record->BitsPerSample;
    const TIOTIFFCompression compression = known ? pages[i].PageCompression : record->TIFF_Compression;
    const bool jpegPage = compression == ioTIFF_JPEG || compression == ioTIFF_OLDJPEG;
    record->PDF_Compression = samples == 1 && bits > 1 && !jpegPage ? kPdfCompressionLzw : kPdfCompressionJpeg;
  }
}

std::string PdfPagesTooSmall(TIEMView& strip, TVavodIvMIO& mio, const TPagePropertyList& pages) {
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    const TIOParamsVals* record = mio.GetParams(i);
    if (record == nullptr || (record->PDF_PaperWidth >= 1 && record->PDF_PaperHeight >= 1))
      continue;
    const int32_t dpiX = i < pages.Count() ? pages[i].PageDpiX : record->DpiX;
    const int32_t dpiY = i < pages.Count() ? pages[i].PageDpiY : record->DpiY;
    return FillPlaceholders(MsgText("MsgPageTooSmallForPdf"),
                            {{"%n1", std::to_string(i + 1)},
                             {"%n2", std::to_string(strip.ImageOriginalWidth(i)) + " x " +
                                         std::to_string(strip.ImageOriginalHeight(i))},
                             {"%n3", std::to_string(dpiX) + " x " + std::to_string(dpiY)}});
  }
  return {};
}

std::optional<std::string> VideoCodecFor(const std::string& fileName, TSaveWriter writer) {
  if (WriterOf(fileName, writer) != ioAVI) return std::string();
  return IEVideoCodecToWrite({});
}

TSaveOutcome WriteDocument(TVavodIvMIO& mio, const std::string& fileName, TSaveWriter writer,
                           const std::string& videoCodec, bool backup, THandleStream* backupOf,
                           const bool& abortRequested) {
  TSaveOutcome outcome;
  const TIOFileType type = WriterOf(fileName, writer);
  TIEMView* strip = mio.GetAttachedMView();
  if (type == ioUnknown || strip == nullptr || strip->ImageCount() == 0) return outcome;
  const int32_t pages = strip->ImageCount();
  std::error_code ec;
  IETakeFileWriteFailure();
  // Why the write failed as the file layer recorded it: a write the system refused names the
  // folder and the system's reason (a full disk), where a writer that stopped at it knows only
  // words of its own.
  TIEReason refused;
  try {
    if (backup && fs::exists(fileName, ec)) {
      std::unique_ptr<THandleStream> opened;
      if (backupOf == nullptr) {
        opened = OpenRegularFile(fs::canonical(fileName, ec).string());
        backupOf = opened.get();
      }
      if (backupOf != nullptr) outcome.BackupName = CopyToBackup(*backupOf, fileName);
      if (outcome.BackupName.empty()) {
        outcome.Error = ReplaceAll(MsgText("MsgBackupNotMade"), "%f", MakeBackupName(fileName));
        refused = IETakeFileWriteFailure();
        if (!refused.Empty()) outcome.Error += " " + ReasonText(refused);
        return outcome;
      }
    }
    bool pagesStopped = false;
    bool pagesMissing = false;
    const bool written = IEWriteFileReplacing(fileName, [&](TStream& stream) {
      pagesStopped = !WritePages(mio, stream, type, videoCodec);
      pagesMissing = !pagesStopped && (type == ioTIFF || type == ioDCX) && PagesWritten(stream, type) != pages;
      return !pagesStopped && !pagesMissing;
    });
    refused = IETakeFileWriteFailure();
    if (written) {
      outcome.Result = TSaveResult::Saved;
    } else {
      outcome.Result = abortRequested ? TSaveResult::Aborted : TSaveResult::Failed;
      // A page the temporary disk has no room for is told as a load tells it.
      if (pagesStopped) {
        outcome.Error = mio.NoRoomPage >= 0 ? TempDiskFullText(mio.NoRoomPage, mio.NoRoomBytes)
                        : !refused.Empty()  ? ReasonText(refused)
                                            : ReasonText(mio.Reason);
      } else if (pagesMissing) {
        outcome.Error = MsgText("MsgReadBackShort");
      }
    }
  } catch (const std::exception& e) {
    // The new file could not be made, flushed or put in place.
    outcome.Result = TSaveResult::Failed;
    refused = IETakeFileWriteFailure();
    outcome.Error = ReasonText(refused.Empty() ? IEWriteFailure(e) : refused);
  }
  // The document is as it was when the save failed or was stopped (unless it was written in
  // place and could not be put back, where the copy is the one the file had): the backup copy of
  // it goes, so that it takes no room the next save needs.
  if (outcome.Result != TSaveResult::Saved && !outcome.BackupName.empty() &&
      refused.Kind != TIEReasonKind::FileKeptAs) {
    fs::remove(outcome.BackupName, ec);
    outcome.BackupName.clear();
  }
  return outcome;
}

TSaveAsDialogSetup SaveAsDialogSetup(const std::string& docFileName, TSaveAsKind kind, bool dcxDocument) {
  const std::string multipage = MsgText("MsgMultipage") + " ";
  const std::string stem = fs::path(docFileName).stem().string();
  TSaveAsDialogSetup setup;
  switch (kind) {
    case TSaveAsKind::PDF:
      setup.FileName = stem + ".pdf";
      setup.Filters = {{multipage + "PDF", "*.pdf"}};
      break;
    case TSaveAsKind::EPS:
      setup.FileName = stem + ".eps";
      setup.Filters = {{multipage + "EPS", "*.eps"}};
      break;
    case TSaveAsKind::Document:
      setup.FileName = stem;
      setup.Filters = {{multipage + "DCX", "*.dcx"},
                       {multipage + "EPS", "*.eps"},
                       {multipage + "PDF", "*.pdf"},
                       {multipage + "TIFF", "*.tif;*.tiff"}};
      setup.FilterIndex = dcxDocument ? 1 : 4;
      setup.Advanced = dcxDocument;
      break;
  }
  return setup;
}

bool SaveAsKeepsDocument(bool dcxDocument, const std::string& target) {
  const std::string extension = LowerExtension(target);
  return dcxDocument ? extension == ".dcx" : extension == ".tif" || extension == ".tiff";
}

TChangedSourcesReport ChangedSourcesReport(TVavodIvMIO& mio, const std::vector<int32_t>& pages,
                                           TSourceFileStream* target, TChangedSourcesUse use) {
  struct TChanged {
    TSourceFileStream* Source;
    std::vector<int32_t> Pages, Lost;  // from 0
  };
  std::vector<TChanged> changed;
  const auto entry = [&changed](TSourceFileStream* source) -> TChanged& {
    for (TChanged& c : changed)
      if (c.Source == source) return c;
    return changed.emplace_back(TChanged{source, {}, {}});
  };
  if (target != nullptr && !target->Intact()) entry(target);
  for (const int32_t i : pages) {
    bool lost = false;
    TSourceFileStream* source = mio.ChangedSourceOf(i, &lost);
    if (source == nullptr) continue;
    TChanged& c = entry(source);
    c.Pages.push_back(i);
    if (lost) c.Lost.push_back(i);
  }
  TChangedSourcesReport report;
  if (changed.empty()) return report;
  for (const TChanged& c : changed) {
    std::string text = ReplaceAll(MsgText("MsgChangedFile"), "%f", fs::path(c.Source->Name()).filename().string());
    if (!c.Lost.empty()) {
      text += " " + ReplaceAll(MsgText("MsgChangedPagesLost"), "%n", PageNumberList(c.Lost));
    } else if (!c.Pages.empty()) {
      text += " " + ReplaceAll(MsgText("MsgChangedPagesRewritten"), "%n", PageNumberList(c.Pages));
    }
    report.Text += (report.Text.empty() ? "" : "\n") + text;
    report.Refused = report.Refused || !c.Lost.empty();
  }
  const bool overChanged = target != nullptr && !target->Intact();
  const bool save = use == TChangedSourcesUse::Save;
  report.Refused = report.Refused || use == TChangedSourcesUse::SendFile;
  report.Text += " " + MsgText(use == TChangedSourcesUse::SendFile ? "MsgChangedNotSent"
                               : report.Refused ? (save ? "MsgChangedNotSaved" : "MsgChangedNotWritten")
                               : overChanged    ? "MsgChangedSaveOver"
                               : save           ? "MsgChangedSave"
                                                : "MsgChangedWrite");
  return report;
}

uint16_t SaveAsOptionsPage(const std::string& extension) {
  return IEDocumentFileType(extension) == ioDCX ? iedpPCX : 0;
}

std::string NotADocumentKind(const std::string& fileName, const std::string& extractAll,
                             const std::string& extractSelected) {
  if (IEDocumentFileType(fileName) != ioUnknown) return {};
  std::string kinds;
  for (const TIEDocumentKind& kind : IEDocumentKinds()) {
    std::string extensions;
    for (const std::string& extension : kind.Extensions) extensions += (extensions.empty() ? "" : ", ") + extension;
    kinds += (kinds.empty() ? "" : ", ") + kind.Name + " (" + extensions + ")";
  }
  return FillPlaceholders(MsgText("MsgNotADocumentKind"), {{"%f", fs::path(fileName).filename().string()},
                                                           {"%M", kinds},
                                                           {"%f1", extractAll},
                                                           {"%f2", extractSelected}});
}
