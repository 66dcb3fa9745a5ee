// The multi-page component: attachment to the strip, the page records, dispatch by name and
// content, and the TIFF document load and save.
#include "io/vavodivmio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/iefiles.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "core/ietempfiles.h"
#include "io/acquisition.h"
#include "io/iefilereplace.h"
#include "io/iodetect.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_page_appender.h"
#include "io/tiff/tiff_stored_page.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivio.h"
#include "io/vavodivmio_pages.h"
#include "platform/iedownload.h"
#include "processing/ieresample.h"

namespace {

// Delay given to every page a TIFF load puts into the strip.
constexpr int32_t kPageDelayTime = 100;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The extension with its dot, in lower case; "" when the name has none.
std::string LowerExtension(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) return {};
  std::string extension = fileName.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Bytes a page takes in the strip's store: its rows, its palette and its alpha channel.
int64_t StoredBytes(TIEBitmap& image) {
  int64_t bytes = int64_t(image.GetRowLen()) * image.GetHeight() + (image.GetPixelFormat() == ie8p ? 768 : 0);
  if (image.HasAlphaChannel()) bytes += 1 + (int64_t(image.GetWidth()) + 3) / 4 * 4 * image.GetHeight();
  return bytes;
}

// The offset of the first IFD, from the TIFF header at the start of the chain; false without
// a header.
bool ReadFirstIFD(TStream& chain, uint32_t& ifd) {
  const std::optional<TIFFHeader> header = TIFFReadHeader(chain, 0);
  if (!header) return false;
  ifd = header->FirstIFD;
  return true;
}

// "Page 3" or "Pages 3, 7, 12" (numbers from 1, as the user counts).
std::string PageList(const std::vector<int32_t>& pages) {
  std::string text = pages.size() == 1 ? "Page " : "Pages ";
  for (size_t k = 0; k < pages.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(pages[k]);
  return text;
}

// Why the pages could not be read, with what became of them and, when the load budget refused
// one of them, why it refused the first such page (refusedPage).
TIEReason UnreadablePagesReason(const TIEPageSource& source, const std::vector<int32_t>& pages,
                                const TIEReason& refusal, int32_t refusedPage) {
  const TIEReasonKind kind = source.UnreadableKind();
  const char* note = kind == TIEReasonKind::PagesKeptStored   ? "kept as stored in the file."
                     : kind == TIEReasonKind::FrameUnreadable ? "the frames before it were loaded."
                                                              : "kept in place without an image.";
  TIEReason reason{kind, {pages.begin(), pages.end()}, {}, PageList(pages) + " could not be read; " + note, nullptr, 0};
  if (!refusal.Empty()) {
    reason.Text += " Page " + std::to_string(refusedPage) + ": " + refusal.Text;
    reason.Cause = std::make_shared<const TIEReason>(refusal);
    reason.CausePage = refusedPage;
  }
  return reason;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

// The pages of TIFF data at the stream position, read through the single-image component's
// TIFF reader. The page chain is walked once; once the reader has counted the pages as that
// walk did, every further page is shown to it as a chain of one page (tiff_chain_view.h), so
// that a document is not walked again for each page.
class TTIFFPageSource final : public TIEPageSource {
 public:
  explicit TTIFFPageSource(TStream& stream) : chain_(stream, stream.Position()), reader_(scratch_) {
    pages_ = TIFFWalkChain(chain_, littleEndian_);
    // The pages are made square by the load frame, with the page records' setters.
    reader_.AutoAdjustDPI = false;
  }

  TIOFileType FileType() const override { return ioTIFF; }

  int64_t DeclaredBytes() override {
    int64_t bytes = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(pages_.size()); ++i) bytes += DeclaredPageBytes(i);
    return bytes;
  }

  int64_t DeclaredPageBytes(int32_t i) override {
    if (i < 0 || static_cast<size_t>(i) >= pages_.size()) return 0;
    return TIFFDeclaredPageBytes(chain_, pages_[static_cast<size_t>(i)].IFD, littleEndian_);
  }

  int32_t ReadPage(int32_t i, TIEBitmap& image, TIOParamsVals& params, bool& failed) override {
    if (shortChain_) {
      params.SetPageIndex(0);
      ShowPage(static_cast<size_t>(i));
    }
    chain_.Seek(0, soBeginning);
    reader_.SetAttachedIEBitmap(&image);
    reader_.Params().Assign(params);
    const int32_t reported = reader_.LoadFromStreamTIFF(chain_);
    reader_.SetAttachedIEBitmap(&scratch_);
    params.Assign(reader_.Params());
    if (i == 0) {
      count_ = reported;
      shortChain_ = count_ > 1 && static_cast<size_t>(count_) == pages_.size();
    }
    if (shortChain_) params.SetPageCount(count_);
    failed = reader_.Aborting;
    return count_;
  }

  std::shared_ptr<TStream> StoredPage(int32_t i) override {
    if (static_cast<size_t>(i) >= pages_.size()) return nullptr;
    ShowPage(static_cast<size_t>(i));
    chain_.Seek(0, soBeginning);
    std::shared_ptr<TStream> kept;
    try {
      TIETIFFHandler stored;
      // Documents are written little-endian: the page is turned now, when it can be.
      if (stored.LoadFromStream(chain_) && stored.CountPages() == 1 && stored.SetByteOrder(true)) {
        auto file = std::make_shared<TIETemporaryFileStream>(IETempPath(), "PAGE");
        if (stored.SaveToStream(*file, 0)) kept = std::move(file);
      }
    } catch (const std::exception&) {
      kept.reset();
    }
    chain_.ShowWholeChain();
    return kept;
  }

  TIEReasonKind UnreadableKind() const override { return TIEReasonKind::PagesKeptStored; }

  void PageStored(TIEMView& view, int32_t at, const TIOParamsVals&) override {
    view.SetImageDelayTime(at, kPageDelayTime);
  }

 private:
  void ShowPage(size_t i) {
    chain_.ShowFirstIFD(pages_[i].IFD, littleEndian_);
    chain_.CutChainAt(pages_[i].Link);
  }

  TIFFChainView chain_;
  bool littleEndian_ = true;
  std::vector<TIFFChainPage> pages_;
  TIEBitmap scratch_;  // the reader's image between pages
  TVavodIvIO reader_;
  int32_t count_ = 0;
  bool shortChain_ = false;
};

}  // namespace

TVavodIvMIO::TVavodIvMIO() = default;

TVavodIvMIO::~TVavodIvMIO() {
  ModelessAcquisition.reset();
  Detach();
}

// ---------------------------------------------------------------------------------------------
// Attachment

void TVavodIvMIO::Detach() {
  if (View != nullptr) View->UnregisterChangeListener(ViewNotifyHandle);
  View = nullptr;
  ViewNotifyHandle = -1;
}

void TVavodIvMIO::SetAttachedMView(TIEMView* view) {
  Detach();
  View = view;
  if (View == nullptr) return;
  ViewNotifyHandle = View->RegisterChangeListener(
      [this](TIEMViewChange change, int32_t first, int32_t second, bool destroying) {
        ViewChanged(static_cast<int>(change), first, second, destroying);
      });
  while (ParamsCount() < View->ImageCount()) InsertParams(ParamsCount());
}

void TVavodIvMIO::ViewChanged(int kind, int32_t first, int32_t second, bool destroying) {
  if (destroying) {
    // The strip is going: nothing to unregister from.
    View = nullptr;
    ViewNotifyHandle = -1;
    return;
  }
  switch (static_cast<TIEMViewChange>(kind)) {
    case TIEMViewChange::Insert: InsertParams(first); break;
    case TIEMViewChange::Delete: DeleteParams(first); break;
    case TIEMViewChange::Move: MoveParams(first, second); break;
    case TIEMViewChange::Exchange: ExchangeParams(first, second); break;
  }
}

// ---------------------------------------------------------------------------------------------
// Page parameters

TIOParamsVals* TVavodIvMIO::GetParams(int32_t i) const {
  if (i < 0 || i >= ParamsCount()) return nullptr;
  return ParamsList[static_cast<size_t>(i)].Params.get();
}

bool TVavodIvMIO::IsPageUnreadable(int32_t i) const {
  return i >= 0 && i < ParamsCount() && ParamsList[static_cast<size_t>(i)].Unreadable;
}

TVavodIvMIO::TStoredEncoding TVavodIvMIO::EncodingOf(const TIOParamsVals& params) {
  return TStoredEncoding{params.TIFF_Compression, params.TIFF_PhotometInterpret, params.BitsPerSample,
                         params.SamplesPerPixel};
}

bool TVavodIvMIO::HoldsStoredGrid(int32_t i, TStream& stored) const {
  // Without a strip there is no page image to tell apart from the stored one, and a form whose
  // directory cannot be read says nothing against the loader (nor can its data be written).
  if (View == nullptr) return true;
  try {
    const std::optional<TIFFIFDContext> ifd = TIFFStoredPageIFD(stored);
    return !ifd || (ifd->TIFFTagValue(tifftag::ImageWidth, 0) == View->ImageOriginalWidth(i) &&
                    ifd->TIFFTagValue(tifftag::ImageLength, 0) == View->ImageOriginalHeight(i));
  } catch (const std::exception&) {
    return true;
  }
}

void TVavodIvMIO::SetStoredPage(int32_t i, std::shared_ptr<TStream> stored, bool unreadable,
                                TIOFileType storedType) {
  if (i < 0 || i >= ParamsCount()) return;
  TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  record.StoredEncoding = EncodingOf(*record.Params);
  record.StoredCurrent = stored != nullptr;
  // The pixels count as the form's only while they are the file's own. Those a load turned
  // upright or made square (the loader says so in the record), or whose size is not the
  // form's, are the page's: a save writes them as the window holds them, in the grid of their
  // resolution and objects, once the page changes; untouched, the page still is its file's page
  // and goes as it is stored.
  record.PixelsStored =
      stored != nullptr && (unreadable || (!record.Params->LoadChangedPixels &&
                                           (storedType != ioTIFF || HoldsStoredGrid(i, *stored))));
  record.Stored = std::move(stored);
  record.StoredType = storedType;
  record.Unreadable = record.StandIn = unreadable;
  record.PrintToSettle.reset();
}

void TVavodIvMIO::PageChanged(int32_t i) {
  if (i < 0 || i >= ParamsCount()) return;
  TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  record.StoredCurrent = false;
  record.PrintToSettle.reset();
}

void TVavodIvMIO::PixelsChanged(int32_t i) {
  if (i < 0 || i >= ParamsCount()) return;
  PageChanged(i);
  ParamsList[static_cast<size_t>(i)].PixelsStored = false;
}

void TVavodIvMIO::ForgetStoredPage(int32_t i) {
  if (i < 0 || i >= ParamsCount()) return;
  TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  record.Stored.reset();
  record.StoredCurrent = record.PixelsStored = record.Unreadable = record.StandIn = false;
  record.PrintToSettle.reset();
}

bool TVavodIvMIO::HasStoredForm(int32_t i, TIOFileType format) const {
  if (i < 0 || i >= ParamsCount()) return false;
  const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  return record.Stored != nullptr && record.StoredType == format;
}

bool TVavodIvMIO::WritesStoredPage(int32_t i) const { return StoredFormFor(i, ioTIFF) != nullptr; }

bool TVavodIvMIO::WritesStoredDcxPage(int32_t i) const { return StoredFormFor(i, ioDCX) != nullptr; }

std::shared_ptr<TStream> TVavodIvMIO::StoredTIFFPage(int32_t i) const { return StoredFormFor(i, ioTIFF); }

std::shared_ptr<TStream> TVavodIvMIO::StoredImageData(int32_t i) const {
  if (i < 0 || i >= ParamsCount()) return nullptr;
  const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  if (record.StoredType != ioTIFF || !record.PixelsStored || record.Unreadable || !StoredIntact(record))
    return nullptr;
  return record.Stored;
}

bool TVavodIvMIO::KeepsStoredImageData(int32_t i, TIOTIFFCompression compression,
                                       TIOTIFFPhotometInterpret photometric, int32_t bitsPerSample,
                                       int32_t samplesPerPixel) const {
  return StoredImageData(i) != nullptr &&
         ParamsList[static_cast<size_t>(i)].StoredEncoding ==
             TStoredEncoding{compression, photometric, bitsPerSample, samplesPerPixel};
}

void TVavodIvMIO::RenameStoredEncoding(int32_t i) {
  if (StoredImageData(i) == nullptr) return;
  TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  record.StoredEncoding = EncodingOf(*record.Params);
}

bool TVavodIvMIO::KeepStoredPage(int32_t i, const std::string& key) {
  std::erase_if(KeptStoredPages, [&](const TKeptStoredPage& kept) { return kept.Key == key; });
  if (i < 0 || i >= ParamsCount()) return false;
  const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  // A page that could not be read is kept whatever became of its stand-in image: its mark and
  // the stored form it is written as (none for a format without one).
  if (!record.Unreadable && (record.Stored == nullptr || !record.PixelsStored)) return false;
  TKeptStoredPage kept;
  kept.Key = key;
  kept.Stored = record.Stored;
  kept.StoredType = record.StoredType;
  kept.Unreadable = record.Unreadable;
  kept.Encoding = record.StoredEncoding;
  kept.WholePage = record.StoredCurrent || record.Unreadable;
  if (kept.WholePage && DirectoryPrint) kept.Print = DirectoryPrint(i);
  KeptStoredPages.push_back(std::move(kept));
  return true;
}

bool TVavodIvMIO::RestoreStoredPage(int32_t i, const std::string& key, bool pixelsPutBack) {
  const auto kept = std::find_if(KeptStoredPages.begin(), KeptStoredPages.end(),
                                 [&](const TKeptStoredPage& k) { return k.Key == key; });
  if (kept == KeptStoredPages.end()) return false;
  TKeptStoredPage page = std::move(*kept);
  KeptStoredPages.erase(kept);
  if (i < 0 || i >= ParamsCount()) return false;
  // Pixels written since the step, and not by this undo, are not those of the form.
  if (!pixelsPutBack && !page.Unreadable && !ParamsList[static_cast<size_t>(i)].PixelsStored) return false;
  SetStoredPage(i, std::move(page.Stored), page.Unreadable, page.StoredType);
  // The pixels are what the form holds; the directory only once the rest of the page is found
  // as it was (SettleRestoredPages).
  TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  record.StoredEncoding = page.Encoding;
  record.StoredCurrent = false;
  if (page.WholePage) record.PrintToSettle = std::move(page.Print);
  return true;
}

void TVavodIvMIO::SettleRestoredPages() {
  for (int32_t i = 0; i < ParamsCount(); ++i) {
    TPageRecord& record = ParamsList[static_cast<size_t>(i)];
    if (!record.PrintToSettle) continue;
    const std::string print = DirectoryPrint ? DirectoryPrint(i) : std::string();
    record.StoredCurrent = record.PixelsStored && print == *record.PrintToSettle;
    record.PrintToSettle.reset();
  }
}

void TVavodIvMIO::ForgetKeptStoredPages() { KeptStoredPages.clear(); }

bool TVavodIvMIO::StoredIntact(const TPageRecord& record) {
  if (record.Stored == nullptr) return false;
  TSourceFileStream* source = record.Stored->HeldSource();
  return source == nullptr || source->Intact();
}

std::shared_ptr<TStream> TVavodIvMIO::StoredFormFor(int32_t i, TIOFileType format) const {
  if (i < 0 || i >= ParamsCount()) return nullptr;
  const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  if (record.StoredType != format || !(record.StoredCurrent || LacksOwnImage(i)) || !StoredIntact(record))
    return nullptr;
  return record.Stored;
}

TSourceFileStream* TVavodIvMIO::ChangedSourceOf(int32_t i, bool* lost) const {
  if (i < 0 || i >= ParamsCount()) return nullptr;
  const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  if (record.Stored == nullptr || !(record.StoredCurrent || LacksOwnImage(i)) || StoredIntact(record)) return nullptr;
  if (lost != nullptr) *lost = LacksOwnImage(i);
  return record.Stored->HeldSource();
}

bool TVavodIvMIO::LacksOwnImage(int32_t i) const {
  if (i < 0 || i >= ParamsCount()) return false;
  const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
  return record.Unreadable && (record.StandIn || View == nullptr || View->ImageOriginalWidth(i) == 0);
}

void TVavodIvMIO::InsertParams(int32_t i) {
  if (i < 0 || i > ParamsCount()) return;
  TPageRecord record;
  record.Params = std::make_unique<TIOParamsVals>();
  if (!ParamsList.empty())
    record.Params->AssignCompressionInfo(i < ParamsCount() ? *GetParams(i) : *ParamsList.back().Params);
  ParamsList.insert(ParamsList.begin() + i, std::move(record));
}

void TVavodIvMIO::DeleteParams(int32_t i) {
  if (i >= 0 && i < ParamsCount()) ParamsList.erase(ParamsList.begin() + i);
}

void TVavodIvMIO::MoveParams(int32_t i, int32_t j) {
  if (i < 0 || i >= ParamsCount() || j < 0 || i == j) return;
  const bool append = j >= ParamsCount();
  TPageRecord record = std::move(ParamsList[static_cast<size_t>(i)]);
  ParamsList.erase(ParamsList.begin() + i);
  ParamsList.insert(append ? ParamsList.end() : ParamsList.begin() + j, std::move(record));
}

void TVavodIvMIO::ExchangeParams(int32_t i, int32_t j) {
  if (GetParams(i) == nullptr || GetParams(j) == nullptr) return;
  std::swap(ParamsList[static_cast<size_t>(i)], ParamsList[static_cast<size_t>(j)]);
}

void TVavodIvMIO::DuplicateFirstParams() {
  if (ParamsList.empty()) return;
  TIOParamsVals first;
  first.AssignCompressionInfo(*ParamsList.front().Params);
  for (size_t k = 1; k < ParamsList.size(); ++k) ParamsList[k].Params->AssignCompressionInfo(first);
}

// ---------------------------------------------------------------------------------------------
// Events

void TVavodIvMIO::ReportProgress(int32_t percent) {
  if (OnProgress) OnProgress(*this, percent);
}

void TVavodIvMIO::DoFinishWork() {
  ReportProgress(100);
  if (OnFinishWork) OnFinishWork(*this);
}

void TVavodIvMIO::UpdateView() {
  if (View != nullptr) View->Update();
}

// ---------------------------------------------------------------------------------------------
// Loading

void TVavodIvMIO::LoadFromFile(const std::string& fileName) {
  const std::string name = Trimmed(fileName);
  Aborting = true;
  if (name.empty()) return;
  if (IEGetURLType(name) != 0) {
    LoadFromURL(name);
    return;
  }
  Aborting = false;
  const std::string extension = LowerExtension(name);
  if (OneOf(extension, {".tif", ".tiff", ".fax", ".g3f", ".g3n", ".xif"})) {
    LoadFromFileTIFF(name);
    return;
  }
  if (extension == ".gif") {
    LoadFromFileGIF(name);
    return;
  }
  if (extension == ".dcx") {
    LoadFromFileDCX(name);
    return;
  }
  if (extension == ".ico") {
    LoadFromFileICO(name);
    return;
  }
  if (OneOf(extension, {".dicom", ".dcm", ".dic"})) {
    LoadFromFileDICOM(name);
    return;
  }
  if (extension == ".avi") {
    LoadFromFileAVI(name);
    return;
  }
  if (View == nullptr) return;
  if (!IEIsReadableExtension(name)) {
    // Only video files remain.
    LoadFromFileVideo(name);
    return;
  }
  // Any other image: one page, loaded by the strip itself, before the selected page.
  const int32_t selected = View->SelectedImage();
  const int32_t at = selected >= 0 ? selected : View->ImageCount();
  if (!View->InsertImage(at)) {
    Aborting = true;
    return;
  }
  if (!View->LoadImageFromFile(at, name, AutoAdjustDPI)) {
    View->DeleteImage(at);
    Aborting = true;
  }
}

void TVavodIvMIO::LoadFromURL(const std::string& address) {
  Aborting = false;
  ClearFailure();
  TIEDownloadOptions options;
  options.ProxyAddress = ProxyAddress;
  options.ProxyUser = ProxyUser;
  options.ProxyPassword = ProxyPassword;
  options.CertificateAuthorities = DownloadCertificateAuthorities;
  TMemoryStream stream;
  const TIEDownloadResult result = IEDownloadURL(
      address, stream, options, [this](int32_t percent) { ReportProgress(percent); }, [this] { return Aborting; });
  if (!result.Ok) {
    Fail(IEDownloadFailure(result));
    DoFinishWork();
    return;
  }
  LastFileName = address;
  stream.Seek(0, soBeginning);
  const TIOFileType type = IEDetectStreamFormat(stream);
  stream.Seek(0, soBeginning);
  switch (type) {
    case ioTIFF: LoadFromStreamTIFF(stream); break;
    case ioGIF: LoadFromStreamGIF(stream); break;
    case ioICO: LoadFromStreamICO(stream); break;
    case ioDCX: LoadFromStreamDCX(stream); break;
    case ioDICOM: LoadFromStreamDICOM(stream); break;
    default: {
      // The file's name tells the strip its format: that of the bytes when they tell one, else
      // the server's word for it. Either way only letters and digits reach the name.
      const std::string known = type != ioUnknown ? IEGetExtension(type, 0) : std::string();
      const std::string extension = IESafeExtension(known.empty() ? result.ContentText : known);
      const std::string file = IEGetTempFileName(extension);
      if (file.empty()) {
        Fail({TIEReasonKind::NoDownloadFile, {}, {}, "No temporary file could be made for the download.", nullptr, 0});
        break;
      }
      try {
        stream.SaveToFile(file);
        LoadFromFile(file);
      } catch (const std::exception& e) {
        Fail(IEReadFailure(e));
      }
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      break;
    }
  }
  LastFileName.clear();
}

void TVavodIvMIO::LoadFromFileByContent(const std::string& fileName) {
  const TIOFileType type = IEFindFileFormat(fileName, false);
  if (type == ioUnknown) {
    LoadFromFile(fileName);
  } else {
    LoadFromFileFormat(fileName, type);
  }
}

void TVavodIvMIO::LoadFromFileFormat(const std::string& fileName, TIOFileType fileType) {
  if (fileType == ioTIFF) {
    LoadFromFileTIFF(fileName);
  } else if (fileType == ioGIF) {
    LoadFromFileGIF(fileName);
  } else if (fileType == ioDCX) {
    LoadFromFileDCX(fileName);
  } else if (fileType == ioICO) {
    LoadFromFileICO(fileName);
  } else if (fileType == ioDICOM) {
    LoadFromFileDICOM(fileName);
  } else if (fileType == ioAVI) {
    LoadFromFileAVI(fileName);
  } else {
    LoadFromFile(fileName);
  }
}

void TVavodIvMIO::LoadFromFileTIFF(const std::string& fileName) { LoadFile(fileName, &TVavodIvMIO::LoadFromStreamTIFF); }

void TVavodIvMIO::LoadFile(const std::string& fileName, void (TVavodIvMIO::*loadStream)(TStream&)) {
  Aborting = false;
  std::unique_ptr<TStream> file;
  try {
    file = std::make_unique<TIEWideFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception& e) {
    Fail(IEReadFailure(e));
    return;
  }
  LastFileName = fileName;
  (this->*loadStream)(*file);
  LastFileName.clear();
}

void TVavodIvMIO::LoadFromStreamTIFF(TStream& stream) {
  RunLoad(stream, [this](TStream& data) {
    TTIFFPageSource source(data);
    LoadPages(source);
  });
}

void TVavodIvMIO::RunLoad(TStream& stream, const std::function<void(TStream&)>& load) {
  Aborting = false;
  ClearFailure();
  if (View == nullptr) return;
  View->LockPaint();
  try {
    if (stream.Position() < 0) {
      Aborting = true;
    } else {
      load(stream);
    }
  } catch (const std::exception& e) {
    Fail(IEReadFailure(e));
  }
  View->Update();
  View->UnlockPaint();
  DoFinishWork();
}

void TVavodIvMIO::MakeSquarePixels(TIEBitmap& image, TIOParamsVals& params) const {
  std::unique_ptr<TIEBitmap> square = IEMakeSquarePixels(image, params, FilteredAdjustDPI);
  if (square != nullptr) square->MoveStorageTo(&image);
}

void TVavodIvMIO::LoadPages(TIEPageSource& source) {
  // The strip's store must be able to take the pages: what they declare is checked before the
  // load, what they really take while it runs (a page may decode to more than it declares).
  const int64_t room = View->StoreSpaceLeft();
  int64_t needed = source.DeclaredBytes();
  if (room >= 0 && needed > room) {
    RefuseForRoom(needed, room);
    return;
  }
  needed = 0;

  // New pages go before the selected page, or at the end.
  const int32_t selected = View->SelectedImage();
  const int32_t first = selected >= 0 ? selected : View->ImageCount();
  int32_t target = first;
  std::vector<int32_t> unreadable;
  // Why the load budget refused the first page it refused, and that page's number.
  TIEReason refusal;
  int32_t refusedPage = 0;
  for (int32_t i = 0;; ++i) {
    // Every page keeps to the load budget before it is read; one it refuses ends the load as the
    // store's room does.
    const TIEBudgetAnswer budget = IEAskPageBytes(source.DeclaredPageBytes(i));
    if (!budget.Allowed()) {
      for (int32_t k = target - 1; k >= first; --k) View->DeleteImage(k);
      Fail(budget.Reason);
      return;
    }
    if (!View->InsertImage(target)) {
      Aborting = true;
      return;
    }
    TIOParamsVals& params = *GetParams(target);
    params.SetPageIndex(i);
    params.IsNativePixelFormat = NativePixelFormat;
    TIEBitmap image;
    bool failed = false;
    IETakeBudgetRefusal();
    const int32_t count = source.ReadPage(i, image, params, failed);
    if (TIEReason reason = failed ? IETakeBudgetRefusal() : TIEReason(); refusal.Empty() && !reason.Empty()) {
      refusal = std::move(reason);
      refusedPage = i + 1;
    }
    params.SetPageIndex(target);
    params.FileType = source.FileType();
    params.FileName = LastFileName;
    if (count == 0) {
      // A file without pages leaves nothing behind.
      View->DeleteImage(target);
      Aborting = failed;
      return;
    }
    if (failed && !source.KeepsUnreadablePages()) {
      View->DeleteImage(target);
      Fail(UnreadablePagesReason(source, {i + 1}, refusal, refusedPage));
      return;
    }
    if (failed) {
      TPageRecord& record = ParamsList[static_cast<size_t>(target)];
      record.Unreadable = true;
      record.Stored = source.StoredPage(i);
      record.StoredType = source.FileType();
      unreadable.push_back(i + 1);
    } else {
      if (AutoAdjustDPI && source.SquarePixels()) MakeSquarePixels(image, params);
      // A large page goes into the strip whole, in a temporary file of its own (TakeImage),
      // with its reduced preview for the strip and the view; the store's room is for the pages
      // copied into it.
      const int64_t bytes = StoredBytes(image);
      const bool whole = bytes >= TIEMView::TakenPageBytes && !source.LentPage();
      if (whole) image.MakePreview();
      else needed += bytes;
      if ((room >= 0 && needed > room) || !(whole ? View->TakeImage(target, image) : View->SetImage(target, image))) {
        // The store is full: the pages of this load go again, so that the strip is as it was.
        for (int32_t k = target; k >= first; --k) View->DeleteImage(k);
        RefuseForRoom(std::max(needed, room + 1), room);
        return;
      }
    }
    source.PageStored(*View, target, params);
    source.ReturnPage(image);
    ReportProgress(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / count));
    if (Aborting || i + 1 >= count) break;
    ++target;
  }
  if (!unreadable.empty()) Fail(UnreadablePagesReason(source, unreadable, refusal, refusedPage));
}

