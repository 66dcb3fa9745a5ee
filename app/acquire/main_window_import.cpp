// The main window's import of documents it cannot read itself: PDF documents, whose pages are
// rendered at the resolution the user picks (pdftoppm, one run for the document, writing its
// pages into a file of the private temporary folder that the page strip then reads them from,
// watched on a worker thread, each page put in the strip on the window's thread), and MDI
// documents, turned into a TIFF file by the converter the settings name. The rules without a
// window are in app/acquire/pdf_import.h.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "annotations/ievect.h"
#include "app/acquire/dpi_dialog.h"
#include "app/acquire/pdf_import.h"
#include "app/files/document_open.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/process_runner.h"
#include "app/model/reason_text.h"
#include "app/model/user_folders.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/iepagebudget.h"
#include "core/ietempfiles.h"
#include "core/ievirtualimagelist.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "views/vavodivmview.h"

namespace {

// How often the window looks at ESC, and moves the progress bar, while it waits for the
// rendering: often enough for a stop to feel immediate, seldom enough that waking up for it
// costs next to nothing.
constexpr int kImportPollMs = 100;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// pdfinfo's output kept: a line per page and a few more.
constexpr int64_t kPdfInfoOutputBytes = int64_t{kPdfMaxPages} * 80 + 4096;

// A private folder in the program's temporary folder for one import's files; removed with them.
class TImportFolder {
 public:
  explicit TImportFolder(const char* prefix) {
    std::string pattern = GetDir("temp");
    if (pattern.empty()) return;
    pattern += std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) Folder = pattern + "/";
  }
  ~TImportFolder() {
    if (!Folder.empty()) DeleteFolderTree(Folder);
  }
  TImportFolder(const TImportFolder&) = delete;
  TImportFolder& operator=(const TImportFolder&) = delete;
  const std::string& Path() const { return Folder; }
  // The folder stays (its owner now removes it); its path.
  std::string Release() { return std::exchange(Folder, std::string()); }

 private:
  std::string Folder;
};

// A sink of the rendering whose calls are made on the window's thread, each while the
// rendering's thread waits for it.
template <class TPut>
class TWindowThreadSink : public TPdfPageSink {
 public:
  TWindowThreadSink(QObject* window, TPut& put) : Window(window), PutOn(put) {}
  bool Page(int32_t page, TPdfPageRead read, const TPdfPageRows* rows, TIEBitmap* image,
            const std::string& refusal) override {
    bool go = false;
    QMetaObject::invokeMethod(
        Window, [&] { go = PutOn(page, read, rows, image, refusal); }, Qt::BlockingQueuedConnection);
    return go;
  }

 private:
  QObject* Window;
  TPut& PutOn;
};

}  // namespace

void TfrmMain::CreateAcquire() {
  ShowDpiDialog = [](TfrmDPI& dialog) { ExecAsked(dialog); };
  CreateScanning();
}

