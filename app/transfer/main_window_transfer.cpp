// The main window's page clipboard and drag and drop: Copy, Cut and Paste of whole pages through
// page files and their list on the clipboard, the enabling of the paste items, dragging pages
// within the strip and to other windows of the program, and drops on the strip and the page
// view. The rules without a window are in app/transfer/page_clipboard.h, the files in
// app/transfer/page_files.h.
//
// A drag carries its page list in its own data: a drop never reads, clears or replaces what the
// user has on the clipboard.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMessageBox>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "annotations/ievect.h"
#include "app/edit/area_clipboard.h"
#include "app/files/document_open.h"
#include "app/main_window.h"
#include "platform/ieclipboard.h"
#include "platform/iedownload.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/model/process_runner.h"
#include "app/pages/page_commands.h"
#include "app/pages/unread_pages.h"
#include "app/transfer/page_clipboard.h"
#include "app/transfer/page_drop_target.h"
#include "app/transfer/page_files.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "processing/ieclipboard.h"
#include "processing/vavodivproc.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// The page list a drop or the clipboard brings: its own format, else its text.
std::string PageListOf(const QMimeData& data) {
  if (data.hasFormat(kPageListMimeType)) return data.data(kPageListMimeType).toStdString();
  return data.hasText() ? data.text().toStdString() : std::string();
}

// The clipboard's page list as far as the clipboard tells before it hands it over: a text
// larger than any list the program writes is not read at all (the window would wait while
// the other program sends it); whether it begins with the marker its first bytes tell. Any
// other text is read whole.
struct TClipboardPageList {
  std::string Text;
  bool Marked = false;    // it begins with the marker
  bool TooLarge = false;  // not read: larger than kMaxPageListBytes
};
TClipboardPageList ClipboardPageList(const QMimeData& data) {
  TClipboardPageList list;
  const bool own = data.hasFormat(kPageListMimeType);
  if (!own && !data.hasText()) return list;
  const std::optional<TIEClipboardPeek> peek =
      IEPeekClipboardData(own ? kPageListMimeType : "text/plain", std::string_view(kClipboardMarker).size());
  if (peek && peek->Size > kMaxPageListBytes) {
    list.TooLarge = true;
    list.Marked = IsPageClipboardText(std::string_view(reinterpret_cast<const char*>(peek->Head.data()), peek->Head.size()));
    return list;
  }
  list.Text = PageListOf(data);
  list.Marked = IsPageClipboardText(list.Text);
  return list;
}

// The regular files among dropped addresses (other programs drop files as local addresses).
std::vector<std::string> DroppedFiles(const QMimeData& data) {
  std::vector<std::string> files;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const std::string file = url.toLocalFile().toStdString();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) files.push_back(file);
  }
  return files;
}

// Inserts actions into a menu or tool bar before the action that follows after.
void InsertAfter(QWidget* into, QAction* after, const QList<QAction*>& actions) {
  const QList<QAction*> present = into->actions();
  const qsizetype at = present.indexOf(after);
  QAction* before = at >= 0 && at + 1 < present.size() ? present[at + 1] : nullptr;
  into->insertActions(before, actions);
}

}  // namespace

// --- Set-up ---------------------------------------------------------------------------------------

