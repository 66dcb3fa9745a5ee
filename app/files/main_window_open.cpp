// The main window's document: the open routine with its page-loading workers, merging on open,
// showing a page with its annotation objects, the first and last page, the New command and the
// checks the save asks of an open document.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/model/regular_file.h"
#include "app/files/page_loader.h"
#include "app/model/user_folders.h"
#include "app/pages/unread_pages.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/iepagebudget.h"
#include "io/iodetect.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_ifd.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

namespace {

// The stored form of page `page` of the file being loaded: its TIFF page, or its DCX page's PCX
// data; nullptr for other formats.
std::shared_ptr<TStream> LoadedStoredForm(const std::shared_ptr<TSourceFileStream>& file,
                                          const std::vector<TIFFChainPage>& chain, bool littleEndian,
                                          const std::vector<TDcxPageSpan>& dcx, size_t page, TIOFileType& type) {
  type = ioTIFF;
  if (page < chain.size()) return TIFFOnePageStream(file, chain[page], littleEndian);
  if (page < dcx.size() && dcx[page].Size > 0) {
    type = ioDCX;
    return IEStreamPart(file, dcx[page].Offset, dcx[page].Size);
  }
  return nullptr;
}

// The first page of a new document: a white 24-bit page of this size, at 72 dpi.
constexpr int32_t kNewPageWidth = 200;
constexpr int32_t kNewPageHeight = 300;
constexpr int32_t kNewPageDpi = 72;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The reason an open is refused when the file it counted the pages of by name is no longer the
// file opened (file, held since the open): another program changed it, and the count may be
// one of the new contents, whose pages would be taken as the user's. Empty when it is intact.
std::string ChangedWhileCounted(TSourceFileStream* file, const std::string& shownName) {
  if (file == nullptr || file->Intact()) return {};
  return ReplaceAll(MsgText("MsgChangedFile"), "%f", FileNamePart(shownName));
}

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The document a converted or foreign file becomes: its name with ".tif", in folder.
std::string TIFFNameIn(const std::string& folder, const std::string& source) {
  return (std::filesystem::path(folder) / std::filesystem::path(source).stem()).string() + ".tif";
}

// The first page of a file that is TIFF by its content, found without walking the rest of
// its chain; empty for other files.
std::vector<TIFFChainPage> TIFFFirstPage(TStream& file, bool& littleEndian) {
  file.Seek(0, soBeginning);
  if (IEDetectStreamFormat(file) != ioTIFF) return {};
  // BigTIFF (8-byte offsets) is not read; the count refuses it.
  const std::optional<TIFFHeader> header = TIFFReadHeader(file, 0);
  if (!header || header->Version == kTIFFBigTiffVersion) return {};
  return TIFFWalkChain(file, littleEndian, nullptr, 1);
}

// Why the strip cannot take the count pages of the file (at the start of the stream); empty
// when it can. The pages must fit the strip's store by what they declare, and every page's
// records must fit memory.
std::string NoRoomForPages(TVavodIvMIO& mio, TStream& file, TIOFileType format, int32_t count) {
  file.Seek(0, soBeginning);
  const bool room = mio.HasRoomForPagesOf(file, format);
  std::string reason = ReasonText(mio.Reason);
  mio.Aborting = false;
  mio.Reason = {};
  mio.ErrorText.clear();
  if (!room) return reason;
  constexpr int64_t kPageRecordBytes = sizeof(TIOParamsVals) + sizeof(TPageProperties) + sizeof(TPageCaption);
  if (!IEMemoryCanTake(int64_t{count} * kPageRecordBytes))
    return ReplaceAll(MsgText("MsgTooManyPages"), "%n", std::to_string(count));
  return {};
}

}  // namespace

bool TfrmMain::LoadingPages() const { return THOGr != nullptr && THOGr->Running(); }

void TfrmMain::ShowLoadProgress(int32_t handed, int32_t pages) {
  ProgressBar1->setValue(StripProgressValue(LoadProgressValue(handed, pages), Progress.MergeTag, Progress.MergeFileNumber));
}

bool TfrmMain::OpenFileEx(const std::string& file, TOpenMode mode) {
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  switch (mode) {
    case omStart:
      // However the file was named (the command line, a hand-over, a recent file, a dialog),
      // one that cannot be read is refused with the reason, before any reader looks at it.
      if (const std::string why = WhyNotReadable(file); !why.empty())
        return CouldNotOpen(Doc.ConvertedSource ? Doc.SourceFileName : file, why);
      // Documents the program reads through an outside program.
      if (LowerExtension(file) == ".pdf") return OpenFilePDF(file);
      if (LowerExtension(file) == ".mdi") return OpenFileMDI(file);
      return StartOpen(file);
    case omFinished:
      FinishOpen(file);
      break;
    case omAborted:
      break;
  }
  EndOpen();
  return true;
}

