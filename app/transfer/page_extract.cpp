// Extracting pages and splitting the document's file (see page_extract.h).
#include "app/transfer/page_extract.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/files/document_save.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/iefilereplace.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_page_appender.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"

namespace {

namespace fs = std::filesystem;

// The resolution a page without one is written with.
constexpr int32_t kDefaultDpi = 72;
// Points per inch of a PDF page.
constexpr double kPointsPerInch = 72.0;
// PDF compression of extracted pages: LZW.
constexpr uint8_t kPdfCompressionLZW = 5;

// Works in double, so pixels times 72 cannot overflow an int, and rounds to the nearest whole
// point: 2480 pixels at 300 dpi give 595.2, written as 595. With a dpi of 0 the divisor is 72 and
// the paper has as many points as the image has pixels.
int32_t PaperPoints(int32_t pixels, int32_t dpi) {
  return static_cast<int32_t>(std::nearbyint(pixels * kPointsPerInch / (dpi < 1 ? kDefaultDpi : dpi)));
}

// The PDF page of an image of that size at that resolution.
void SetPDFPaper(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, const std::string& title,
                 const std::string& author, TIOParamsVals& record) {
  record.PDF_PaperWidth = PaperPoints(width, dpiX);
  record.PDF_PaperHeight = PaperPoints(height, dpiY);
  record.PDF_Creator = kCreatorText;
  record.PDF_Compression = kPdfCompressionLZW;
  record.PDF_Title = title;
  record.PDF_Author = author;
}

// Device and inode are compared together, because an inode number is unique only within its own
// device.
bool SameIdentity(const struct stat& a, const TFileIdentity& b) { return TFileIdentity{a.st_dev, a.st_ino} == b; }

}  // namespace

// The rows must stand in the order of TExtractKind, since ExtractKindInfo uses the enum value as
// the index: SinglePDF is 7 and finds the eighth row. A new kind needs its row at the same place
// and the array size changed here and in the header.
const TExtractKindInfo kExtractKinds[11] = {
    {TExtractKind::BMP, "ss_BMP", "BMP", ".bmp", true},
    {TExtractKind::GIF, "ss_GIF", "GIF", ".gif", true},
    {TExtractKind::JPEG, "ss_JPEG", "JPEG", ".jpg", true},
    {TExtractKind::PCX, "ss_PCX", "PCX", ".pcx", true},
    {TExtractKind::PNG, "ss_PNG", "PNG", ".png", true},
    {TExtractKind::PXM, "ss_PXM", "PXM", ".pxm", false},
    {TExtractKind::TGA, "ss_TGA", "TGA", ".tga", true},
    {TExtractKind::SinglePDF, "sp_PDF", "PDF", ".pdf", false},
    {TExtractKind::SingleTIFF, "sp_TIFF", "TIFF", ".tif", false},
    {TExtractKind::MultiPDF, "mp_PDF", "PDF", ".pdf", false},
    {TExtractKind::MultiTIFF, "mp_TIFF", "TIFF", ".tif", false},
};

const TExtractKindInfo& ExtractKindInfo(TExtractKind kind) { return kExtractKinds[static_cast<size_t>(kind)]; }

bool IsTIFFKind(TExtractKind kind) { return kind == TExtractKind::SingleTIFF || kind == TExtractKind::MultiTIFF; }
bool IsPDFKind(TExtractKind kind) { return kind == TExtractKind::SinglePDF || kind == TExtractKind::MultiPDF; }
bool IsOneFileKind(TExtractKind kind) { return kind == TExtractKind::MultiPDF || kind == TExtractKind::MultiTIFF; }

// For example, MultiTIFF in menu 2 for the selected pages gives "mp_TIFF_2sel".
std::string ExtractItemName(TExtractKind kind, int32_t menu, bool allPages) {
  return std::string(ExtractKindInfo(kind).Stem) + "_" + std::to_string(menu) + (allPages ? "all" : "sel");
}

// Takes no name apart: it builds the 44 names there can be (11 kinds, 2 menus, all or sel) with
// ExtractItemName and compares each, so the two functions cannot drift apart. The match is exact,
// and the menu number is not part of the result.
std::optional<TExtractItem> ParseExtractItem(std::string_view name) {
  for (const TExtractKindInfo& info : kExtractKinds) {
    for (const int32_t menu : {1, 2}) {
      for (const bool all : {true, false}) {
        if (name == ExtractItemName(info.Kind, menu, all)) return TExtractItem{info.Kind, all};
      }
    }
  }
  return std::nullopt;
}

