// The main window's text recognition and barcode reading: the OCR menu of the Tools menu and
// its copies in the two pop-up menus, the runs of tesseract and zbarimg off the window thread
// (ESC stops them), the results in the documents folder and the barcode window. The rules
// without a window are in app/recognise/text_recognition.h and barcode_reading.h.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/process_runner.h"
#include "app/model/user_folders.h"
#include "app/pages/unread_pages.h"
#include "app/recognise/barcode_dialog.h"
#include "app/recognise/barcode_reading.h"
#include "app/recognise/text_recognition.h"
#include "app/recognise/tool_bitmap.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/iefilereplace.h"
#include "platform/tstream.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// How often the window looks at a worker and at ESC while it waits.
constexpr int kWaitPollMs = 20;
// Time limit of the desktop's answer about rich text.
constexpr int32_t kMimeQueryMs = 10 * 1000;
// The red line's width, and how long it stays at each of its two places.
constexpr int kRedLineWidth = 2;
constexpr int kSweepStepMs = 100;

// A private folder of one page's run in the program's temporary folder, where the engine
// writes; its files and then the folder itself go on the window's list of temporary files
// (deleted at close in that order) when the run ends.
class TRunFolder {
 public:
  explicit TRunFolder(std::vector<std::string>& temp) : Temp(temp) {
    std::string pattern = GetDir("temp");
    if (pattern.empty()) return;
    pattern += "ocr-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) Folder = pattern + "/";
  }
  ~TRunFolder() {
    if (Folder.empty()) return;
    Temp.insert(Temp.end(), Files.begin(), Files.end());
    Temp.push_back(Folder);
  }
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;

  const std::string& Path() const { return Folder; }
  void Keep(const std::string& file) { Files.push_back(file); }

 private:
  std::vector<std::string>& Temp;
  std::string Folder;
  std::vector<std::string> Files;
};

}  // namespace

void TfrmMain::CreateRecognise() {
  const auto languageItems = [this](QMenu* menu, const char* tail) {
    for (std::string_view suffix : kOcrLanguageItems) {
      QAction* item = menu->addAction(Q(std::string(OcrLanguageCaption(suffix))));
      item->setObjectName(Q("mnuOCR_" + std::string(suffix) + tail));
      item->setEnabled(false);
      connect(item, &QAction::triggered, this, [this, item] { mnuOCR_enClick(item); });
    }
    menu->addSeparator();
    QAction* barcode = menu->addAction("Barcodes");
    barcode->setObjectName(Q(std::string("mnuOCR_barcode") + tail));
    barcode->setEnabled(false);
    connect(barcode, &QAction::triggered, this, &TfrmMain::mnuOCR_barcodeClick);
    return barcode;
  };
  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->menuAction()->setObjectName("mnuTools");
  mnuOCR_main = tools->addMenu("&OCR");
  mnuOCR_main->menuAction()->setObjectName("mnuOCR_main");
  languageItems(mnuOCR_main, "")->setShortcut(QKeySequence("Ctrl+B"));
  TBPopupMenu1->addSeparator();
  mnuOCR_pg = TBPopupMenu1->addMenu("OCR");
  mnuOCR_pg->menuAction()->setObjectName("mnuOCR_pg");
  QAction* stripBarcode = languageItems(mnuOCR_pg, "_pg");
  stripBarcode->setShortcut(QKeySequence("Ctrl+B"));
  stripBarcode->setShortcutContext(Qt::WidgetShortcut);
  TBPopupMenu2->addSeparator();
  mnuOCR_ann = TBPopupMenu2->addMenu("OCR");
  mnuOCR_ann->menuAction()->setObjectName("mnuOCR_ann");
  languageItems(mnuOCR_ann, "_ann");

  frmBAR = new TfrmBAR(this);
  red_line = new QWidget(VavodIv1->viewport());
  red_line->setObjectName("red_line");
  red_line->setStyleSheet("background-color: red;");
  red_line->setAttribute(Qt::WA_TransparentForMouseEvents);
  red_line->hide();

  OpenDocumentViewer = [](const std::string& file) {
    QProcess::startDetached("xdg-open", {Q(file)});
  };
  RichTextViewerInstalled = [] {
    for (const char* type : {"text/rtf", "application/rtf"}) {
      TCommand query;
      query.Program = "xdg-mime";
      query.Arguments = {"query", "default", type};
      TRunLimits limits;
      limits.RunMs = kMimeQueryMs;
      std::string output, code, message;
      RunCapture(query, 0, output, code, message, limits);
      if (code.empty() && RichTextHandlerNamed(output)) return true;
    }
    return false;
  };
  ShowBarcodeWindow = [](TfrmBAR& window) { ExecAsked(window); };
  // The barcode items follow the area selection.
  VavodIv1->OnSelectionChange = [this](TVavodIvView&) { ResetMenu(); };
}

