// The main window's import of documents it cannot read itself: PDF documents, whose pages are
// rendered one by one at the resolution the user picks (pdftoppm, one bounded run per page, off
// the window thread), and MDI documents, turned into a TIFF file by the converter the settings
// name. The rules without a window are in app/acquire/pdf_import.h.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "annotations/ievect.h"
#include "app/acquire/dpi_dialog.h"
#include "app/acquire/pdf_import.h"
#include "app/files/document_open.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/process_runner.h"
#include "app/model/regular_file.h"
#include "app/model/user_folders.h"
#include "core/iebitmap.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A PPM file's header at most (magic, sizes, maximum value and the blanks between them).
constexpr int64_t kPpmHeaderBytes = 64;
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

// The page the renderer wrote: read only from a regular file no larger than the page may be.
bool ReadRenderedPage(const std::string& file, int64_t maxBytes, TIEBitmap& image) {
  std::unique_ptr<THandleStream> stream = OpenRegularFile(file);
  if (stream == nullptr || stream->Size() > maxBytes) return false;
  TVavodIvIO io(image);
  try {
    io.LoadFromStreamPXM(*stream);
  } catch (const std::exception&) {
    return false;
  }
  return !io.Aborting && image.GetWidth() > 0 && image.GetHeight() > 0;
}

}  // namespace

void TfrmMain::CreateAcquire() {
  ShowDpiDialog = [](TfrmDPI& dialog) { dialog.exec(); };
  CreateScanning();
}

bool TfrmMain::OpenFilePDF(const std::string& file) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return false;
  // The document is looked at by pdfinfo; one it cannot open (damaged, or locked by a
  // password) cannot be imported.
  std::string output, errors, code, message;
  WatchEscape();
  RunOffWindowThread([&](const std::atomic<bool>& cancel) {
    TRunLimits limits;
    limits.RunMs = kPdfInfoMs;
    limits.MaxOutputBytes = kPdfInfoOutputBytes;
    limits.Cancel = &cancel;
    RunCaptureApart(PdfInfoCommand(file), 0, output, errors, code, message, limits);
  });
  const std::optional<TPdfInfo> info = code.empty() ? ParsePdfInfo(output) : std::nullopt;
  if (!info) return CouldNotOpen(file);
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

  Doc.Busy = TDocumentBusy::Importing;
  Doc.AbortRequested = false;
  WatchEscape();
  const int32_t first = VavodIvMView1->ImageCount();
  const int32_t total = first + info->Pages;
  SelectionBeforeMerge = VavodIvMView1->SelectedImage();
  PageProperties.SetArray(total);
  TPageCaption placeholder;
  placeholder.Loading = true;
  placeholder.SourceName = FileNamePart(file);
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
    Doc.LastDir = std::filesystem::path(file).parent_path().string();
    Doc.DocFileName = (std::filesystem::path(Doc.LastDir) / std::filesystem::path(file).stem()).string() + ".tif";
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
  TImportFolder folder("pdf");
  for (int32_t r = first; r < total && !folder.Path().empty(); ++r) {
    if (EscapeSeen()) Doc.AbortRequested = true;
    if (Doc.AbortRequested) break;
    const int32_t n = r - first + 1;
    ProgressBar1->setValue(static_cast<int>(std::lround(n * 100.0 / info->Pages)));
    TIEBitmap image;
    bool read = false;
    const TPdfInfo::TSize& size = info->PageSizes[static_cast<size_t>(n - 1)];
    // A page larger than a load may make is not rendered at all.
    if (PdfPageFits(size, dpi, IEFormatMemoryLimit)) {
      const std::string base = folder.Path() + "page" + std::to_string(n);
      const bool finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) {
        TRunLimits limits;
        limits.RunMs = kPdfPageMs;
        limits.Cancel = &cancel;
        std::string pageOutput, pageCode, pageMessage;
        RunCapture(PdfPageCommand(file, n, dpi, base), 0, pageOutput, pageCode, pageMessage, limits);
      });
      if (!finished) {
        Doc.AbortRequested = true;
        break;
      }
      const int64_t pixels = PdfPixels(size.Width, dpi) * PdfPixels(size.Height, dpi);
      // Either way round, as the renderer turns a page by its rotation.
      read = ReadRenderedPage(base + ".ppm", pixels * 3 + kPpmHeaderBytes, image);
      std::error_code ec;
      std::filesystem::remove(base + ".ppm", ec);
    }
    TPageCaption& caption = PageCaptions[static_cast<size_t>(r)];
    if (!read) MakeErrorPlaceholder(image);
    VavodIvMView1->SetImage(r, image);
    caption.Loading = false;
    caption.LoadFailed = !read;
    caption.Width = image.GetWidth();
    caption.Height = image.GetHeight();
    if (TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(r)) {
      params->FileName = file;
      params->SetDpiX(dpi);
      params->SetDpiY(dpi);
    }
    TPageProperties& properties = PageProperties[r];
    SetDefColorCompr(properties, defaults);
    properties.PageDpiX = properties.PageDpiY = dpi;
    PageProperties.ResetTIFFProperties(r);
    ApplyPageCaptions(r);
    VavodIvMView1->Update();
    // The first page shows while the others are rendered.
    if (r == 0) SelectFirstImage();
    QCoreApplication::processEvents();
  }

  if (Doc.AbortRequested || folder.Path().empty()) {
    // Only the pages of this import go; the document is as it was before.
    DropPagesFrom(first);
    if (first == 0) {
      Doc.DocFileName = previousName;
      Doc.LastDir = previousDir;
    }
    if (Doc.AbortRequested) PendingMessage = MsgText("MsgAborted");
  } else if (first == 0) {
    Doc.NewDocument = true;
    Doc.LockDocument = Settings.Exclusive;
    mrud_write(file);
    SetModifiedMark(true, -1);
    if (Settings.WarningNew) PendingMessage = NewTIFFMessage(Doc.DocFileName, file, info->Pages);
  } else {
    History.Append("Merge, " + NewUndoKey() + ", Start=" + std::to_string(first - 1) +
                   ", Finish=" + std::to_string(total - 1) + ", " + file);
    SetModifiedMark(true, -1);
    SelectLastImage();
  }
  // The import has put the document back itself: the open's ending finds nothing to undo.
  const bool aborted = Doc.AbortRequested;
  Doc.AbortRequested = false;
  Doc.Busy = TDocumentBusy::Idle;
  EndOpen();
  return !aborted;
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
  WatchEscape();
  const bool finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) {
    TRunLimits limits;
    limits.RunMs = kMdiConvertMs;
    limits.Cancel = &cancel;
    RunCapture(MdiConverterCommand(Settings.MdiConverter, file, tiff, log), 0, output, code, message, limits);
  });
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