bool TfrmMain::OpenFilePDF(const std::string& file) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return false;
  // A document fetched from an address is known by the address's file, not by its download.
  const std::string source = Doc.ConvertedSource ? Doc.SourceFileName : file;
  Doc.ConvertedSource = false;
  // The document is looked at by pdfinfo; one it cannot open (damaged, or locked by a
  // password) cannot be imported.
  std::string output, errors, code, message;
  {
    // Nothing may change the document while the window waits for pdfinfo.
    const TBusyMark busy(*this, TDocumentBusy::Importing);
    WatchEscape();
    RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      TRunLimits limits;
      limits.RunMs = kPdfInfoMs;
      limits.MaxOutputBytes = kPdfInfoOutputBytes;
      limits.Cancel = &cancel;
      RunCaptureApart(PdfInfoCommand(file), 0, output, errors, code, message, limits);
    });
  }
  const std::optional<TPdfInfo> info = code.empty() ? ParsePdfInfo(output) : std::nullopt;
  if (!info) {
    // A document the reader refused: its words say why (damaged, locked by a password).
    const std::string refusal = code.empty() ? PdfInfoRefusal(errors) : std::string();
    return CouldNotOpen(source, refusal.empty() ? std::string() : ReasonText(IEReadFailure(refusal)));
  }
  if (info->Pages == 0) return false;

  TfrmDPI dialog(this);
  dialog.L1->setText(Q(MsgText("SetDPI") + ":"));
  dialog.L2->setText(Q(MsgText("IE_dpi")).toUpper());
  dialog.btnOK->setText(Q(MsgText("IE_OK")));
  dialog.CB_DPI->setCurrentIndex(std::clamp(Settings.DPI_idx, 0, dialog.CB_DPI->count() - 1));
  ShowDpiDialog(dialog);
  // The choice is kept however the dialog was closed.
  Settings.DPI_idx = dialog.CB_DPI->currentIndex();
  ChangeSettings([this](TSettingsKey& key) { key.WriteInteger("DPI_idx", Settings.DPI_idx); });
  const int32_t dpi = PdfDpiOfIndex(Settings.DPI_idx);

  // The pages stay in the renderer's file on the temporary disk: a document too large for it is
  // refused before its first page.
  const int64_t needed = PdfImportBytes(*info, dpi);
  if (!IETempDiskCanTake(IETempPath(), needed)) {
    return CouldNotOpen(source, ReasonText(IEBudgetReason(needed, IETempDiskRoom(IETempPath()))));
  }

  Doc.Busy = TDocumentBusy::Importing;
  Doc.AbortRequested = false;
  WatchEscape();
  const int32_t first = VavodIvMView1->ImageCount();
  const int32_t total = first + info->Pages;
  SelectionBeforeMerge = VavodIvMView1->SelectedImage();
  PageProperties.SetArray(total);
  TPageCaption placeholder;
  placeholder.Loading = true;
  placeholder.SourceName = FileNamePart(source);
  PageCaptions.resize(static_cast<size_t>(total), placeholder);
  VavodIvMView1->LockPaint();
  for (int32_t i = first; i < total; ++i) {
    VavodIvMView1->InsertImage(i);
    ApplyPageCaptions(i);
  }
  VavodIvMView1->UnlockPaint();
  const std::string previousName = Doc.DocFileName, previousDir = Doc.LastDir;
  if (first == 0) {
    ClearHistory();
    DocumentFile.reset();
    Doc.LastDir = std::filesystem::path(source).parent_path().string();
    Doc.DocFileName = (std::filesystem::path(Doc.LastDir) / std::filesystem::path(source).stem()).string() + ".tif";
  }
  UpdateNavigation();
  ResetMenu();
  SHint(Q(MsgText("MsgESC")), RzStatusPane1);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  QCoreApplication::processEvents();

  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  // The renderer's file is watched on a worker; each page it has written whole is put in its
  // place on the window's thread while the worker waits, and the window answers its events
  // (ESC) in between. A page stays where the renderer wrote it, the strip's store reading it
  // from there, except a large page, copied onto the temporary disk with its preview and taken
  // by the strip as it lies.
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  int64_t fullAt = -1;                    // the page the temporary disk could not take
  std::vector<int32_t> refused;           // pages refused, with the reason of the first
  std::string refusalOfFirst;
  TIEVirtualImageList& store = VavodIvMView1->Images();
  // The progress bar follows the pages at the window's looks: a bar repainted for every page
  // costs more than putting the page in its place.
  int32_t pagesPut = 0;
  const auto storeFull = [&](int32_t r) {
    fullAt = r;
    cancel = true;
    return false;
  };
  const auto put = [&](int32_t n, TPdfPageRead read, const TPdfPageRows* rows, TIEBitmap* image,
                       const std::string& refusal) {
    const int32_t r = first + n - 1;
    if (Doc.AbortRequested || cancel) return false;
    if (read == TPdfPageRead::NotStored) return storeFull(r);
    pagesPut = n;
    TIEVirtualImageEntry* entry =
        rows != nullptr ? store.AddPackedImage(rows->File, rows->Position, rows->Width, rows->Height) : nullptr;
    TIEBitmap failed;
    if (read != TPdfPageRead::Read) {
      MakeErrorPlaceholder(failed);
      if (read == TPdfPageRead::Refused) {
        if (refused.empty()) refusalOfFirst = refusal;
        refused.push_back(r);
      }
    }
    TIEBitmap& page = image != nullptr ? *image : failed;
    const int32_t width = rows != nullptr ? rows->Width : page.GetWidth();
    const int32_t height = rows != nullptr ? rows->Height : page.GetHeight();
    // A large page goes into the strip as it lies in its temporary file, without a copy.
    const bool stored = rows != nullptr    ? entry != nullptr && VavodIvMView1->SetImageEntry(r, entry)
                        : image != nullptr ? VavodIvMView1->TakeImage(r, page)
                                           : VavodIvMView1->SetImage(r, page);
    if (!stored) {
      if (entry != nullptr) store.DeleteImage(entry);
      return storeFull(r);
    }
    TPageCaption& caption = PageCaptions[static_cast<size_t>(r)];
    caption.Loading = false;
    caption.LoadFailed = read != TPdfPageRead::Read;
    // A page the renderer could not draw is a page that could not be read, with no stored form:
    // every command follows the rule for such pages (app/pages/unread_pages.h).
    if (caption.LoadFailed) VavodIvMView1->GetMIO().SetStoredPage(r, nullptr, true);
    caption.Width = width;
    caption.Height = height;
    if (TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(r)) {
      params->FileName = source;
      params->SetDpiX(dpi);
      params->SetDpiY(dpi);
    }
    TPageProperties& properties = PageProperties[r];
    SetDefColorCompr(properties, defaults);
    properties.PageDpiX = properties.PageDpiY = dpi;
    PageProperties.ResetTIFFProperties(r);
    ApplyPageCaptions(r);
    if (VavodIvMView1->IsVisible(r)) VavodIvMView1->Update();
    // The first page shows while the others are rendered.
    if (r == 0) SelectFirstImage();
    return true;
  };
  TWindowThreadSink sink(this, put);
  QEventLoop loop;
  std::thread worker([&] {
    RenderPdfPages(file, *info, dpi, cancel, sink);
    done = true;
    // The wait ends as soon as the rendering does, not at the window's next look.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      ProgressBar1->setValue(static_cast<int>(std::lround(pagesPut * 100.0 / info->Pages)));
      if (EscapeSeen() && !cancel) {
        Doc.AbortRequested = true;
        cancel = true;
      }
    });
    poll.start(kImportPollMs);
    if (!done) loop.exec();
  }
  worker.join();

  const bool full = fullAt >= 0;
  if (Doc.AbortRequested || full) {
    // Only the pages of this import go; the document is as it was before.
    DropPagesFrom(first);
    if (first == 0) {
      Doc.DocFileName = previousName;
      Doc.LastDir = previousDir;
    }
    if (full) {
      const int64_t bytes = PdfPageBytes(info->PageSizes[static_cast<size_t>(fullAt - first)], dpi);
      PendingMessage = TempDiskFullText(static_cast<int32_t>(fullAt), bytes) + " " + MsgText("MsgNothingImported");
    } else {
      PendingMessage = MsgText("MsgAborted");
    }
  } else {
    if (first == 0) {
      Doc.NewDocument = true;
      Doc.LockDocument = Settings.Exclusive;
      mrud_write(source);
      SetModifiedMark(true, -1);
      if (Settings.WarningNew) PendingMessage = NewTIFFMessage(Doc.DocFileName, source, info->Pages);
    } else {
      AppendMergeLine(first, total, source);
      SetModifiedMark(true, -1);
      SelectLastImage();
    }
    if (!refused.empty()) {
      const std::string pages = PageNumberList(refused);
      const std::string text = FillPlaceholders(MsgText("MsgPdfPagesRefused"), {{"%n1", std::to_string(refused.front() + 1)},
                                                                               {"%n", pages},
                                                                               {"%M", refusalOfFirst}});
      PendingMessage = PendingMessage.empty() ? text : PendingMessage + "\n" + text;
    }
  }
  // The import has put the document back itself: the open's ending finds nothing to undo.
  const bool stopped = Doc.AbortRequested || full;
  Doc.AbortRequested = false;
  Doc.Busy = TDocumentBusy::Idle;
  EndOpen();
  return !stopped;
}