std::string TfrmMain::WhyNotOpenable(const std::string& file) {
  if (std::string why = WhyNotReadable(file); !why.empty()) return why;
  // Read through an outside program, which says itself what it cannot read.
  const std::string extension = LowerExtension(file);
  if (extension == ".pdf" || extension == ".mdi") return {};
  std::error_code ec;
  const std::string resolved = std::filesystem::canonical(file, ec).string();
  const std::unique_ptr<TSourceFileStream> stream = ec ? nullptr : OpenRegularFile(resolved);
  if (stream == nullptr) return WhyNotReadable(file);
  bool littleEndian = true;
  if (!TIFFFirstPage(*stream, littleEndian).empty()) return {};
  IETakeBudgetRefusal();
  TIOFileType format = ioUnknown;
  if (ReadPageCount(resolved, format) > 0) return {};
  const std::string refusal = ReasonText(IETakeBudgetRefusal());
  return refusal.empty() ? MsgText("MsgUnknownFormat") : refusal;
}

bool TfrmMain::CouldNotOpen(const std::string& file, const std::string& reason) {
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  Doc.Busy = TDocumentBusy::Idle;
  // Control characters shown as '?'.
  std::string shown = file;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::string text = ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", shown);
  if (!reason.empty()) text += "\n" + reason;
  ShowMessage(QMessageBox::Critical, Q(text), QMessageBox::Ok);
  return false;
}

void TfrmMain::TakeLoadChain(std::vector<TIFFChainPage> chain, bool damaged, int32_t count,
                             const std::string& shownName) {
  // A TIFF page stays in its file's form until it is changed: a save writes it as it is. Only
  // a chain of the pages counted stands for them, page by page.
  LoadChain = std::move(chain);
  if (LoadChain.size() != static_cast<size_t>(count)) LoadChain.clear();
  // A chain that breaks off loses the pages after the break at the next save: the user hears
  // of it when the pages found are in.
  if (damaged)
    PendingMessage = ReplaceAll(ReplaceAll(MsgText("MsgDamagedDocument"), "%n", std::to_string(count)), "%f",
                                FileNamePart(shownName));
}

void TfrmMain::ShareLoadChain(TLoadContext& context) const {
  context.Chain = LoadChain.empty() ? nullptr : std::make_shared<const std::vector<TIFFChainPage>>(LoadChain);
  context.ChainLittleEndian = LoadLittleEndian;
}

void TfrmMain::AddLoadPlaceholders(int32_t from, int32_t to, const std::string& sourceName) {
  PageProperties.SetArray(to);
  TPageCaption placeholder;
  placeholder.Loading = true;
  placeholder.SourceName = sourceName;
  PageCaptions.resize(static_cast<size_t>(to), placeholder);
  VavodIvMView1->LockPaint();
  for (int32_t i = from; i < to; ++i) {
    VavodIvMView1->InsertImage(i);
    ApplyPageCaptions(i);
  }
  VavodIvMView1->UnlockPaint();
  UpdateNavigation();
  ResetMenu();
}