void TfrmMain::CreateTransfer() {
  const auto item = [this](const char* name, const QString& text) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    return action;
  };
  mnuCut = item("mnuCut", "Cu&t");
  mnuCut->setShortcut(QKeySequence::Cut);
  mnuCopy = item("mnuCopy", "&Copy");
  mnuCopy->setShortcut(QKeySequence::Copy);
  mnuPaste = item("mnuPaste", "&Paste");
  mnuPaste->setShortcut(QKeySequence::Paste);
  btnCopy = item("btnCopy", "Copy");
  btnCopy->setIcon(QIcon::fromTheme("edit-copy", style()->standardIcon(QStyle::SP_FileIcon)));
  btnPaste = item("btnPaste", "Paste");
  btnPaste->setIcon(QIcon::fromTheme("edit-paste", style()->standardIcon(QStyle::SP_FileDialogContentsView)));
  // The pop-up items show the short cuts; the short cuts themselves stay with the Edit menu, so
  // that a key press runs its command once.
  const auto popup = [&](const char* name, QAction* twin) {
    QAction* action = item(name, twin->text());
    action->setShortcut(twin->shortcut());
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
  };
  popCutPage = popup("popCutPage", mnuCut);
  popCopyPage = popup("popCopyPage", mnuCopy);
  popPastePage = popup("popPastePage", mnuPaste);
  popPaste = popup("popPaste", mnuPaste);

  const auto separator = [this] {
    auto* action = new QAction(this);
    action->setSeparator(true);
    return action;
  };
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    if (menu->actions().contains(mnuUndo)) {
      InsertAfter(menu, mnuUndo, {separator(), mnuCut, mnuCopy, mnuPaste});
      break;
    }
  }
  if (QToolBar* bar = findChild<QToolBar*>("TBToolbar2")) InsertAfter(bar, btnClose, {separator(), btnCopy, btnPaste});
  InsertAfter(TBPopupMenu1, popUndo, {separator(), popCutPage, popCopyPage, popPastePage});
  InsertAfter(TBPopupMenu2, popUndo2, {separator(), popPaste});

  for (QAction* copy : {mnuCopy, btnCopy}) BindCommand(copy, [this] { mnuCopyClick(); });
  BindCommand(popCopyPage, [this] { CopyPages(); });
  BindCommand(mnuCut, [this] { mnuCutClick(); });
  BindCommand(popCutPage, [this] { popCutPageClick(); });
  for (QAction* paste : {mnuPaste, btnPaste, popPastePage, popPaste})
    BindCommand(paste, kActsOnFloatingPaste, [this] { mnuPasteClick(); });

  RunDrag = [](QDrag& drag) { drag.exec(Qt::MoveAction); };
  const auto drop = [this](QWidget* target) {
    new TPageDropTarget(target, [this, target](const QMimeData& data, const QPoint& point) {
      DropTarget1Drop(target, data, point);
    });
  };
  drop(VavodIvMView1->viewport());
  drop(VavodIv1->viewport());

  // The hints follow the pointer over the strip, not only while a button is held.
  VavodIvMView1->viewport()->setMouseTracking(true);
  VavodIvMView1->OnMouseDown = [this](TVavodIvMView& strip, TMouseButton button, TShiftState, int32_t x, int32_t y) {
    StripDragCounter.MouseDown(button == mbLeft && strip.ImageAtPos(x, y) >= 0);
  };
  VavodIvMView1->OnMouseUp = [this](TVavodIvMView&, TMouseButton button, TShiftState, int32_t, int32_t) {
    if (button == mbLeft) StripDragCounter.MouseUp();
  };
  VavodIvMView1->OnMouseLeave = [this](TVavodIvMView&) { RzStatusPane1->clear(); };
  VavodIvMView1->OnMouseMove = [this](TVavodIvMView& strip, TShiftState, int32_t x, int32_t y) {
    if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
    const int32_t page = strip.ImageAtPos(x, y);
    // The pages dragged out are written with what is being typed for them.
    if (StripDragCounter.MouseMove() && StoreTypedInput()) StartDragOrCopyPages(1);
    const std::string hint = StripHintName(strip.MultiSelectedImagesCount(), page, strip.SelectedImage(), Doc.DocMode);
    if (hint.empty()) {
      RzStatusPane1->clear();
    } else {
      SHint(Q(MsgText(hint)), RzStatusPane1);
    }
  };
  VavodIvMView1->OnMouseWheel = [this](TVavodIvMView& strip, TShiftState, int32_t delta, int32_t, int32_t, bool&) {
    const int32_t target = WheelStepTarget(strip.SelectedImage(), StripWheelCounter.Wheel(delta), strip.ImageCount());
    if (target >= 0) VavodIvMView1ImageSelect(target);
  };

  // Another program's copy changes what Paste can do.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    ReadClipboardFacts();
    CheckClipboard();
  });
  ReadClipboardFacts();
  // Page files of windows that have gone, and that no copy on the clipboard names.
  RemoveAbandonedPageFiles(PageFolder(), QGuiApplication::clipboard()->text().toStdString());
}

std::string TfrmMain::PageFolder() const { return ::PageFolder(Env.InstanceFolder); }

// --- The clipboard ----------------------------------------------------------------------------------