bool TVavodIvMIO::HasRoomForPagesOf(TStream& stream, TIOFileType fileType) {
  Aborting = false;
  ClearFailure();
  const int64_t room = View != nullptr ? View->StoreSpaceLeft() : -1;
  if (room < 0) return true;
  int64_t needed = 0;
  try {
    if (fileType == ioTIFF) {
      TTIFFPageSource source(stream);
      needed = source.DeclaredBytes();
    } else {
      needed = IEDeclaredPageBytes(stream, fileType);
    }
  } catch (const std::exception&) {
    // Data that cannot be read declares nothing; its pages fail as they are loaded.
    needed = 0;
  }
  if (needed <= room) return true;
  RefuseForRoom(needed, room);
  return false;
}

void TVavodIvMIO::Fail(TIEReason reason) {
  Aborting = true;
  ErrorText = reason.Text;
  Reason = std::move(reason);
}

void TVavodIvMIO::ClearFailure() {
  Reason = {};
  ErrorText.clear();
  NoRoomPage = -1;
  NoRoomBytes = 0;
}

void TVavodIvMIO::RefuseForRoom(int64_t needed, int64_t room) { Fail(IEBudgetReason(needed, room)); }

// ---------------------------------------------------------------------------------------------
// Saving

const std::vector<TIEDocumentKind>& IEDocumentKinds() {
  static const std::vector<TIEDocumentKind> kinds = {
      {ioTIFF, "TIFF", {".tif", ".tiff", ".fax", ".g3f", ".g3n"}},
      {ioDCX, "DCX", {".dcx"}},
      {ioPDF, "PDF", {".pdf"}},
      {ioPS, "PostScript", {".ps", ".eps"}},
      {ioGIF, "GIF", {".gif"}},
      {ioICO, "ICO", {".ico"}},
      {ioAVI, "AVI", {".avi"}},
  };
  return kinds;
}