bool TfrmMain::StartOpen(const std::string& file) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return false;
  Doc.Busy = TDocumentBusy::Loading;
  OpenPagesNotAdded = false;
  OpenNotAddedFrom = -1;
  const std::string shownName = Doc.ConvertedSource ? Doc.SourceFileName : file;
  // The file is opened once, as a regular file (a link is followed to its file first); every
  // later read goes through this descriptor, so that the pages come from the file opened
  // whatever its name comes to stand for.
  std::error_code ec;
  const std::string resolved = file.empty() ? std::string() : std::filesystem::canonical(file, ec).string();
  LoadFile = ec || resolved.empty() ? nullptr : std::shared_ptr<TSourceFileStream>(OpenRegularFile(resolved, &LoadIdentity));
  if (LoadFile == nullptr) return CouldNotOpen(shownName, WhyNotReadable(file));
  const std::string readName = ReopenName(*LoadFile, resolved);
  const int32_t first = VavodIvMView1->ImageCount();
  SelectionBeforeMerge = VavodIvMView1->SelectedImage();
  TIOFileType format = ioUnknown;
  // A TIFF document opened (not merged) shows its first page, read from the page's own
  // directory, before the rest of its chain is walked: the pages are counted, checked against
  // the strip's room and given their placeholders once it is in (CountRestOfOpen), so that the
  // first page comes as soon for a document of thousands of pages as for one of a few.
  LoadChain.clear();
  LoadDcxPages.clear();
  PendingMessage.clear();
  if (first == 0) LoadChain = TIFFFirstPage(*LoadFile, LoadLittleEndian);
  const bool firstPageFirst = !LoadChain.empty();
  int32_t count = 1;
  if (firstPageFirst) {
    format = ioTIFF;
  } else {
    // Counted by the name, whose extension tells the formats that cannot be told by content.
    IETakeBudgetRefusal();
    int64_t declared = 0;
    count = ReadPageCount(resolved, format, &declared);
    if (count == 0) {
      // A reader that refused the file for its size (a header declaring more than any picture
      // may take) says so; anything else is not a file of a format read here.
      const std::string refusal = ReasonText(IETakeBudgetRefusal());
      LoadFile.reset();
      return CouldNotOpen(shownName, refusal.empty() ? MsgText("MsgUnknownFormat") : refusal);
    }
    // Refused before the first page, as the library's own load refuses it.
    const std::string noRoom = NoRoomForPages(VavodIvMView1->GetMIO(), *LoadFile, format, count);
    if (!noRoom.empty()) {
      LoadFile.reset();
      return CouldNotOpen(shownName, noRoom);
    }
    // A file that declares more pages than it holds data for (a DICOM file's frames) loads
    // those it holds, and the user hears of the rest when they are in.
    if (declared > count)
      PendingMessage = FillPlaceholders(MsgText("MsgFramesMissing"), {{"%f", FileNamePart(shownName)},
                                                                      {"%n1", std::to_string(declared)},
                                                                      {"%n2", std::to_string(count)}});
    if (format == ioTIFF) {
      bool damaged = false;
      std::vector<TIFFChainPage> chain = TIFFWalkChain(*LoadFile, LoadLittleEndian, &damaged);
      TakeLoadChain(std::move(chain), damaged, count, shownName);
    }
    // A DCX page stays in its file's form in the same way: its PCX data.
    if (format == ioDCX) LoadDcxPages = IEDcxPageSpans(*LoadFile);
    if (LoadDcxPages.size() != static_cast<size_t>(count)) LoadDcxPages.clear();
    const std::string changed = ChangedWhileCounted(LoadFile.get(), shownName);
    if (!changed.empty()) {
      LoadFile.reset();
      return CouldNotOpen(shownName, changed);
    }
  }
  WatchEscape();
  ++OpenSerial;
  if (first == 0) {
    ClearHistory();
    DocumentFile.reset();
    Doc.DocFileName =
        Doc.ConvertedSource
            ? TIFFNameIn(std::filesystem::path(Doc.SourceFileName).parent_path().string(),
                         Doc.SourceFileName)
            : file;
    // A merge keeps the document's write state: the file written back is the document's own.
    Doc.WriteProtected = WriteProtectionOf(file);
    DocumentLock.Release();
    Doc.LockDocument = false;
    const std::string extension = LowerExtension(file);
    if (extension == ".tif" || extension == ".tiff" || extension == ".dcx") {
      // Another instance's lock stands for a read-only file, as the lock is this program's
      // read-only mark.
      const TWriteProtection readOnly = HasReadOnlyAttribute(file)               ? wpReadOnlyFile
                                        : TDocumentLock::LockedElsewhere(file) ? wpHeldElsewhere
                                                                               : wpNone;
      if (readOnly != wpNone && Doc.DocMode == dmNormal) {
        Doc.WriteProtected = readOnly;
        if (Settings.WarningRO)
          ShowMessage(QMessageBox::Information,
                      Q(ReplaceAll(MsgText("MsgReadOnly"), "%f", FileNamePart(file))),
                      QMessageBox::Ok);
      } else if (Settings.Exclusive) {
        Doc.LockDocument = DocumentLock.Acquire(file);
      }
    }
  }

  const int32_t total = first + count;
  PageCaptions.resize(static_cast<size_t>(first));
  AddLoadPlaceholders(first, total, FileNamePart(shownName));
  VavodIvMView1->SetSelectedImage(-1);

  RzStatusPane1->setText(Q(MsgText("MsgESC")));
  // A file of a merge of several goes on from where the bar stands.
  ProgressBar1->setValue(StripProgressValue(0, Progress.MergeTag, Progress.MergeFileNumber));
  ProgressBar1->show();
  TLoadContext context;
  context.total = total;
  context.first = first;
  context.Format = format;
  context.FileName = file;
  context.ReadName = readName;
  context.CountLater = firstPageFirst;
  ShareLoadChain(context);
  context.ApplyOrientation = format == ioJPEG;
  context.ExifUpright = MergeRun.Active && first != 0;
  context.AutoAdjustDPI = Settings.DPI;
  THOGr->Start(context, [this](TPageWorker& worker) { SynchTO(worker); });
  return true;
}