bool TfrmMain::RunOffWindowThread(const std::function<void(const std::atomic<bool>& cancel)>& work) {
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work(cancel);
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (EscapeSeen()) cancel = true;
    if (done) loop.quit();
  });
  poll.start(kWaitPollMs);
  if (!done) loop.exec();
  worker.join();
  return !cancel;
}

// --- Text recognition -------------------------------------------------------------------------

namespace {

// The result of a page or area: written as the engine's output in the run's folder and copied
// into the folder "OCR" of the documents folder, then opened (the engine's output when the copy
// failed). False when nothing could be written.
bool WriteOcrResult(TRunFolder& run, const std::string& text, int32_t page, bool selection, bool richText,
                    const std::string& base, const std::function<void(const std::string&)>& open) {
  const std::string documents = GetDir("mydocuments");
  std::error_code ec;
  std::filesystem::create_directory(documents + "OCR", ec);
  const std::string name = OcrResultName(base, page + 1, selection, richText);
  const std::string engineResult = run.Path() + name;
  const std::string content = richText ? OcrRichText(text) : text;
  run.Keep(engineResult);
  const bool written = IEWriteFileReplacing(engineResult, [&](TStream& stream) {
    stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    return true;
  });
  if (!written) return false;
  const std::string result = documents + "OCR/" + name;
  const bool copied = !documents.empty() && CopyFileReplacing(engineResult, result) == 0;
  open(copied ? result : engineResult);
  return true;
}

}  // namespace

bool TfrmMain::RecognisePage(TIEBitmap& image, int32_t page, bool selection, std::string_view language, bool richText,
                             const std::string& base) {
  TRunFolder run(Temp);
  const std::string& folder = run.Path();
  if (folder.empty()) return false;
  const std::string outputBase = folder + base + "-Page-" + std::to_string(page + 1);
  run.Keep(outputBase + ".txt");
  std::optional<std::string> text;
  // A second try at one bit per pixel: the engine reads some pages only so.
  for (int32_t attempt = 0; attempt < 2 && !text && !Doc.AbortRequested; ++attempt) {
    if (attempt == 1) image.ConvertToPixelFormat(ie1g);
    const std::string bitmap = WriteToolBitmap(image, folder, std::to_string(page));
    if (bitmap.empty()) return false;
    run.Keep(bitmap);
    const TCommand command = TesseractCommand(bitmap, outputBase, language);
    const bool finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      TRunLimits limits;
      limits.RunMs = kOcrRunMs;
      limits.Cancel = &cancel;
      std::string output, code, message;
      RunCapture(command, 0, output, code, message, limits);
    });
    if (!finished) {
      Doc.AbortRequested = true;
      return false;
    }
    text = ReadEngineText(outputBase + ".txt");
  }
  if (!text) return false;
  return WriteOcrResult(run, *text, page, selection, richText, base, OpenDocumentViewer);
}