void TfrmMain::ReadClipboardFacts() {
  ClipboardFacts = TClipboardFacts{};
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return;
  // Only pictures our own readers take count (raw form, PNG, BMP).
  ClipboardFacts.Picture = ClipboardHasPicture();
  ClipboardFacts.Objects = data->hasFormat(kObjectsClipboardFormat);
  ClipboardFacts.Text = data->hasText() || data->hasFormat(kPageListMimeType);
  ClipboardFacts.PageList = ClipboardFacts.Text && ClipboardPageList(*data).Marked;
}

TPasteConditions TfrmMain::PasteConditions() const {
  return TPasteConditions{Doc.DocMode, VavodIvMView1->SelectedImage() >= 0, Doc.Busy == TDocumentBusy::Idle,
                          AnnPasswordState};
}

bool TfrmMain::CheckClipboard() {
  if (mnuPaste == nullptr) return false;
  const bool enabled = PasteEnabled(ClipboardFacts, PasteConditions());
  for (QAction* paste : {mnuPaste, btnPaste, popPaste, popPastePage}) paste->setEnabled(enabled);
  return enabled;
}

bool TfrmMain::CopyPages() {
  if (DocumentBusy()) return false;
  return WritePagesToClipboard();
}

bool TfrmMain::WritePagesToClipboard() {
  // The page files are written while the window is repainted: nothing may change the pages
  // meanwhile.
  const TBusyMark busy(*this);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // What goes wrong while copying leaves the document and the window as they were.
  bool copied = false;
  try {
    copied = StartDragOrCopyPages(2);
    CheckClipboard();
  } catch (const std::exception&) {
  }
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  QApplication::restoreOverrideCursor();
  return copied;
}

void TfrmMain::popCutPageClick() {
  if (DocumentBusy() || Doc.DocMode != dmNormal) return;
  // The pages copied are the pages deleted: nothing else may change them in between.
  const TBusyMark busy(*this);
  // Pages go only when every one of them is on the clipboard.
  if (!WritePagesToClipboard()) {
    ShowMessage(QMessageBox::Critical, Q(MsgText("MsgPagesNotCut")), QMessageBox::Ok);
    return;
  }
  DeleteSelectedPages(popCutPage);
}