void TfrmMain::SynchTO(TPageWorker& worker) {
  const TLoadContext context = THOGr->Context();
  if (!Doc.AbortRequested && EscapeSeen()) {
    Doc.AbortRequested = true;
    THOGr->Stop();
  } else {
    const int32_t index = worker.Tag + context.first;
    // The workers read the file by its descriptor's name: once another program has changed it,
    // a page read may be one of the new contents, and counts as not read.
    if (LoadFile != nullptr && !LoadFile->Intact()) {
      worker.LoadFailed = true;
      worker.LoadRefusal = {};
    }
    if (worker.LoadFailed && !worker.LoadRefusal.Empty() && context.FilePages() == 1 && !context.CountLater) {
      // A picture whose one page the load budget refused (too large for the memory or the
      // temporary disk): the open is refused with the budget's reason, as a document too large
      // for the strip is refused before its first page, and the document stays as it was.
      THOGr->Refusal = ReasonText(worker.LoadRefusal);
      Doc.AbortRequested = true;
      THOGr->Stop();
      OpenFileEx(context.FileName, omAborted);
      return;
    }
    // A page after one the store could not take is not added: it goes with the pages after it.
    if (index >= 0 && index < static_cast<int32_t>(PageCaptions.size()) &&
        (OpenNotAddedFrom < 0 || index < OpenNotAddedFrom)) {
      TIEBitmap placeholder;
      if (worker.LoadFailed) MakeErrorPlaceholder(placeholder);
      TIEBitmap& image = worker.LoadFailed ? placeholder : worker.Image;
      const int32_t width = image.GetWidth(), height = image.GetHeight();
      // A large page goes into the strip whole, in a temporary file of its own (TakeImage),
      // without a copy into the strip's store (which would hold it twice); the worker reads its
      // next page into new storage. Small pages are copied into the strip's store and keep the
      // worker's storage for the next page of the same size.
      const bool large = !worker.LoadFailed && IEPageBytes(width, height, image.GetPixelFormat(),
                                                           image.HasAlphaChannel()) >= TIEMView::TakenPageBytes;
      const bool inStrip = large ? VavodIvMView1->TakeImage(index, image) : VavodIvMView1->SetImage(index, image);
      // When the strip's store (the temporary disk) cannot take the page, the pages of a TIFF or
      // DCX document opened stay as its file stores them, marked as not read: a save writes them
      // back. A page added to a document (a merge), or one of any other file, is not added, nor
      // are the pages after it; those before it that are still being read go in as they come.
      const bool keptAsStored =
          context.first == 0 && (context.Format == ioTIFF || context.Format == ioDCX);
      if (inStrip || (keptAsStored && worker.LoadFailed)) {
        TakeLoadedPage(worker, index, width, height);
      } else if (keptAsStored) {
        KeepPagesNotLoaded(index, worker);
        return;
      } else {
        OpenNotAddedFrom = index;
      }
    }
    // Until the pages are counted, the bar stays at its start.
    if (context.total > 0 && !context.CountLater) {
      ShowLoadProgress(THOGr->Tag + context.firstFilePage, context.FilePages());
      ProgressBar1->show();
      RzStatusPane1->setText(Q(MsgText("MsgESC")));
      RzStatusPane2->setText(Q(MsgText("MsgWait")));
    }
    ++THOGr->Tag;
  }
  // Once every page before the first one not added is in, the open ends with them.
  if (OpenNotAddedFrom >= 0 && !Doc.AbortRequested &&
      std::none_of(PageCaptions.begin() + context.first, PageCaptions.begin() + OpenNotAddedFrom,
                   [](const TPageCaption& caption) { return caption.Loading; })) {
    LeavePagesNotAdded();
    return;
  }
  if (THOGr->Tag == context.PagesToLoad()) {
    THOGr->Stop();
    if (context.CountLater) {
      CountRestOfOpen(context, false);
    } else {
      OpenFileEx(context.FileName, omFinished);
    }
  } else if (Doc.AbortRequested) {
    THOGr->Stop();
    OpenFileEx(context.FileName, omAborted);
  }
}

void TfrmMain::TakeLoadedPage(TPageWorker& worker, int32_t index, int32_t width, int32_t height) {
  const TLoadContext context = THOGr->Context();
  TPageCaption& caption = PageCaptions[static_cast<size_t>(index)];
  caption.Loading = false;
  caption.LoadFailed = worker.LoadFailed;
  caption.Width = width;
  caption.Height = height;
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  if (TIOParamsVals* params = mio.GetParams(index)) {
    if (worker.LoadFailed) {
      params->FileType = context.Format;
      params->FileName = context.FileName;
    } else {
      params->Assign(worker.IO.Params());
      params->ImagingAnnotTag = worker.IO.Params().ImagingAnnotTag;
      params->FileName = context.FileName;
    }
  }
  // A page that could not be read only has its placeholder; one of a TIFF file keeps its
  // stored form, which a TIFF save writes back.
  const auto page = static_cast<size_t>(worker.Tag);
  TIOFileType storedType = ioTIFF;
  std::shared_ptr<TStream> stored =
      LoadedStoredForm(LoadFile, LoadChain, LoadLittleEndian, LoadDcxPages, page, storedType);
  mio.SetStoredPage(index, std::move(stored), worker.LoadFailed, storedType);
  ApplyPageCaptions(index);
  if (worker.LoadFailed && !worker.LoadRefusal.Empty()) {
    // One page of several that the load budget refused: the others load on, and the user
    // hears of it, with the reason of the first such page, when the open ends.
    auto& refused = THOGr->RefusedPages;
    if (refused.empty() || index < *std::min_element(refused.begin(), refused.end()))
      THOGr->PageRefusal = ReasonText(worker.LoadRefusal);
    refused.push_back(index);
  } else if (worker.LoadFailed && (LoadFile == nullptr || LoadFile->Intact())) {
    // A page whose data could not be read: said once, with the others, when the open ends.
    THOGr->UndecodedPages.push_back(index);
  }
  VavodIvMView1->Update();
  if (&worker == &THOGr->THO2 && index == 0 && !IsRemoteSession()) SelectFirstImage();
}

void TfrmMain::KeepPagesNotLoaded(int32_t index, TPageWorker& worker) {
  const TLoadContext context = THOGr->Context();
  THOGr->Stop();
  TIEBitmap& image = worker.Image;
  const int64_t needed = IEPageBytes(image.GetWidth(), image.GetHeight(), image.GetPixelFormat(), image.HasAlphaChannel());
  NotLoadedPage = index;
  NotLoadedBytes = needed;
  // The first page of a document whose pages are not counted yet: its other pages join it
  // as not read once they are.
  if (context.CountLater) {
    CountRestOfOpen(context, true);
    return;
  }
  EndOpenWithPagesNotLoaded(context);
}