bool PageImageForExtraction(TIEMViewStore& strip, int32_t page, bool tiff, TIEBitmap& image) {
  if (strip.GetMIO().LacksOwnImage(page) || !strip.CopyToIEBitmap(page, image) || image.IsEmpty()) return false;
  if (!tiff && image.GetPixelFormat() != ie1g) image.SetPixelFormat(ie24RGB);
  return true;
}

// The forced format goes into a copy, so it reaches the record but not the page's own properties.
// Only the resolution is carried back to the page, as WritePropertiesToRecord may have corrected
// it.
void SetTIFFProperties(TPageProperties& page, TIOParamsVals& record, const TForcedFormat* forced) {
  TPageProperties written = page;
  if (forced != nullptr) {
    written.PageCompression = forced->ForcedCompression;
    written.PagePhotometric = forced->ForcedPhotometric;
    written.PageBitsPerSample = forced->ForcedBitsPerSample;
    written.PageSamplesPerPixel = forced->ForcedSamplesPerPixel;
  }
  WritePropertiesToRecord(written, record);
  page.PageDpiX = written.PageDpiX;
  page.PageDpiY = written.PageDpiY;
  // Tested on the finished record, not on the page's properties, so a forced format that asks for
  // a 1-bit palette is caught as well.
  if (record.BitsPerSample == 1 && record.SamplesPerPixel == 1 && record.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE)
    record.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
}

void SetPDFPage(const TPageProperties& page, int32_t width, int32_t height, TIOParamsVals& record) {
  SetPDFPaper(width, height, page.PageDpiX, page.PageDpiY, page.PageIPTCTitle, page.PageIPTCAuthor, record);
}

namespace {

// The stored form of page in out as a one-page little-endian TIFF.
bool LoadStoredForm(TStream& stored, TIETIFFHandler& out) {
  // The steps run in order and stop at the first that fails, so out may already be filled when the
  // result is false. Callers must use it only after true.
  stored.Seek(0, soBeginning);
  return out.LoadFromStream(stored) && out.CountPages() == 1 && out.SetByteOrder(true);
}

}  // namespace

bool UnreadPageAsStored(TVavodIvMIO& mio, int32_t page, TIETIFFHandler& out) {
  // The stored form is asked for only when the page lacks an image of its own. For any other page
  // the pointer stays null and the result is false.
  const std::shared_ptr<TStream> stored = mio.LacksOwnImage(page) ? mio.StoredTIFFPage(page) : nullptr;
  return stored != nullptr && LoadStoredForm(*stored, out);
}

bool WriteStoredPageFile(const std::string& target, TIETIFFHandler& page) {
  try {
    return IEWriteFileReplacing(target, [&](TStream& stream) { return TIFFPageAppender(stream).AppendStored(page); });
  } catch (const std::exception&) {
    return false;
  }
}