bool TfrmMain::StartDragOrCopyPages(int32_t mode) {
  const bool drag = mode == 1;
  const std::vector<int32_t> pages = SelectedPageList();
  if (pages.empty()) return false;
  const bool tiff = !IsDcxDocument(Doc);
  const auto window = static_cast<uint32_t>(Handle());
  std::vector<std::string> listed;
  std::string leftOut;  // the pages that could not be read and are not written
  // A drag that no other window can receive moves pages within this one: their names are
  // enough.
  if (drag && CountProcessesNamed() == 1) {
    listed = PageFileNames(window, pages, tiff).Names;
  } else {
    // The window is repainted between the pages; nothing may change them meanwhile. (The drag
    // itself is not marked: its drop on this window is a command of its own.)
    const TBusyMark busy(*this);
    // A page that could not be read goes into a TIFF page file as its file stores it.
    const std::vector<int32_t> written =
        ReadablePages(pages, tiff ? TPageUse::WritesTIFF : TPageUse::NeedsPicture, &leftOut);
    if (written.empty() || !ConfirmWritingChangedPages(written)) return false;
    const std::string folder = PageFolder();
    const TPageFileBatch batch = ReservePageFiles(folder, window, written, tiff);
    for (size_t k = 0; k < batch.Names.size(); ++k) {
      const std::string& name = batch.Names[k];
      const int32_t page = written[k];
      Temp.push_back(folder + name);
      TPageProperties* properties = tiff && page < PageProperties.Count() ? &PageProperties[page] : nullptr;
      if (WritePageFile(folder, name, *VavodIvMView1, page, properties)) listed.push_back(name);
      // The window is repainted, but takes no command while pages are written.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
  if (listed.empty()) return false;
  auto* data = new QMimeData;
  const std::string text = PageListText(listed, !drag);
  data->setData(kPageListMimeType, Bytes(text));
  if (!drag) {
    data->setText(Q(text));
    QGuiApplication::clipboard()->setMimeData(data);
    if (!leftOut.empty()) ShowMessage(QMessageBox::Warning, Q(leftOut), QMessageBox::Ok);
    return listed.size() == pages.size();
  }
  // Qt deletes the drag when it is over: on X11 only once the receiving program has fetched
  // the data, after the drop.
  auto* dragging = new QDrag(VavodIvMView1->viewport());
  dragging->setMimeData(data);
  VavodIvMView1->CancelPendingSelect();
  try {
    RunDrag(*dragging);
  } catch (const std::exception&) {
  }
  if (!leftOut.empty()) ShowMessage(QMessageBox::Warning, Q(leftOut), QMessageBox::Ok);
  return listed.size() == pages.size();
}

// --- Paste ------------------------------------------------------------------------------------------

void TfrmMain::mnuPasteClick() {
  if (PasteFloats()) {
    // Not within another command's run: that command works on the page as it is.
    if (!DocumentBusy()) PutFloatingPaste();
    return;
  }
  ReadClipboardFacts();
  if (ClipboardFacts.Objects) {
    annPasteClick();
    return;
  }
  if (ClipboardFacts.Picture) {
    TIEBitmap picture;
    TIEBitmap* page = VavodIv1->GetIEBitmap();
    if (ReadClipboardPicture(picture)) {
      const bool area = page != nullptr && PastePictureAsArea(picture.GetWidth(), picture.GetHeight(),
                                                              page->GetWidth(), page->GetHeight());
      PasteAreaPage(area ? popPaste : popPastePage);
    }
  }
  if (ClipboardFacts.PageList && PagesMayBePasted(PasteConditions())) PastePages();
}

void TfrmMain::PastePages() {
  if (!PagesMayBePasted(PasteConditions()) || LoadingPages()) return;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return;
  const TClipboardPageList clipboard = ClipboardPageList(*data);
  if (!clipboard.Marked) return;
  if (clipboard.TooLarge) return RefusePageList();
  const TPageList list = ReadPageList(clipboard.Text);
  if (list.TooLong) return RefusePageList();
  // Each pasted page goes after the current one and becomes current: the list keeps its order.
  InsertListedPages(list.Names, [this] { return VavodIvMView1->SelectedImage() + 1; });
}

void TfrmMain::RefusePageList() {
  ShowMessage(QMessageBox::Warning,
              Q(ReplaceAll(MsgText("MsgPageListTooLong"), "%n", std::to_string(kMaxPageListLines))), QMessageBox::Ok);
}

void TfrmMain::InsertListedPages(const std::vector<std::string>& names, const std::function<int32_t()>& at) {
  const std::string folder = PageFolder();
  // A name whose file is gone (or never was) is passed over silently.
  const std::vector<std::string> present = PresentPageFiles(folder, names);
  if (present.empty()) return;
  const bool hadPages = VavodIvMView1->ImageCount() > 0;
  const std::string tag = NewUndoKey();
  // The window goes on handling events while the pages are read: no other command may change,
  // save or close the document meanwhile.
  std::optional<TBusyMark> busy(std::in_place, *this);
  ResetMenu();
  BatchStartFinishMainForm(true);
  const auto total = static_cast<int32_t>(present.size());
  std::atomic<int32_t> percent{0};
  int32_t current = 0, pasted = 0;
  // The bar moves within a page as it is read: a large page takes a while.
  QTimer progress;
  connect(&progress, &QTimer::timeout, this, [&] {
    ProgressBar1->setValue(static_cast<int>((int64_t{current} * 100 + percent) / total));
  });
  progress.start(100);
  TInsertedPages inserted;
  std::vector<int32_t> failed;  // positions in the list, from 0
  std::string reason;           // why the first of them failed
  // Pages the store has no room for are not added; they are named by their places in the list.
  TPixelStep step({});
  step.NotAddedOf = MsgText("MsgThePageList");
  for (int32_t k = 0; k < total; ++k) {
    if (BatchStep(k, total)) break;
    current = k;
    percent = 0;
    TIEBitmap image;
    TIOParamsVals params;
    std::shared_ptr<TStream> stored;
    TPageFileReading reading;
    reading.Percent = &percent;
    bool read = false;
    const bool finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      reading.Cancel = &cancel;
      read = ReadPageFile(folder, present[static_cast<size_t>(k)], image, params, &stored, &reading);
      // A large page is averaged down here too, for the strip and the view to draw it small.
      if (read) image.MakePreview([&cancel] { return cancel.load(); });
      // A page that is not going in is let go here: freeing a page of gigabytes (its temporary
      // file) takes a while, which the window should not wait for after ESC.
      if (!read || cancel) {
        image.FreeImage(true);
        if (!reading.Unreadable || cancel) stored.reset();
      }
    });
    if (!finished) {
      Doc.AbortRequested = true;
      break;
    }
    if (!read && reading.Unreadable) {
      // A page copied as its file stores it, which could not be read there either: it is
      // described by its stored directory.
      MakeErrorPlaceholder(image);
      params.SetDefaults();
      params.FileType = ioTIFF;
      if (stored != nullptr) DescribeAsStored(*stored, params);
    } else if (!read) {
      if (failed.empty()) reason = reading.Refusal.Empty() ? MsgText("MsgUnknownFormat") : ReasonText(reading.Refusal);
      failed.push_back(k);
      continue;
    }
    if (!InsertPastedPage(at(), image, params, std::move(stored), !read,
                          hadPages ? tag : std::string(), inserted)) {
      // Neither this page nor those after it find room: the pages go in in the list's order.
      std::vector<int32_t> rest;
      for (int32_t j = k; j < total; ++j) rest.push_back(j);
      PagesNotAdded(step, rest);
      break;
    }
    ++pasted;
  }
  progress.stop();
  const bool stopped = Doc.AbortRequested;
  BatchStartFinishMainForm(false);
  Doc.AbortRequested = false;
  busy.reset();
  EndPagesInserted(inserted);
  ResetMenu();
  CheckClipboard();
  if (stopped) {
    ShowMessage(QMessageBox::Information,
                Q(FillPlaceholders(MsgText("MsgPasteStopped"), {{"%n1", std::to_string(total)},
                                                                {"%n", std::to_string(pasted)}})),
                QMessageBox::Ok);
  }
  // The pages that could not be read and those that found no room, in one message.
  const std::string notPasted = failed.empty()
                                    ? std::string()
                                    : FillPlaceholders(MsgText("MsgPagesNotPasted"),
                                                       {{"%n1", std::to_string(failed.front() + 1)},
                                                        {"%n", PageNumberList(failed)},
                                                        {"%M", reason}});
  if (!step.NotAdded.empty()) {
    EndPixelStep(step, notPasted);
  } else if (!notPasted.empty()) {
    ShowMessage(QMessageBox::Warning, Q(notPasted), QMessageBox::Ok);
  }
}