void TfrmMain::LeavePagesNotAdded() {
  const TLoadContext context = THOGr->Context();
  const std::string shownName = Doc.ConvertedSource ? Doc.SourceFileName : context.FileName;
  TPixelStep step({});
  step.NotAddedOf = FileNamePart(shownName);
  THOGr->Stop();
  const int32_t from = OpenNotAddedFrom;
  OpenNotAddedFrom = -1;
  std::vector<int32_t> pages;
  for (int32_t k = from; k < VavodIvMView1->ImageCount(); ++k) pages.push_back(k - context.first);
  PagesNotAdded(step, pages);
  std::string text = PixelStepText(step);
  // A merge of several files ends here: the files after this one would find no room either.
  if (MergeRun.Active && !MergeRun.FilesAfter.empty()) {
    std::string names;
    for (const std::string& file : MergeRun.FilesAfter)
      names += (names.empty() ? "" : ", ") + FileNamePart(file);
    text += " " + ReplaceAll(MsgText("MsgFilesNotMerged"), "%f", names);
  }
  OpenPagesNotAdded = true;
  for (auto* left : {&THOGr->RefusedPages, &THOGr->UndecodedPages})
    std::erase_if(*left, [from](int32_t k) { return k >= from; });
  if (from == 0) {
    // An empty window stays empty: the open is refused with the reason.
    THOGr->Refusal = text;
    Doc.AbortRequested = true;
    OpenFileEx(context.FileName, omAborted);
    return;
  }
  DropPagesFrom(from);
  PendingMessage = PendingMessage.empty() ? text : PendingMessage + "\n" + text;
  OpenFileEx(context.FileName, omFinished);
}

void TfrmMain::EndOpenWithPagesNotLoaded(const TLoadContext& context) {
  const int32_t index = NotLoadedPage;
  const int64_t needed = NotLoadedBytes;
  std::vector<int32_t> pages;
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  for (int32_t k = context.first; k < static_cast<int32_t>(PageCaptions.size()); ++k) {
    TPageCaption& caption = PageCaptions[static_cast<size_t>(k)];
    if (!caption.Loading) continue;
    caption.Loading = false;
    caption.LoadFailed = true;
    TIEBitmap placeholder;
    MakeErrorPlaceholder(placeholder);
    // The placeholder may not fit either; the page then shows none.
    if (VavodIvMView1->SetImage(k, placeholder)) {
      caption.Width = placeholder.GetWidth();
      caption.Height = placeholder.GetHeight();
    }
    if (TIOParamsVals* params = mio.GetParams(k)) {
      params->FileType = context.Format;
      params->FileName = context.FileName;
    }
    TIOFileType storedType = ioTIFF;
    std::shared_ptr<TStream> stored = LoadedStoredForm(LoadFile, LoadChain, LoadLittleEndian, LoadDcxPages,
                                                       static_cast<size_t>(k - context.first), storedType);
    mio.SetStoredPage(k, std::move(stored), true, storedType);
    ApplyPageCaptions(k);
    pages.push_back(k);
  }
  VavodIvMView1->Update();
  const std::string text =
      TempDiskFullText(index, needed) + " " + ReplaceAll(MsgText("MsgPagesNotLoaded"), "%n", PageNumberList(pages));
  PendingMessage = PendingMessage.empty() ? text : PendingMessage + "\n" + text;
  OpenFileEx(context.FileName, omFinished);
}

void TfrmMain::CountRestOfOpen(const TLoadContext& context, bool notLoaded) {
  // The chain is walked on a thread of the loaders while the first page is shown and used; ESC
  // and a close stop it as they stop the loaders.
  THOGr->BeforeCount = BeforePagesCounted;
  THOGr->StartCount(context.ReadName.empty() ? context.FileName : context.ReadName,
                    [this, notLoaded](const TChainCount& counted) { TakeCountOfOpen(counted, notLoaded); });
}