bool StoredPageAsIs(TVavodIvMIO& mio, int32_t page, const TPageProperties& properties, TIETIFFHandler& out) {
  // Such a page leaves before any property is compared: there are no pixels to code again, so its
  // stored bytes are used even if its properties differ.
  if (mio.LacksOwnImage(page)) return UnreadPageAsStored(mio, page, out);
  const TIOParamsVals* source = mio.GetParams(page);
  if (source == nullptr || mio.IsPageUnreadable(page)) return false;
  const std::shared_ptr<TStream> stored = mio.StoredTIFFPage(page);
  if (stored == nullptr) return false;
  const TPageProperties& p = properties;
  const TIOParamsVals& r = *source;
  // One changed field is enough to rule out the stored bytes: a page read at 300 dpi and since set
  // to 200 has to be written anew through its record. The IPTC captions are left out of the
  // comparison because their entry is rebuilt below.
  const bool asRead = p.PageCompression == r.TIFF_Compression && p.PagePhotometric == r.TIFF_PhotometInterpret &&
                      p.PageBitsPerSample == r.BitsPerSample && p.PageSamplesPerPixel == r.SamplesPerPixel &&
                      p.PageDpiX == r.DpiX && p.PageDpiY == r.DpiY && p.PageXPosition == r.TIFF_XPos &&
                      p.PageYPosition == r.TIFF_YPos && p.PageDocumentName == r.TIFF_DocumentName &&
                      p.PageDescription == r.TIFF_ImageDescription && p.PageName == r.TIFF_PageName &&
                      p.PageXMP == r.XMP_Info;
  // A file without a usable resolution does not hold the one the page is written with.
  if (!asRead || p.PageDpiX < 1 || p.PageDpiY < 1 || r.DpiDefaulted || r.EXIF_XResolution <= 0 ||
      r.EXIF_YResolution <= 0)
    return false;
  // The stored bytes would keep the palette interpretation, while SetTIFFProperties writes such a
  // page as BlackIsZero. Refusing it here sends it down that path.
  if (r.BitsPerSample == 1 && r.SamplesPerPixel == 1 && r.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE) return false;
  if (!LoadStoredForm(*stored, out)) return false;
  // The IPTC record as the TIFF writer stores it: LONGs, padded with zeros.
  TIOParamsVals captions;
  // The captions are merged into a local record, so the page's own source record stays as it was
  // read.
  captions.IPTC_Info.Assign(r.IPTC_Info);
  UpdateCaptions(p, captions);
  // The tag is looked up again after each deletion, because deleting shifts the entries behind it.
  // The loop also removes repeated IPTC entries, so at most the one built below remains.
  for (int32_t at = out.FindTag(0, tifftag::IPTC); at >= 0; at = out.FindTag(0, tifftag::IPTC)) out.DeleteTagAt(0, at);
  if (captions.IPTC_Info.Count() > 0) {
    TIETIFFEntry iptc;
    iptc.Tag = tifftag::IPTC;
    iptc.Type = tftLong;
    iptc.Data = captions.IPTC_Info.SaveToBuffer(false);
    // Rounds the length up to whole LONGs: 10 bytes become 12, the last two zero, and Count is
    // then 3. Count is in LONGs, not bytes, so it must be taken after the padding.
    iptc.Data.resize((iptc.Data.size() + 3) / 4 * 4, 0);
    iptc.Count = static_cast<uint32_t>(iptc.Data.size() / 4);
    // A value small enough for the entry's own field is stored inside the entry, as TIFF requires,
    // and Data is emptied. A longer one stays in Data.
    if (iptc.Data.size() <= iptc.Value.size()) {
      std::copy(iptc.Data.begin(), iptc.Data.end(), iptc.Value.begin());
      iptc.Data.clear();
    } else {
      iptc.Kind = TIETIFFValueKind::Copy;
    }
    out.Page(0)->push_back(std::move(iptc));
  }
  return true;
}

bool TDocumentFile::IsTarget(const std::string& target) const {
  // Without a name there is no document file to protect, so every target is allowed, even if
  // Identity is set.
  if (Name.empty()) return false;
  struct stat file {};
  if (::stat(target.c_str(), &file) == 0) {
    struct stat document {};
    if (Identity && SameIdentity(file, *Identity)) return true;
    // Name may by now stand for another file than the one opened, for instance after a replacement
    // on disk, so its present identity is compared as well. As stat follows links, symbolic and
    // hard links to the file are both found.
    if (::stat(Name.c_str(), &document) == 0 && SameIdentity(file, TFileIdentity{document.st_dev, document.st_ino}))
      return true;
  }
  // Comparing paths still works when a file does not exist and stat has nothing to compare. Each
  // call has its own error code, because a successful second call would clear the error of the
  // first.
  std::error_code ec, ec2;
  const fs::path a = fs::weakly_canonical(target, ec), b = fs::weakly_canonical(Name, ec2);
  return !ec && !ec2 && a == b;
}

std::string BackupFailedText(const std::string& target) {
  std::string text = ReplaceAll(MsgText("MsgBackupFailed"), "%f1", MakeBackupName(target));
  if (const TIEReason refused = IETakeFileWriteFailure(); !refused.Empty())
    text += " " + ReasonText(refused);
  return text;
}

bool KeepBackupOf(const std::string& target, std::string& backupName) {
  // Cleared first, so that a true result with an empty name tells the caller there was nothing to
  // keep.
  backupName.clear();
  std::error_code ec;
  if (!fs::exists(target, ec)) return true;
  const std::string resolved = fs::canonical(target, ec).string();
  std::unique_ptr<THandleStream> file = ec ? nullptr : OpenRegularFile(resolved);
  if (file == nullptr) return false;
  // The bytes are read through the resolved path, but the backup is named after target as given,
  // which is the name BackupFailedText shows too.
  backupName = CopyToBackup(*file, target);
  return !backupName.empty();
}

