// The multi-page component: attachment to the strip, the page records, dispatch by name and
// content, and the TIFF document load and save.
#include "io/vavodivmio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/iefilereplace.h"
#include "io/iodetect.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_write.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/vavodivio.h"
#include "processing/ieresample.h"

namespace {

// Delay given to every page a TIFF load puts into the strip.
constexpr int32_t kPageDelayTime = 100;
// Where the first-IFD offset lies in a TIFF header.
constexpr int64_t kFirstIFDField = 4;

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

bool OneOf(const std::string& value, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

bool IsWebAddress(const std::string& name) {
  std::string lower = name.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("ftp://", 0) == 0;
}

// Formats whose multi-page loaders and writers are not built yet.
bool IsMultiFrameFormatWithoutPages(TIOFileType type) {
  return type == ioGIF || type == ioICO || type == ioAVI || type == ioDCX || type == ioDICOM;
}

}  // namespace

TVavodIvMIO::TVavodIvMIO() = default;

TVavodIvMIO::~TVavodIvMIO() { Detach(); }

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
  return ParamsList[static_cast<size_t>(i)].get();
}

void TVavodIvMIO::InsertParams(int32_t i) {
  if (i < 0 || i > ParamsCount()) return;
  auto record = std::make_unique<TIOParamsVals>();
  if (!ParamsList.empty()) record->AssignCompressionInfo(i < ParamsCount() ? *GetParams(i) : *ParamsList.back());
  ParamsList.insert(ParamsList.begin() + i, std::move(record));
}

void TVavodIvMIO::DeleteParams(int32_t i) {
  if (i >= 0 && i < ParamsCount()) ParamsList.erase(ParamsList.begin() + i);
}

void TVavodIvMIO::MoveParams(int32_t i, int32_t j) {
  if (i < 0 || i >= ParamsCount() || j < 0 || i == j) return;
  const bool append = j >= ParamsCount();
  std::unique_ptr<TIOParamsVals> record = std::move(ParamsList[static_cast<size_t>(i)]);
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
  first.AssignCompressionInfo(*ParamsList.front());
  for (size_t k = 1; k < ParamsList.size(); ++k) ParamsList[k]->AssignCompressionInfo(first);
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
  if (IsWebAddress(name)) {
    // Downloading is not available here: the address fails as a failed download does.
    DoFinishWork();
    return;
  }
  Aborting = false;
  const std::string extension = LowerExtension(name);
  if (OneOf(extension, {".tif", ".tiff", ".fax", ".g3f", ".g3n", ".xif"})) {
    LoadFromFileTIFF(name);
    return;
  }
  if (IsMultiFrameFormatWithoutPages(IEFormatOfExtension(extension)) ||
      OneOf(extension, {".dicom", ".dcm", ".dic"})) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (View == nullptr) return;
  if (!IEIsReadableExtension(name)) {
    // Only video files remain, and they have no loader here.
    Aborting = true;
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
  } else if (IsMultiFrameFormatWithoutPages(fileType)) {
    Aborting = true;
    DoFinishWork();
  } else {
    LoadFromFile(fileName);
  }
}

void TVavodIvMIO::LoadFromFileTIFF(const std::string& fileName) {
  Aborting = false;
  std::unique_ptr<TStream> file;
  try {
    file = std::make_unique<TIEWideFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    Aborting = true;
    return;
  }
  LastFileName = fileName;
  LoadFromStreamTIFF(*file);
  LastFileName.clear();
}

void TVavodIvMIO::LoadFromStreamTIFF(TStream& stream) {
  Aborting = false;
  if (View == nullptr) return;
  View->LockPaint();
  try {
    LoadTIFFPages(stream);
  } catch (const std::exception&) {
    Aborting = true;
  }
  View->Update();
  View->UnlockPaint();
  DoFinishWork();
}

void TVavodIvMIO::MakeSquarePixels(TIEBitmap& image, TIOParamsVals& params) const {
  std::unique_ptr<TIEBitmap> square = IEMakeSquarePixels(image, params, FilteredAdjustDPI);
  if (square == nullptr) return;
  // The page keeps its transparency: the alpha channel is stretched along.
  if (image.HasAlphaChannel()) {
    TIEBitmap* alpha = square->GetAlphaChannel();
    TIEBitmap* source = image.GetAlphaChannel();
    if (alpha != nullptr && !alpha->IsEmpty()) {
      IEStretchNearest(*source, *alpha);
      alpha->Full = source->Full;
    }
  }
  square->MoveStorageTo(&image);
}