TIOFileType IEDocumentFileType(const std::string& fileName) {
  const std::string extension = LowerExtension(fileName);
  for (const TIEDocumentKind& kind : IEDocumentKinds()) {
    if (std::find(kind.Extensions.begin(), kind.Extensions.end(), extension) != kind.Extensions.end())
      return kind.FileType;
  }
  return ioUnknown;
}

void TVavodIvMIO::SaveToFile(const std::string& fileName) {
  const std::string name = Trimmed(fileName);
  if (name.empty()) {
    Aborting = true;
    return;
  }
  Aborting = false;
  switch (IEDocumentFileType(name)) {
    case ioTIFF: SaveToFileTIFF(name); break;
    case ioPS: SaveToFilePS(name); break;
    case ioPDF: SaveToFilePDF(name); break;
    case ioDCX: SaveToFileDCX(name); break;
    case ioGIF: SaveToFileGIF(name); break;
    case ioICO: SaveToFileICO(name); break;
    case ioAVI: SaveToFileAVI(name, ""); break;
    default: break;
  }
}

void TVavodIvMIO::SaveToFileTIFF(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteTIFFPages(stream); },
                  TUnreadablePages::WrittenAsStored);
}

void TVavodIvMIO::SaveToStreamTIFF(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteTIFFPages(target); },
                    TUnreadablePages::WrittenAsStored);
}