namespace {

// The loop of one extraction.
class TExtraction {
 public:
  TExtraction(TIEMViewStore& strip, TPagePropertyList& properties, TVavodIvIO& io, const TExtractJob& job,
              const TExtractStep& step)
      : Strip(strip), Properties(properties), IO(io), Job(job), Step(step), Tiff(IsTIFFKind(job.Kind)) {}

  // All or nothing: the old file is loaded into chain, every page is added there in memory, and
  // name is written once at the end. A page that cannot be prepared fails the whole job here,
  // whereas WriteOneTIFF and WriteOnePDF skip it.
  TExtractResult Append(TStream& target, const std::string& name) {
    const std::string shown = fs::path(name).filename().string();
    target.Seek(0, soBeginning);
    TIETIFFHandler chain;
    bool failed = !chain.LoadFromStream(target);
    try {
      for (size_t k = 0; !failed && k < Job.Pages.size(); ++k) {
        const int32_t page = Job.Pages[k];
        // A stop counts as a failure here, so Result carries both Aborted and the name in Failed,
        // and nothing is saved.
        if (!Continue(page)) failed = true;
        // A page kept as it is stored joins the chain as it is; any other is written as a TIFF
        // file of its own in memory, whose page joins the chain.
        TMemoryStream one;
        TIETIFFHandler stored;
        bool joined = false;
        if (!failed && StoredPage(page, stored) && stored.SaveToStream(one)) {
          one.Seek(0, soBeginning);
          joined = chain.InsertPagesFromStream(one, chain.CountPages());
        }
        // The stored form may have been saved into this stream and then refused by the chain. Its
        // bytes must go before WritePage starts a new TIFF in the same stream.
        if (!joined) one.Clear();
        // The index is 0 because the page is alone in its file; its place in the chain comes from
        // the insert position, which is the current page count.
        if (!failed && !joined) failed = !Prepare(page) || !WritePage(one, 0);
        one.Seek(0, soBeginning);
        if (!failed && !joined) failed = !chain.InsertPagesFromStream(one, chain.CountPages());
        if (!failed) ++Result.Written;
      }
      if (!failed) failed = !chain.SaveToFile(name);
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed) {
      Result.Written = 0;
      Result.Failed.push_back(shown);
    }
    return Result;
  }

  TExtractResult Run() {
    if (!IsOneFileKind(Job.Kind)) {
      WriteEachPage();
    } else {
      const std::string name = GetFN(std::string(ExtractKindInfo(Job.Kind).Extension), Job.Mask,
                                     Job.AllPages ? kMaskAllPages : kMaskSelectedPages, Job.Names);
      const std::string target = Job.Folder + name;
      // Checked before any page is prepared, so a refused target leaves Written at 0 and the step
      // uncalled. WriteEachPage makes the same check for each name.
      if (Job.Document.IsTarget(target)) {
        Result.Refused.push_back(name);
      } else if (!(Tiff ? WriteOneTIFF(target) : WriteOnePDF(target))) {
        // Written was counted up while pages went into the file; without the file none of them
        // counts.
        Result.Written = 0;
        Result.Failed.push_back(name);
      }
    }
    return Result;
  }

 private:
  // False when the extraction is to stop before page.
  bool Continue(int32_t page) {
    // An empty step lets the extraction run to its end. Aborted is set only here, so it tells a
    // stop by the caller from a write error.
    if (Step && !Step(Result.Written, page)) Result.Aborted = true;
    return !Result.Aborted;
  }

  // Page as a one-page little-endian TIFF of its stored form, when a TIFF extraction writes it
  // so: a page that could not be read, whatever the extraction asks (UnreadPageAsStored); a
  // page of a TIFF document that the extraction writes as it is (no forced format,
  // StoredPageAsIs). False otherwise.
  bool StoredPage(int32_t page, TIETIFFHandler& out) {
    if (!Tiff) return false;
    if (UnreadPageAsStored(Strip.GetMIO(), page, out)) return true;
    // The bound check must come before Properties[page] below. A page past the end of the list has
    // no properties to compare and is written through Prepare.
    if (!Job.TiffDocument || Job.Forced != nullptr || page >= Properties.Count()) return false;
    return StoredPageAsIs(Strip.GetMIO(), page, Properties[page], out);
  }

  // A new file of the one page of the handler, put in place of target by the batch's commit;
  // false when it could not be written.
  static bool WriteStoredFile(TIEFileReplaceBatch& batch, const std::string& target, TIETIFFHandler& page) {
    try {
      return batch.Write(target, [&](TStream& stream) { return TIFFPageAppender(stream).AppendStored(page); });
    } catch (const std::exception&) {
      return false;
    }
  }