std::vector<int32_t> TfrmMain::RecognisePages(const std::vector<int32_t>& pages, std::string_view language,
                                              bool richText) {
  const std::string untitled = MsgText("MsgUntitled");
  std::vector<int32_t> results;
  // Each page is shown and written as a bitmap of its own; the engine then reads them all in one
  // run (it starts once, and its language data is read once).
  struct TJob {
    int32_t Page;
    std::string Base;
  };
  std::vector<TJob> jobs;
  std::vector<std::string> bitmaps;
  TRunFolder run(Temp);
  for (int32_t page : pages) {
    if (Doc.AbortRequested || page >= VavodIvMView1->ImageCount()) break;
    VavodIvMView1->SetSelectedImage(page);
    VavodIvMView1ImageSelect(page);
    TIEBitmap image;
    if (run.Path().empty() || !VavodIvMView1->CopyToIEBitmap(page, image)) continue;
    ToRecogniserFormat(image);
    const std::string bitmap = WriteToolBitmap(image, run.Path(), std::to_string(page));
    if (bitmap.empty()) continue;
    run.Keep(bitmap);
    jobs.push_back({page, OcrBaseName(Doc.DocFileName, ToolFileNumber(), untitled)});
    bitmaps.push_back(bitmap);
    QCoreApplication::processEvents();
    if (EscapeSeen()) Doc.AbortRequested = true;
  }
  std::vector<std::string> texts;
  const std::string list = OcrPageList(bitmaps);
  if (!jobs.empty() && !list.empty() && !Doc.AbortRequested) {
    const std::string listFile = run.Path() + "pages.list", outputBase = run.Path() + "text";
    run.Keep(listFile);
    run.Keep(outputBase + ".txt");
    const bool listed = IEWriteFileReplacing(listFile, [&](TStream& stream) {
      stream.WriteBuffer(list.data(), static_cast<int64_t>(list.size()));
      return true;
    });
    // The engine says "Page N : name" as it starts each page: the bar follows it.
    std::atomic<int32_t> started{0};
    QTimer progress;
    connect(&progress, &QTimer::timeout, this, [&] {
      ProgressBar1->setValue(std::max(started.load() - 1, 0) * 100 / static_cast<int32_t>(jobs.size()));
    });
    progress.start(kWaitPollMs * 5);
    std::string log;
    TRunOutcome outcome;
    const bool finished = listed && RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      TRunLimits limits;
      limits.RunMs = 0;
      limits.Cancel = &cancel;
      // Every page has its time; the engine writing nothing for that long has hung.
      TToolStream engine(TesseractCommand(listFile, outputBase, language), limits, kOcrRunMs, true);
      char buffer[4096];
      for (int64_t n; engine.Started() && (n = engine.Read(buffer, sizeof buffer)) > 0;) {
        // Only the start of each line is kept: enough to count the pages started.
        for (int64_t i = 0; i < n; ++i) {
          const bool lineStart = log.empty() || log.back() == '\n';
          if (lineStart || log.size() - log.rfind('\n') < 8) log += buffer[i];
          if (lineStart && buffer[i] == 'P' && i + 4 < n && std::string_view(buffer + i, 5) == "Page ") ++started;
        }
      }
      outcome = engine.Finish(kMinLingerMs);
    });
    progress.stop();
    if (listed && !finished) Doc.AbortRequested = true;
    if (finished) {
      const int64_t limit = kOcrMaxTextBytes * static_cast<int64_t>(jobs.size());
      const std::optional<std::string> text = ReadEngineText(outputBase + ".txt", limit);
      texts = OcrListTexts(text.value_or(std::string()), log, jobs.size(), outcome.Exited && outcome.ExitCode == 0 && text,
                           outcome.Exited && text);
    }
  }
  for (size_t k = 0; k < jobs.size() && !Doc.AbortRequested; ++k) {
    const TJob& job = jobs[k];
    bool written = false;
    if (k < texts.size()) {
      written = WriteOcrResult(run, texts[k], job.Page, false, richText, job.Base, OpenDocumentViewer);
    } else {
      // No text from the run: the page goes through the engine alone, with its second try.
      TIEBitmap image;
      if (!VavodIvMView1->CopyToIEBitmap(job.Page, image)) continue;
      ToRecogniserFormat(image);
      written = RecognisePage(image, job.Page, false, language, richText, job.Base);
    }
    if (written) results.push_back(job.Page);
    ProgressBar1->setValue(static_cast<int>((k + 1) * 100 / jobs.size()));
  }
  return results;
}

bool TfrmMain::RichTextWanted() {
  if (RichTextAnswer < 0) {
    bool answer = false;
    RunOffWindowThread([&](const std::atomic<bool>&) { answer = RichTextViewerInstalled(); });
    RichTextAnswer = answer ? 1 : 0;
  }
  return RichTextAnswer == 1;
}