bool TfrmMain::OpenFileMDI(const std::string& file) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return false;
  if (Settings.MdiConverter.empty()) {
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgNoMdiConverter"), "%f", FileNamePart(file))),
                QMessageBox::Ok);
    return false;
  }
  TImportFolder folder("mdi");
  if (folder.Path().empty()) return CouldNotOpen(file);
  const std::string tiff = folder.Path() + std::filesystem::path(file).stem().string() + ".tif";
  const std::string log = folder.Path() + "convert.log";
  std::string output, code, message;
  bool finished = false;
  {
    // Nothing may change the document while the window waits for the converter.
    const TBusyMark busy(*this, TDocumentBusy::Importing);
    WatchEscape();
    finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      TRunLimits limits;
      limits.RunMs = kMdiConvertMs;
      limits.Cancel = &cancel;
      RunCapture(MdiConverterCommand(Settings.MdiConverter, file, tiff, log), 0, output, code, message, limits);
    });
  }
  if (!finished) return false;
  // The converted file is read while the pages load; it goes when the window closes.
  Temp.push_back(tiff);
  Temp.push_back(log);
  Temp.push_back(folder.Release());
  // The document takes the MDI document's name with ".tif".
  Doc.ConvertedSource = true;
  Doc.SourceFileName = file;
  if (!StartOpen(tiff)) return false;
  SetModifiedMark(true, -1);
  return true;
}