void TfrmMain::TakeCountOfOpen(const TChainCount& counted, bool notLoaded) {
  const TLoadContext phase = THOGr->Context();
  if (!Doc.AbortRequested && EscapeSeen()) Doc.AbortRequested = true;
  if (Doc.AbortRequested) {
    OpenFileEx(phase.FileName, omAborted);
    return;
  }
  const std::string shownName = Doc.ConvertedSource ? Doc.SourceFileName : phase.FileName;
  // A count of a file that changed meanwhile is refused, as a document without room is.
  if (const std::string changed = ChangedWhileCounted(LoadFile.get(), shownName); !changed.empty()) {
    THOGr->Refusal = changed;
    Doc.AbortRequested = true;
    OpenFileEx(phase.FileName, omAborted);
    return;
  }
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  const bool firstFailed = PageCaptions.size() > static_cast<size_t>(phase.first) &&
                           PageCaptions[static_cast<size_t>(phase.first)].LoadFailed;
  // A file of one page whose page could not be read: refused as the count refuses a file no
  // page of which it can read (the budget's reason, or not a file of a format read here).
  const int32_t count = std::max(static_cast<int32_t>(counted.Pages.size()), 1);
  if (count == 1 && firstFailed && !notLoaded) {
    TIOFileType format = ioUnknown;
    IETakeBudgetRefusal();
    const bool readable = ReadPageCount(phase.ReadName.empty() ? phase.FileName : phase.ReadName, format) > 0;
    const std::string budget = ReasonText(IETakeBudgetRefusal());
    const std::string refusal = !THOGr->PageRefusal.empty() ? THOGr->PageRefusal
                                : !budget.empty()           ? budget
                                : !readable                 ? MsgText("MsgUnknownFormat")
                                                            : std::string();
    if (!refusal.empty()) {
      THOGr->Refusal = refusal;
      Doc.AbortRequested = true;
      OpenFileEx(phase.FileName, omAborted);
      return;
    }
  }
  // The room of the strip for the document, as an open checks it before the first page of any
  // other file.
  const std::string noRoom = count > 1 ? NoRoomForPages(mio, *LoadFile, ioTIFF, count) : std::string();
  if (!noRoom.empty()) {
    THOGr->Refusal = noRoom;
    Doc.AbortRequested = true;
    OpenFileEx(phase.FileName, omAborted);
    return;
  }
  TakeLoadChain(counted.Pages, counted.Damaged, count, shownName);
  LoadLittleEndian = counted.LittleEndian;
  // The first page keeps its stored form as the others do: only a chain of the pages counted
  // stands for them. Its record counts the document's pages.
  TIOFileType storedType = ioTIFF;
  mio.SetStoredPage(phase.first, LoadedStoredForm(LoadFile, LoadChain, LoadLittleEndian, LoadDcxPages, 0, storedType),
                    mio.IsPageUnreadable(phase.first), storedType);
  if (TIOParamsVals* params = mio.GetParams(phase.first); params != nullptr && !mio.IsPageUnreadable(phase.first))
    params->SetPageCount(count);
  const int32_t total = phase.first + count;
  if (count > 1) AddLoadPlaceholders(phase.first + 1, total, FileNamePart(shownName));
  if (notLoaded) {
    TLoadContext all = phase;
    all.total = total;
    EndOpenWithPagesNotLoaded(all);
    return;
  }
  if (count == 1) {
    ShowLoadProgress(0, 1);
    OpenFileEx(phase.FileName, omFinished);
    return;
  }
  TLoadContext rest = phase;
  rest.total = total;
  rest.firstFilePage = 1;
  rest.CountLater = false;
  ShareLoadChain(rest);
  // The refusals of the first page stay for the message the open ends with.
  const std::vector<int32_t> refusedPages = THOGr->RefusedPages;
  const std::string pageRefusal = THOGr->PageRefusal;
  const std::vector<int32_t> undecodedPages = THOGr->UndecodedPages;
  THOGr->Start(rest, [this](TPageWorker& worker) { SynchTO(worker); });
  THOGr->RefusedPages = refusedPages;
  THOGr->PageRefusal = pageRefusal;
  THOGr->UndecodedPages = undecodedPages;
  ShowLoadProgress(0, count);
}

void TfrmMain::StopLoadingPages() {
  // Only an open whose pages are still coming in (or whose chain is walked): the workers stop
  // within the page they read, and the open ends as ESC between two pages ends it. The window's
  // own handling of the key may have asked for the abort already (for the next page's hand-over,
  // which a single large page would keep waiting); the open ends here all the same, and only
  // once (it is then idle).
  if (Doc.Busy != TDocumentBusy::Loading || !LoadingPages()) return;
  Doc.AbortRequested = true;
  THOGr->Stop();
  OpenFileEx(THOGr->Context().FileName, omAborted);
}

void TfrmMain::FinishOpen(const std::string& file) {
  const TLoadContext context = THOGr->Context();
  const std::string source = Doc.ConvertedSource ? Doc.SourceFileName : file;
  Doc.Busy = TDocumentBusy::Idle;
  if (context.first == 0) {
    Doc.LastDir = std::filesystem::path(source).parent_path().string();
    mrud_write(source);
    FindFileLV(source);
    SelectFirstImage();
    const TIOParamsVals* page0 = VavodIvMView1->GetMIO().GetParams(0);
    const TIOFileType format = page0 != nullptr ? page0->FileType : context.Format;
    const bool document = format == ioTIFF || format == ioDCX;
    if (document && !Doc.ConvertedSource) {
      Doc.DocFileName = file;
      Doc.NewDocument = false;
      DocumentFile = LoadFile;
      DocumentIdentity = LoadIdentity;
    } else {
      // A converted or foreign file becomes a document in the folder for new documents: the
      // current folder when it may be written, else "TIFF_files" in the documents folder.
      Doc.DocFileName = TIFFNameIn(GetCurrentFolder(), source);
      // The note goes before what the load had to say (a full temporary folder), not over it.
      if (Settings.WarningNew) {
        const std::string note = NewTIFFMessage(Doc.DocFileName, source, context.FilePages());
        PendingMessage = PendingMessage.empty() ? note : note + "\n" + PendingMessage;
      }
      Doc.NewDocument = true;
      // The new document's file is locked once it has been saved.
      if (!document) Doc.LockDocument = Settings.Exclusive;
    }
  } else if (VavodIvMView1->ImageCount() > context.first) {
    SelectLastImage();
  }
  if (!THOGr->RefusedPages.empty()) {
    std::vector<int32_t> refused = THOGr->RefusedPages;
    std::sort(refused.begin(), refused.end());
    const std::string pages = PageNumberList(refused);
    const std::string text = FillPlaceholders(MsgText("MsgPagesTooLarge"), {{"%n1", std::to_string(refused.front() + 1)},
                                                                            {"%n", pages},
                                                                            {"%M", THOGr->PageRefusal}});
    PendingMessage = PendingMessage.empty() ? text : PendingMessage + "\n" + text;
  }
  if (!THOGr->UndecodedPages.empty()) {
    std::vector<int32_t> undecoded = THOGr->UndecodedPages;
    std::sort(undecoded.begin(), undecoded.end());
    const TVavodIvMIO& mio = VavodIvMView1->GetMIO();
    // A TIFF or DCX page keeps its stored form, which a save of such a file writes back.
    const bool kept = std::all_of(undecoded.begin(), undecoded.end(), [&](int32_t k) { return mio.WritesStoredPage(k); });
    std::string text = ReplaceAll(MsgText("MsgPagesUndecodable"), "%n", PageNumberList(undecoded));
    if (kept) text += " " + MsgText("MsgPagesKeptAsStored");
    PendingMessage = PendingMessage.empty() ? text : PendingMessage + "\n" + text;
  }
  const int32_t count = VavodIvMView1->ImageCount();
  if (LoadFile != nullptr && !LoadFile->Intact()) {
    // Pages that came in after another program changed the file are held nowhere.
    std::vector<int32_t> pages;
    for (int32_t k = context.first; k < count; ++k)
      if (VavodIvMView1->GetMIO().ChangedSourceOf(k) != nullptr && PageCaptions[static_cast<size_t>(k)].LoadFailed)
        pages.push_back(k);
    if (!pages.empty()) {
      const std::string text = ReplaceAll(MsgText("MsgChangedFile"), "%f", FileNamePart(file)) + " " +
                               ReplaceAll(MsgText("MsgChangedPagesLost"), "%n", PageNumberList(pages));
      PendingMessage = PendingMessage.empty() ? text : PendingMessage + "\n" + text;
    }
  }
  if (PageProperties.Count() != count) PageProperties.SetArray(count);
  ReadLoadedPageProperties(context.first, source);
  // The page was shown while its properties were still being read: the dialog shows them now.
  if (!IsDcxDocument(Doc)) ShowTIFFParameters(VavodIvMView1->SelectedImage());
  if (context.first == 0) {
    UpdateCaption();
  } else if (count > context.first) {
    AppendMergeLine(context.first, count, file);
    SetModifiedMark(true, -1);
  }
}