void TfrmMain::mnuOCR_enClick(QAction* sender) {
  if (sender == nullptr || !sender->isEnabled() || Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
  const std::string name = sender->objectName().toStdString();
  const std::string_view language = OcrLanguageOfItem(name);
  const bool selectionMode = VavodIv1->GetSelected() && !OcrWholePagesItem(name);
  // A page that could not be read has only a picture standing in for it: it is left out.
  const std::vector<int32_t> pages =
      ReadablePages(selectionMode ? std::vector<int32_t>{VavodIvMView1->SelectedImage()} : SelectedPageList(),
                    TPageUse::NeedsPicture);
  if (pages.empty()) return;
  std::vector<int32_t> results;
  int32_t asked = 0;
  bool aborted = false;
  {
    // The document is busy until the run ends: no command may change, save or close it meanwhile.
    const TBusyMark busy(*this, TDocumentBusy::Recognising);
    BatchStartFinishMainForm(true);
    // The desktop is asked off the window thread (its answer can take seconds).
    const bool richText = RichTextWanted();
    const std::string untitled = MsgText("MsgUntitled");
    if (selectionMode) {
      const int32_t page = VavodIvMView1->SelectedImage();
      TIEBitmap area;
      asked = 1;
      if (page >= 0 && VavodIv1->CopySelectionToBitmap(area)) {
        ToRecogniserFormat(area);
        if (RecognisePage(area, page, true, language, richText, OcrBaseName(Doc.DocFileName, ToolFileNumber(), untitled)))
          results.push_back(page);
      }
    } else {
      const TSelectionMemo memo = SelectionBracketStart();
      asked = static_cast<int32_t>(pages.size());
      results = RecognisePages(pages, language, richText);
      SelectionBracketEnd(memo);
    }
    aborted = Doc.AbortRequested;
    BatchStartFinishMainForm(false);
  }
  if (!results.empty()) {
    // Where the text went.
    SHint(Q(FillPlaceholders(MsgText("MsgOcrWritten"),
                             {{"%n", PageNumberList(results)}, {"%f", GetDir("mydocuments") + "OCR"}})),
          RzStatusPane1);
  }
  if (results.empty() && asked > 0 && !aborted) ShowMessage(QMessageBox::Critical, Q(MsgText("MsgErrorRecognizing")), QMessageBox::Ok);
}

// --- Barcodes ---------------------------------------------------------------------------------

void TfrmMain::mnuOCR_barcodeClick() {
  if (!VavodIv1->GetSelected() || Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
  if (ReadablePages({VavodIvMView1->SelectedImage()}, TPageUse::NeedsPicture).empty()) return;
  TIEBitmap area;
  if (!VavodIv1->CopySelectionToBitmap(area)) return;
  // The document is busy while the reader runs.
  std::optional<TBusyMark> busy(std::in_place, *this, TDocumentBusy::Recognising);
  ToRecogniserFormat(area);
  const std::string folder = GetDir("temp");
  const std::string bitmap = folder.empty() ? std::string() : WriteToolBitmap(area, folder, "barcode");
  if (!bitmap.empty()) Temp.push_back(bitmap);

  // The sweep: the line crosses the area's middle, upright then level, while the reader runs.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (const TPoint& point : VavodIv1->GetSelectionPolygon()) {
    if (point.X >= 1048575) continue;
    left = first ? point.X : std::min(left, point.X);
    right = first ? point.X : std::max(right, point.X);
    top = first ? point.Y : std::min(top, point.Y);
    bottom = first ? point.Y : std::max(bottom, point.Y);
    first = false;
  }
  const int x1 = VavodIv1->XBmp2Scr(left), x2 = VavodIv1->XBmp2Scr(right);
  const int y1 = VavodIv1->YBmp2Scr(top), y2 = VavodIv1->YBmp2Scr(bottom);
  bool upright = true;
  const auto placeLine = [&] {
    if (upright) {
      red_line->setGeometry((x1 + x2) / 2, y1, kRedLineWidth, std::max(y2 - y1, 1));
    } else {
      red_line->setGeometry(x1, (y1 + y2) / 2, std::max(x2 - x1, 1), kRedLineWidth);
    }
    upright = !upright;
  };
  placeLine();
  red_line->show();
  red_line->raise();
  QTimer sweep;
  connect(&sweep, &QTimer::timeout, this, placeLine);
  sweep.start(kSweepStepMs);

  std::string symbols, errors;
  if (!bitmap.empty()) {
    WatchEscape();
    RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      TRunLimits limits;
      limits.RunMs = kBarcodeRunMs;
      limits.MaxOutputBytes = kBarcodeMaxOutputBytes;
      limits.Cancel = &cancel;
      std::string code, message;
      RunCaptureApart(BarcodeReaderCommand(bitmap), 0, symbols, errors, code, message, limits);
    });
  }
  sweep.stop();
  red_line->hide();
  busy.reset();

  QAction* item = Action("mnuOCR_barcode");
  const QString caption = Q(BarcodeWindowCaption(item != nullptr ? item->text().remove('&').toStdString() : ""));
  const TBarcodeText text = BarcodeTextOf(symbols);
  if (!symbols.empty()) {
    frmBAR->btnCopy->setToolTip(mnuCopy->text().remove('&'));
    frmBAR->setWindowTitle(caption);
    frmBAR->Lbl1->setText(Q(text.Symbology));
    frmBAR->E_Code->setText(Q(text.Code));
    ShowBarcodeWindow(*frmBAR);
  } else {
    MessageCaption = caption;
    ShowMessage(QMessageBox::NoIcon, Q(BarcodeSummary(errors)), QMessageBox::Ok);
    MessageCaption = "Kestrava";
  }
}