bool TfrmMain::InsertPastedPage(int32_t at, TIEBitmap& image, const TIOParamsVals& params,
                                std::shared_ptr<TStream> stored, bool unreadable,
                                const std::string& tag, TInsertedPages& inserted) {
  const bool newDocument = VavodIvMView1->ImageCount() == 0;
  TPageCaption caption;
  caption.Width = image.GetWidth();
  caption.Height = image.GetHeight();
  caption.LoadFailed = unreadable;
  caption.SourceName = MsgText("MsgInserted");
  TPageDocument doc = PageDocument();
  const int32_t page = InsertLoadedPage(doc, at, image, params, caption);
  if (page < 0) return false;
  // The page is what its page file holds: a save writes those bytes, as it writes the pages
  // nobody changed since they were read.
  if (stored != nullptr) VavodIvMView1->GetMIO().SetStoredPage(page, std::move(stored), unreadable);
  if (!tag.empty()) History.Append(DroppedPageLine(tag, page));
  ReReadPageProperties(page);
  if (newDocument) NameNewDocument();
  ApplyPageCaptions(page);
  // The new page is the current one, after which the next goes; the page view shows the last
  // one when all are in.
  VavodIvMView1->SetSelectedImage(page);
  inserted.Any = true;
  inserted.NewDocument = inserted.NewDocument || newDocument;
  return true;
}

void TfrmMain::EndPagesInserted(const TInsertedPages& inserted) {
  if (!inserted.Any) return;
  ReDrawPageCaptions();
  SetModifiedMark(true, -1);
  VavodIvMView1ImageSelect(VavodIvMView1->SelectedImage());
  ScrollStripToPage(VavodIvMView1->SelectedImage());
  // A window that was empty has become a new document, whose properties are offered at once.
  if (inserted.NewDocument) ShowPropertiesDialog();
  ResetMenu();
}