void TfrmMain::ReadLoadedPageProperties(int32_t first, const std::string& file) {
  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  for (int32_t i = first; i < PageProperties.Count(); ++i) {
    TIOParamsVals* params = mio.GetParams(i);
    if (params == nullptr) continue;
    // A page that could not be read has the properties its file stores, not those of the
    // picture standing in for it.
    DescribeAsStored(mio, i);
    TPageProperties& properties = PageProperties[i];
    const TIOTIFFCompression stored = params->TIFF_Compression;
    ReadTIFFParameters(*params, defaults, properties);
    // A grey JPEG page is named by the compression its new pixels would get; its stored data
    // stays its own until its pixels or its coding change.
    if (params->TIFF_Compression != stored) mio.RenameStoredEncoding(i);
    if (params->FileType != ioTIFF)
      properties.PageCompression = GetDefCompression(pkColor, defaults);
    if (params->FileType == ioJPEG) {
      // The page was turned upright when it was read.
      if (params->EXIF_HasEXIFData) params->SetEXIFOrientation(0);
      if (params->JPEG_ColorSpace == ioJPEG_CMYK) properties.PagePhotometric = ioTIFF_CMYK;
    }
    const auto blank = [](unsigned char c) { return c <= ' '; };
    if (std::all_of(properties.PageIPTCSource.begin(), properties.PageIPTCSource.end(), blank))
      properties.PageIPTCSource = FileNamePart(file);
    // The colour model as opened, which the page is shown in until the user asks for another.
    if (static_cast<size_t>(i) < PageCaptions.size()) {
      TPageCaption& caption = PageCaptions[static_cast<size_t>(i)];
      caption.HasOpenedEncoding = true;
      caption.OpenedPhotometric = properties.PagePhotometric;
      caption.OpenedBits = properties.PageBitsPerSample;
      caption.OpenedSamples = properties.PageSamplesPerPixel;
    }
  }
}

void TfrmMain::DropPagesFrom(int32_t first) {
  VavodIvMView1->LockPaint();
  for (int32_t k = VavodIvMView1->ImageCount() - 1; k >= first; --k) VavodIvMView1->DeleteImage(k);
  VavodIvMView1->UnlockPaint();
  PageCaptions.resize(static_cast<size_t>(first));
  PageProperties.SetArray(first);
  if (first != 0) {
    VavodIvMView1ImageSelect(SelectionBeforeMerge);
  } else {
    VavodIv1->ClearObjects();
    VavodIv1->Clear();
  }
}

void TfrmMain::AppendMergeLine(int32_t first, int32_t last, const std::string& file) {
  if (MergeRun.Active && !MergeRun.UndoLines) return;
  const std::string tag = MergeRun.Active ? MergeRun.Tag : NewUndoKey();
  const std::string name = MergeRun.Active && !MergeRun.NamedBy.empty() ? MergeRun.NamedBy : file;
  History.Append("Merge, " + tag + ", Start=" + std::to_string(first - 1) + ", Finish=" + std::to_string(last - 1) +
                 ", " + name);
}