void TVavodIvMIO::SavePagesToFile(const std::string& fileName, const std::function<bool(TStream&)>& writePages,
                                  TUnreadablePages unreadable, TIOFileType storedType) {
  Aborting = false;
  ClearFailure();
  if (View == nullptr || View->ImageCount() == 0) {
    // A document of no pages is no document: nothing is created or replaced.
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (RefuseUnwritablePages(unreadable, storedType)) {
    DoFinishWork();
    return;
  }
  try {
    if (!IEWriteFileReplacing(fileName, writePages)) Aborting = true;
  } catch (const std::exception& e) {
    Fail(IEWriteFailure(e));
  }
  DoFinishWork();
}

void TVavodIvMIO::SavePagesToStream(TStream& stream, const std::function<bool(TStream&)>& writePages,
                                    TUnreadablePages unreadable, TIOFileType storedType) {
  Aborting = false;
  ClearFailure();
  if (View != nullptr && View->ImageCount() > 0 && !RefuseUnwritablePages(unreadable, storedType)) {
    try {
      writePages(stream);
    } catch (const std::exception& e) {
      Fail(IEWriteFailure(e));
    }
  }
  DoFinishWork();
}

TVavodIvMIO::TUnreadablePages TVavodIvMIO::DocumentUnreadablePages() const {
  return LeaveOutUnreadablePages ? TUnreadablePages::LeftOut : TUnreadablePages::Refused;
}

bool TVavodIvMIO::RefuseUnwritablePages(TUnreadablePages unreadable, TIOFileType storedType) {
  std::vector<int32_t> pages;
  int32_t left = 0;
  for (int32_t i = 0; i < ParamsCount(); ++i) {
    const TPageRecord& record = ParamsList[static_cast<size_t>(i)];
    const bool stored = unreadable == TUnreadablePages::WrittenAsStored && StoredIntact(record) &&
                        record.StoredType == storedType;
    if (!LacksOwnImage(i) || stored) {
      ++left;
    } else {
      pages.push_back(i + 1);
    }
  }
  // A document of no page at all is not written either.
  if (pages.empty() || (unreadable == TUnreadablePages::LeftOut && left > 0)) return false;
  const std::string english = PageList(pages) + " could not be read and cannot be written into this file; nothing was saved.";
  Fail({TIEReasonKind::PagesUnwritable, {pages.begin(), pages.end()}, {}, english, nullptr, 0});
  return true;
}

TIEReason TVavodIvMIO::PagesTooLargeFor(TIOFileType fileType) const {
  if (fileType != ioICO || View == nullptr) return {};
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < View->ImageCount() && i < ParamsCount(); ++i) {
    if (!LacksOwnImage(i) && (View->ImageOriginalWidth(i) > kIcoMaxSide || View->ImageOriginalHeight(i) > kIcoMaxSide))
      pages.push_back(i + 1);
  }
  if (pages.empty()) return {};
  const std::string side = std::to_string(kIcoMaxSide);
  const std::string english = "Icon images are at most " + side + " x " + side + " pixels. " + PageList(pages) +
                              (pages.size() == 1 ? " is" : " are") + " larger. Nothing was written.";
  return {TIEReasonKind::PagesTooLargeForIcon, {pages.begin(), pages.end()}, side, english, nullptr, 0};
}