  // Puts page into the work image and its properties into the work image's record.
  bool Prepare(int32_t page) {
    TIEBitmap& image = *IO.GetIEBitmap();
    TIOParamsVals* source = Strip.GetMIO().GetParams(page);
    // The image is copied into IO's own bitmap, so the conversion to 24 bits leaves the page in
    // the strip untouched.
    if (source == nullptr || !PageImageForExtraction(Strip, page, Tiff, image)) return false;
    TIOParamsVals& p = IO.Params();
    if (Job.TiffDocument && page < Properties.Count()) {
      TPageProperties& properties = Properties[page];
      // The record is shared by all pages of the job, so the previous page's IPTC data must be
      // replaced before SetTIFFProperties or UpdateCaptions puts this page's captions over it.
      p.IPTC_Info.Assign(source->IPTC_Info);
      if (Tiff) {
        p.GetImagingAnnot().Assign(source->GetImagingAnnot());
        p.ImagingAnnotTag = source->ImagingAnnotTag;
        SetTIFFProperties(properties, p, Job.Forced);
      } else {
        // The loop holds pointers into the property list, so a resolution below 1 becomes 72 in
        // the list itself, and SetPDFPage further down reads the corrected value.
        for (int32_t* dpi : {&properties.PageDpiX, &properties.PageDpiY}) {
          if (*dpi < 1) *dpi = kDefaultDpi;
        }
        p.SetDpiX(properties.PageDpiX);
        p.SetDpiY(properties.PageDpiY);
      }
      if (Job.Kind == TExtractKind::JPEG) UpdateCaptions(properties, p);
      if (IsPDFKind(Job.Kind)) SetPDFPage(properties, image.GetWidth(), image.GetHeight(), p);
    } else {
      p.SetDpiX(source->DpiX < 1 ? kDefaultDpi : source->DpiX);
      p.SetDpiY(source->DpiY < 1 ? kDefaultDpi : source->DpiY);
      // Uses the resolution just set on the record, so a source dpi of 0 already counts as 72. The
      // empty title and author replace whatever the record held.
      if (IsPDFKind(Job.Kind)) SetPDFPaper(image.GetWidth(), image.GetHeight(), p.DpiX, p.DpiY, {}, {}, p);
    }
    return true;
  }

  // One file per page. The pages written as stored are flushed to disk together, after the
  // last page (or a stop), and only then take their names.
  void WriteEachPage() {
    const std::string extension(ExtractKindInfo(Job.Kind).Extension);
    TIEFileReplaceBatch batch;
    for (const int32_t page : Job.Pages) {
      if (!Continue(page)) break;
      // Page indexes start at 0 and the numbers in names at 1, so page 0 is named as 1.
      const std::string name = GetFN(extension, Job.Mask, page + 1, Job.Names);
      const std::string target = Job.Folder + name;
      if (Job.Document.IsTarget(target)) {
        Result.Refused.push_back(name);
        continue;
      }
      std::string backup;
      TIETIFFHandler stored;
      const bool asStored = StoredPage(page, stored);
      // The page is prepared before the backup is made, so a page without a usable image leaves no
      // backup behind. A failed backup skips the page, and the existing target is not overwritten.
      if ((!asStored && !Prepare(page)) || (Job.Backup && !KeepBackupOf(target, backup))) {
        Result.Failed.push_back(name);
        continue;
      }
      if (asStored) {
        if (WriteStoredFile(batch, target, stored)) {
          // Counted before the file has its name; the loop over Commit's result takes the count
          // back for those that fail.
          ++Result.Written;
          continue;
        }
        // A stored form that cannot be written as it is: the page is coded again.
        if (!Prepare(page)) {
          Result.Failed.push_back(name);
          continue;
        }
      }
      IO.SaveToFile(target);
      if (IO.Aborting) {
        Result.Failed.push_back(name);
      } else {
        ++Result.Written;
      }
    }
    // A name given to the batch is the folder and the page's name.
    for (const std::string& target : batch.Commit()) {
      --Result.Written;
      Result.Failed.push_back(target.substr(Job.Folder.size()));
    }
  }

  // The work image with its record as the next page of pages.
  bool WritePage(TIFFPageAppender& pages, int32_t index) {
    // The progress record points at this same flag, so a value left by an earlier write would
    // reach the new one as a request to stop.
    IO.Aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &IO.Aborting;
    IO.Params().SetPageIndex(index);
    return pages.Append(*IO.GetIEBitmap(), IO.Params(), progress);
  }
  bool WritePage(TStream& stream, int32_t index) {
    TIFFPageAppender pages(stream);
    return WritePage(pages, index);
  }