void TVavodIvMIO::LoadTIFFPages(TStream& stream) {
  const int64_t start = stream.Position();
  if (start < 0) {
    Aborting = true;
    return;
  }
  TIFFChainView chain(stream, start);
  bool littleEndian = true;
  const std::vector<TIFFChainPage> chainPages = TIFFWalkChain(chain, littleEndian);

  // New pages go before the selected page, or at the end.
  const int32_t selected = View->SelectedImage();
  int32_t target = selected >= 0 ? selected : View->ImageCount();
  TIEBitmap image;
  TVavodIvIO reader(image);
  // The pages are made square here, with the page records' setters (below).
  reader.AutoAdjustDPI = false;
  int32_t count = 0;
  // Once the reader has counted the pages as the one walk did, every further page is shown to
  // it as a chain of one page (tiffchainview.h).
  bool shortChain = false;
  for (int32_t i = 0;; ++i) {
    if (!View->InsertImage(target)) {
      Aborting = true;
      return;
    }
    TIOParamsVals& params = *GetParams(target);
    params.SetPageIndex(shortChain ? 0 : i);
    params.IsNativePixelFormat = NativePixelFormat;
    if (shortChain) {
      const TIFFChainPage& page = chainPages[static_cast<size_t>(i)];
      chain.ShowFirstIFD(page.IFD, littleEndian);
      chain.CutChainAt(page.Link);
    }
    chain.Seek(0, soBeginning);
    reader.Params().Assign(params);
    const int32_t reported = reader.LoadFromStreamTIFF(chain);
    params.Assign(reader.Params());
    if (i == 0) {
      count = reported;
      shortChain = count > 1 && static_cast<size_t>(count) == chainPages.size();
    }
    if (shortChain) params.SetPageCount(count);
    if (reader.Aborting) Aborting = true;
    if (AutoAdjustDPI && !Aborting) MakeSquarePixels(image, params);
    params.SetPageIndex(target);
    params.FileType = ioTIFF;
    params.FileName = LastFileName;
    if (Aborting || count == 0) {
      // The page that failed (or a file without pages) leaves nothing behind.
      View->DeleteImage(target);
      return;
    }
    if (!View->SetImage(target, image)) {
      View->DeleteImage(target);
      Aborting = true;
      return;
    }
    View->SetImageDelayTime(target, kPageDelayTime);
    ReportProgress(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / count));
    if (Aborting || i + 1 >= count) return;
    ++target;
  }
}

// ---------------------------------------------------------------------------------------------
// Saving

void TVavodIvMIO::SaveToFile(const std::string& fileName) {
  const std::string name = Trimmed(fileName);
  if (name.empty()) {
    Aborting = true;
    return;
  }
  Aborting = false;
  const std::string extension = LowerExtension(name);
  if (OneOf(extension, {".tif", ".tiff", ".fax", ".g3f", ".g3n"})) {
    SaveToFileTIFF(name);
  } else if (OneOf(extension, {".ps", ".eps"})) {
    SaveToFilePS(name);
  } else if (extension == ".pdf") {
    SaveToFilePDF(name);
  } else if (OneOf(extension, {".gif", ".dcx", ".ico", ".avi"})) {
    Aborting = true;
  }
}

void TVavodIvMIO::SaveToFileTIFF(const std::string& fileName) {
  SavePagesToFile(fileName, [this](TStream& stream) { return WriteTIFFPages(stream); });
}

void TVavodIvMIO::SaveToStreamTIFF(TStream& stream) {
  SavePagesToStream(stream, [this](TStream& target) { return WriteTIFFPages(target); });
}

void TVavodIvMIO::SavePagesToFile(const std::string& fileName, const std::function<bool(TStream&)>& writePages) {
  Aborting = false;
  if (View == nullptr || View->ImageCount() == 0) {
    // A document of no pages is no document: nothing is created or replaced.
    Aborting = true;
    DoFinishWork();
    return;
  }
  try {
    if (!IEWriteFileReplacing(fileName, writePages)) Aborting = true;
  } catch (const std::exception&) {
    Aborting = true;
  }
  DoFinishWork();
}

void TVavodIvMIO::SavePagesToStream(TStream& stream, const std::function<bool(TStream&)>& writePages) {
  Aborting = false;
  if (View != nullptr && View->ImageCount() > 0) {
    try {
      writePages(stream);
    } catch (const std::exception&) {
      Aborting = true;
    }
  }
  DoFinishWork();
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
    if (params == nullptr || !View->CopyToIEBitmap(i, scratch)) {
      Aborting = true;
      break;
    }
    params->SetPageIndex(i);
    scratch.BWConversion = BWConversion;
    if (i > 0) chain.ShowFirstIFD(last, true);
    chain.Seek(0, soBeginning);
    const bool written = WriteTiffPage(chain, i > 0, &scratch, *params, progress) > 0;
    chain.ShowWholeChain();
    if (!written) Aborting = true;
    if (Aborting) break;
    const TIFFIFDContext file(chain, true, 0);
    uint8_t link[4];
    TIFFChainPage page;
    if (i == 0 ? !file.ReadAt(kFirstIFDField, link, 4) : !TIFFReadChainPage(chain, last, page, last)) {
      Aborting = true;
      break;
    }
    if (i == 0) last = file.Get32(link);
    ReportProgress(static_cast<int32_t>(std::trunc(i * step)));
  }
  return !Aborting;
}