// --- Drops ------------------------------------------------------------------------------------------

void TfrmMain::DropTarget1Drop(QWidget* target, const QMimeData& data, const QPoint& point) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || !StoreTypedInput()) return;
  // The page under the point and where a page dropped there goes in: on the page view, the page
  // it shows, and the end.
  const bool onStrip = target == VavodIvMView1->viewport();
  const int32_t pageAtPoint = onStrip ? VavodIvMView1->ImageAtPos(point.x(), point.y()) : VavodIvMView1->SelectedImage();
  const int32_t inserting = onStrip ? VavodIvMView1->InsertingPoint(point.x(), point.y()) : VavodIvMView1->ImageCount();
  const std::vector<std::string> files = DroppedFiles(data);
  if (!files.empty()) {
    // Opening and merging may ask questions and take long: done once the drop is over, so that
    // the program the files came from is not kept waiting.
    QMetaObject::invokeMethod(this, [this, files] { DropFiles(files); }, Qt::QueuedConnection);
    return;
  }
  // A web or FTP address dropped from a browser is downloaded and opened.
  for (const QUrl& url : data.urls()) {
    const std::string address = url.toString().toStdString();
    if (IEGetURLType(address) == 0) continue;
    QMetaObject::invokeMethod(this, [this, address] {
      if (Clear1Click()) OpenAddress(address);
    }, Qt::QueuedConnection);
    return;
  }
  const TPageList list = ReadPageList(PageListOf(data));
  if (list.TooLong) {
    QMetaObject::invokeMethod(this, [this] { RefusePageList(); }, Qt::QueuedConnection);
    return;
  }
  const auto window = static_cast<uint32_t>(Handle());
  switch (ClassifyPageDrop(list, window)) {
    case TPageDropKind::OwnPages:
      Doc.PageCommandIdle = false;
      MoveDroppedPages(OwnPagesDropMoves(VavodIvMView1->ImageCount(), pageAtPoint, inserting,
                                         DraggedPages(list, window, VavodIvMView1->ImageCount())));
      Doc.PageCommandIdle = true;
      break;
    case TPageDropKind::OtherWindow: {
      // Reading the pages takes a while: done once the drop is over, as for files.
      const int32_t target = OtherPagesDropTarget(pageAtPoint, inserting);
      QMetaObject::invokeMethod(this, [this, names = list.Names, target] {
        if (Doc.Busy == TDocumentBusy::Idle && !LoadingPages()) InsertDroppedPages(names, target);
      }, Qt::QueuedConnection);
      break;
    }
    case TPageDropKind::None:
      break;
  }
}

void TfrmMain::InsertDroppedPages(const std::vector<std::string>& names, int32_t target) {
  if (target < 0) return;
  // Every page goes in at the target, in front of the one before it: the pages end in the
  // reverse order of the list.
  InsertListedPages(names, [target] { return target; });
}

void TfrmMain::MoveDroppedPages(const std::vector<TPageMove>& moves) {
  const std::string tag = NewUndoKey();
  for (const TPageMove& move : moves) {
    History.Append(MoveFromToLine(tag, move.From, move.To));
    MoveFromTo(move.From, move.To);
  }
}

void TfrmMain::DropFiles(const std::vector<std::string>& files) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || files.empty()) return;
  if (Settings.FPanel_Merge && files.size() > 1) {
    // Merged one after the other, each line naming its own file; into an empty window the
    // first file opens as the document and the others join it.
    MergeFiles(files, std::string());
    return;
  }
  // Through the open routine: a file opened into an empty window becomes the document; one
  // dropped alone onto pages is merged with its own undo line. In "Open file" mode each file
  // closes the document before it; a further file waits until this one is in.
  for (size_t k = 0; k < files.size(); ++k) {
    if (!Settings.FPanel_Merge && !Clear1Click()) return;
    Doc.ConvertedSource = false;
    OpenFileEx(files[k]);
    if (k + 1 < files.size()) WaitForOpen();
  }
}

void TfrmMain::WaitForOpen() {
  while (Doc.Busy != TDocumentBusy::Idle || LoadingPages())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