  // Every page into one new TIFF file in one pass; pages written before a stop are kept.
  bool WriteOneTIFF(const std::string& target) {
    bool failed = false;
    try {
      IEWriteFileReplacing(target, [&](TStream& stream) {
        TIFFPageAppender pages(stream);
        for (const int32_t page : Job.Pages) {
          if (!Continue(page)) break;
          // If the appender refuses the stored form, control falls through to Prepare and the page
          // is coded again.
          if (TIETIFFHandler stored; StoredPage(page, stored) && pages.AppendStored(stored)) {
            ++Result.Written;
            continue;
          }
          if (!Prepare(page)) continue;
          // The index is the number of pages written, not the loop position, so a skipped page
          // leaves no gap: if the second of three cannot be prepared, the others get 0 and 1.
          if (!WritePage(pages, Result.Written)) {
            failed = true;
            break;
          }
          ++Result.Written;
        }
        // False when no page was written, so a stop before the first page or a job whose pages all
        // fail does not count as a file.
        return !failed && Result.Written > 0;
      });
    } catch (const std::exception&) {
      failed = true;
    }
    return !failed && Result.Written > 0;
  }

  // Every page into one PDF document, begun with the first page's record (its document
  // information) and written at its end; pages added before a stop are kept.
  bool WriteOnePDF(const std::string& target) {
    bool begun = false;
    for (const int32_t page : Job.Pages) {
      if (!Continue(page)) break;
      if (!Prepare(page)) continue;
      // The document is begun only once a page has been prepared, because its record must be
      // filled by then. If no page can be prepared, BeginPDFDocument is not called and the result
      // is false.
      if (!begun) {
        IO.BeginPDFDocument(target);
        begun = !IO.Aborting;
        if (!begun) return false;
      }
      IO.AddPDFDocumentPage();
      if (IO.Aborting) break;
      ++Result.Written;
    }
    if (!begun) return false;
    IO.EndPDFDocument();
    return !IO.Aborting;
  }

  TIEMViewStore& Strip;
  TPagePropertyList& Properties;
  TVavodIvIO& IO;
  // Job and Step are references like the members above, so the caller's objects must outlive this
  // one. Both public functions use it as a temporary within a single statement.
  const TExtractJob& Job;
  const TExtractStep& Step;
  const bool Tiff;
  TExtractResult Result;
};

}  // namespace

TExtractResult ExtractPages(TIEMViewStore& strip, TPagePropertyList& properties, TVavodIvIO& io,
                            const TExtractJob& job, const TExtractStep& step) {
  return TExtraction(strip, properties, io, job, step).Run();
}

TExtractResult AppendPagesToTIFF(TIEMViewStore& strip, TPagePropertyList& properties, TVavodIvIO& io,
                                 const TExtractJob& job, TStream& target, const std::string& name,
                                 const TExtractStep& step) {
  // The kind is changed in a copy, and before TExtraction is built, because its constructor
  // derives Tiff from it. With another kind StoredPage would refuse every page and Prepare would
  // convert the images.
  TExtractJob tiff = job;
  tiff.Kind = TExtractKind::MultiTIFF;
  return TExtraction(strip, properties, io, tiff, step).Append(target, name);
}

int32_t CountSourcePages(TStream& source) {
  source.Seek(0, soBeginning);
  return CountTiffPages(source);
}

int32_t KeepPageRange(TStream& source, const std::string& target, int32_t a, int32_t b) {
  source.Seek(0, soBeginning);
  TIETIFFHandler handler;
  if (!handler.LoadFromStream(source) || handler.CountPages() == 0) return 0;
  const int32_t last = handler.CountPages() - 1;
  // With 5 pages, a = 7 and b = 2 give first 2 and end 4, so three pages remain. A range wholly
  // outside, such as 8 to 9, keeps the last page; at least one page is always left.
  const int32_t first = std::clamp(std::min(a, b), 0, last);
  const int32_t end = std::clamp(std::max(a, b), 0, last);
  // Pages are deleted from the back, the tail before the head, so the indexes still to be deleted
  // do not shift.
  for (int32_t page = last; page > end; --page) handler.DeletePage(page);
  for (int32_t page = first - 1; page >= 0; --page) handler.DeletePage(page);
  try {
    if (!handler.SaveToFile(target)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return handler.CountPages();
}