void TfrmMain::EndOpen() {
  LoadFile.reset();
  LoadChain.clear();
  // Between the files of a merge of several the bar stays: it runs over all of them.
  if (!MergeRun.Active) ProgressBar1->hide();
  // An open refused after its start ends with the reason instead of the ESC message.
  const std::string refusal = std::exchange(THOGr->Refusal, std::string());
  if (Doc.AbortRequested) {
    PendingMessage = refusal.empty() ? MsgText("MsgAborted") : std::string();
    const int32_t first = THOGr->Context().first;
    DropPagesFrom(first);
    if (first == 0) {
      Doc.NewDocument = false;
      Doc.Modified = false;
      Doc.DocFileName.clear();
      DocumentFile.reset();
      DocumentLock.Release();
      Doc.LockDocument = false;
      UpdateCaption();
    }
    Doc.Busy = TDocumentBusy::Idle;
  }
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  RzStatusPane1->clear();
  VavodIvMView1->setFocus();
  UpdateNavigation();
  UpdateSaveActions();
  // An ESC between two files of a merge of several stops the merge: that stop ends with it.
  if (MergeRun.Active) {
    Doc.AbortRequested = false;
  } else {
    ForgetStop();
  }
  // The menus and the status bar show the document as the open left it before any message
  // stops for the user's answer.
  ResetMenu();
  if (!PendingMessage.empty()) {
    const std::string message = std::move(PendingMessage);
    PendingMessage.clear();
    ShowMessage(QMessageBox::Information, Q(message), QMessageBox::Ok);
  }
  if (!refusal.empty()) CouldNotOpen(Doc.ConvertedSource ? Doc.SourceFileName : THOGr->Context().FileName, refusal);
}

void TfrmMain::ShowPage(int32_t index) {
  VavodIv1->ClearObjects();
  if (static_cast<size_t>(index) < PageCaptions.size() &&
      PageCaptions[static_cast<size_t>(index)].Loading) {
    // Not read yet: an empty view until the page is selected again after it has arrived.
    VavodIv1->Clear();
    return;
  }
  if (VavodIv1->GetSelected()) VavodIv1->Deselect();
  VavodIv1->LayersClear();
  TIEBitmap image;
  TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(index);
  if (!VavodIvMView1->CopyToIEBitmap(index, image) || params == nullptr) {
    VavodIv1->Clear();
    return;
  }
  ShowAsSaved(index, image);
  VavodIv1->TakeImage(image);
  VavodIv1->SetDpiX(params->DpiX);
  VavodIv1->SetDpiY(params->DpiY);
  // The objects stay hidden until the page's annotation password (if any) is known.
  VavodIv1->SetObjectsHidden(true);
  CreateVectObjects(params->GetImagingAnnot(), VavodIv1);
  CheckPageAnnPassword();
  // Object edits of another page cannot be undone here.
  VavodIv1->ClearObjUndo();
  CurrentAnnObject = -1;
  HistoryChange();
  VavodIv1->Update();
  CarryAnnotationTool();
}

void TfrmMain::SelectFirstImage() {
  const int32_t selected = VavodIvMView1->SelectedImage();
  if (selected >= 0 && selected < VavodIvMView1->ImageCount()) return;
  Doc.PageCommandIdle = false;
  VavodIvMView1ImageSelect(0);
  Doc.PageCommandIdle = true;
}

void TfrmMain::SelectLastImage() {
  if (VavodIvMView1->ImageCount() == 0) return;
  Doc.PageCommandIdle = false;
  VavodIvMView1ImageSelect(VavodIvMView1->ImageCount() - 1);
  Doc.PageCommandIdle = true;
}

void TfrmMain::mnuTIFFClick() {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
  // A document is replaced only after its own close question.
  if (VavodIvMView1->ImageCount() > 0 && !Clear1Click()) return;
  TIEBitmap page(kNewPageWidth, kNewPageHeight, ie24RGB);
  page.Fill(clWhite);
  // Without room for its page in the store there is no new document.
  if (!VavodIvMView1->InsertImage(0, page, false)) {
    TPixelStep step({});
    PagesNotAdded(step, {0});
    EndPixelStep(step);
    return;
  }
  if (TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(0)) {
    params->SetDpiX(kNewPageDpi);
    params->SetDpiY(kNewPageDpi);
  }
  NameNewDocument();
  TPageCaption caption;
  caption.NewEmpty = true;
  caption.Width = kNewPageWidth;
  caption.Height = kNewPageHeight;
  caption.SourceName = FileNamePart(Doc.DocFileName);
  PageCaptions.assign(1, caption);
  PageProperties.SetArray(1);
  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  TPageProperties& properties = PageProperties[0];
  SetDefColorCompr(properties, defaults);
  properties.PageDpiX = properties.PageDpiY = kNewPageDpi;
  PageProperties.ResetTIFFProperties(0);
  ApplyPageCaptions(0);
  VavodIvMView1ImageSelect(0);
  SetModifiedMark(false, -2);
  ClearHistory();
  ResetMenu();
  // The new page's properties are offered at once.
  ShowPropertiesDialog();
}

void TfrmMain::NameNewDocument() {
  // A folder this user may write to: the last folder, else "TIFF_files" in the documents folder.
  Doc.DocFileName = GetCurrentFolder() + MsgText("MsgUntitled");
  Doc.NewDocument = true;
  Doc.LockDocument = Settings.Exclusive;
}

void TfrmMain::RelockDocument() {
  if (Doc.LockDocument && !Doc.NewDocument && !Doc.DocFileName.empty()) {
    DocumentLock.Acquire(Doc.DocFileName);
  } else {
    // A lock still held is on a file the document has left.
    DocumentLock.Release();
  }
}