bool TVavodIvMIO::WriteTIFFPages(TStream& stream) {
  const int64_t start = stream.Position();
  if (start < 0) {
    Aborting = true;
    return false;
  }
  TIFFChainView chain(stream, start);
  TIEProgressInfo progress;  // the writer reports nothing; it only sets the abort flag
  progress.Aborting = &Aborting;
  const int32_t count = View->ImageCount();
  const double step = 100.0 / count;
  TIEBitmap scratch;
  // The last page's IFD: each new page is linked after it without walking the chain.
  uint32_t last = 0;
  for (int32_t i = 0; i < count; ++i) {
    TIOParamsVals* params = GetParams(i);
    if (params == nullptr) {
      Aborting = true;
      break;
    }
    params->SetPageIndex(i);
    // A page kept as it is stored goes back as it is: one whose image is what it stores, one
    // that could not be read. A page whose pixels alone are as stored keeps its stored image
    // data under a directory written from its record. Only an image of its own may be encoded
    // again when the stored form cannot be put into this file.
    const bool stored =
        WritesStoredPage(i)
            ? WriteStoredPage(chain, i, last)
            : KeepsStoredImageData(i, params->TIFF_Compression, params->TIFF_PhotometInterpret, params->BitsPerSample,
                                   params->SamplesPerPixel) &&
                  WriteStoredImageData(chain, i, *params, last);
    if (!stored && (LacksOwnImage(i) || !View->CopyToIEBitmap(i, scratch))) Aborting = true;
    if (Aborting) break;
    if (stored) {
      ReportProgress(static_cast<int32_t>(std::trunc(i * step)));
      continue;
    }
    scratch.BWConversion = BWConversion;
    if (i > 0) chain.ShowFirstIFD(last, true);
    chain.Seek(0, soBeginning);
    const bool written = WriteTiffPage(chain, i > 0, &scratch, *params, progress) > 0;
    chain.ShowWholeChain();
    if (!written) Aborting = true;
    if (Aborting) break;
    TIFFChainPage page;
    if (i == 0 ? !ReadFirstIFD(chain, last) : !TIFFReadChainPage(chain, last, page, last)) {
      Aborting = true;
      break;
    }
    ReportProgress(static_cast<int32_t>(std::trunc(i * step)));
  }
  return !Aborting;
}

bool TVavodIvMIO::WriteStoredPage(TIFFChainView& chain, int32_t i, uint32_t& last) {
  // The document is little-endian: a page stored the other way round is turned when its data
  // allows it.
  return AppendStoredTIFFPage(chain, *ParamsList[static_cast<size_t>(i)].Stored, i == 0, last);
}

bool TVavodIvMIO::WriteStoredImageData(TIFFChainView& chain, int32_t i, TIOParamsVals& params, uint32_t& last) {
  return AppendRetaggedStoredPage(chain, *ParamsList[static_cast<size_t>(i)].Stored, params, i == 0, last);
}
