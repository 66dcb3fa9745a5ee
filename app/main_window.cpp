// The main window: creation, settings, document captions, page strip and navigation, the
// single-instance hand-over and the close (see main_window.h).
#include "app/main_window.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "app/application.h"
#include "app/edit/paint_watch.h"
#include "app/files/dialog_filters.h"
#include "app/files/file_dialogs.h"
#include "app/files/page_loader.h"
#include "app/metadata/metadata_dialog.h"
#include "app/model/messages.h"
#include "app/model/process_runner.h"
#include "app/model/reason_text.h"
#include "app/model/user_folders.h"
#include "app/pages/properties_dialog.h"
#include "app/panel/file_panel.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"
#include "annotations/ievect.h"
#include "views/vavodivview.h"

namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The window's design size: where a window that does not fit the screens starts over; the
// height is also the lowest the window may be made.
constexpr int32_t kDesignWidth = 988;
constexpr int32_t kDesignHeight = 555;
// Thumbnail sizes the strip can lay out; a stored size outside is brought inside.
constexpr int32_t kMinThumbSize = 16;
constexpr int32_t kMaxThumbSize = 1024;
// Room right of the main tool bar that the window keeps at its narrowest.
constexpr int kToolbarMargin = 8;
// Width of the page box on the preview tool bar.
constexpr int kPageBoxWidth = 78;
// Room around the page box's text: its frame and margins.
constexpr int kPageBoxPadding = 14;
// Narrowest the strip and the page view may be made with the splitter between them, once shown.
constexpr int kSplitterMargin = 200;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

TScreenRect ToRect(const QRect& r) { return TScreenRect{r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

TfrmMain::TEnvironment TfrmMain::TEnvironment::FromSystem(std::vector<std::string> arguments, TSecretStore* secrets) {
  TEnvironment env;
  env.Arguments = std::move(arguments);
  env.SettingsFile = TSettingsFile::DefaultPath();
  env.InstanceFolder = ::InstanceFolder();
  env.ProgramFolder = GetDir("pf");
  std::error_code ec;
  env.CurrentFolder = std::filesystem::current_path(ec).string();
  env.Secrets = secrets;
  env.SystemSettingsFile = TSettingsFile::SystemPath();
  return env;
}

TfrmMain::TfrmMain(TEnvironment environment, QWidget* parent)
    : QMainWindow(parent), Env(std::move(environment)), SettingsStore(Env.SettingsFile) {
  setObjectName("frmMain");
  ShowMessage = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, MessageCaption, text, buttons, this);
    // A question of Yes or No alone asks whether to go on all the same (over another program's
    // file, without pages that could not be read, to a link's address): Return and Esc answer
    // No, which leaves everything as it is.
    if (buttons == (QMessageBox::Yes | QMessageBox::No)) {
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
    }
    // A box offers Save only as the way to Save as (for a document whose file cannot be
    // written back): its button reads as that command.
    if (QAbstractButton* save = box.button(QMessageBox::Save)) save->setText(mnuSaveAs->text());
    return static_cast<QMessageBox::StandardButton>(ExecAsked(box));
  };
  CreateControls();
  CreateMenus();
  CreateEditMenus();
  CreatePageMenus();
  CreatePropertiesDialog();
  CreateMetaDataDialog();
  CreatePopupMenus();
  CreateTransfer();
  CreateExtraction();
  CreateRecognise();
  CreateAcquire();
  CreatePageEditing();
  CreateOptions();
  CreateAnnotationDialogs();
  CreatePrint();
  CreateAnnotations();
  CreateMail();
  CreateStamps();
  CreateFilePanel();
  CreateView();
  ApplyDockRules();
  RegisterActions();
  RegisterPageUndo();
  NewPID();
  THOGr = std::make_unique<TPageLoadGroup>(
      [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); });
  VavodIvMView1->SetImageCacheSize(0);
  VavodIvMView1->GetMIO().NativePixelFormat = true;
  PageProperties.SetArray(1);

  InstanceLock.Acquire(Env.InstanceFolder);
  HandOverWait = new QTimer(this);
  HandOverWait->setInterval(kHandOverLookInterval);
  connect(HandOverWait, &QTimer::timeout, this, &TfrmMain::TakePendingHandOver);
  HandOver = new THandOverServer(this);
  if (HandOver->Listen(Env.InstanceFolder, Handle()))
    connect(HandOver, &THandOverServer::FileHandedOver, this, &TfrmMain::WMMypost);
  qApp->installEventFilter(this);
  if (TKestravaApplication* app = TKestravaApplication::Instance())
    app->OnException = [this](const std::string& what) { ApplicationEvents1Exception(what); };

  CheckUserFiles(DocsFolder(), Env.ProgramFolder);
  readini();
  GetSysLanguageFromReg();
  DisplayTB();
  ResetMenu();
}

TfrmMain::~TfrmMain() {
  frmMetaData->OnClosed = nullptr;
  FilePanel->DetachWindow();
  if (TKestravaApplication* app = TKestravaApplication::Instance()) app->OnException = nullptr;
  THOGr->Join();
  qApp->removeEventFilter(this);
}

int32_t TfrmMain::Handle() const { return static_cast<int32_t>(::getpid()); }

void TfrmMain::CreateControls() {
  RzSplitter1 = new QSplitter(Qt::Horizontal, this);
  RzSplitter1->setObjectName("RzSplitter1");
  VavodIvMView1 = new TVavodIvMView(RzSplitter1);
  VavodIvMView1->setObjectName("VavodIvMView1");
  VavodIv1 = new TVavodIvVect(RzSplitter1);
  VavodIv1->setObjectName("VavodIv1");
  VavodIv1->SetAutoFit(true);
  VavodIv1->viewport()->installEventFilter(this);
  RzSplitter1->addWidget(VavodIvMView1);
  RzSplitter1->addWidget(VavodIv1);
  RzSplitter1->setStretchFactor(1, 1);
  setCentralWidget(RzSplitter1);

  // Dragging the splitter ends a text being typed into the page view.
  connect(RzSplitter1, &QSplitter::splitterMoved, this, [this] { EndTextEditing(); });

  VavodIvMView1->OnImageSelect = [this](TVavodIvMView&, int32_t index) { VavodIvMView1ImageSelect(index); };
  VavodIvMView1->OnProgress = [this](TVavodIvMView&, int32_t percent) { StripProgress(percent); };
  VavodIvMView1->OnIOProgress = VavodIvMView1->OnProgress;
  VavodIvMView1->OnDrawProgress = [this](TVavodIvMView&, int32_t percent, int32_t) { VavodIvMView1DrawProgress(percent); };

  RzStatusPane1 = new QLabel(this);
  RzStatusPane1->setObjectName("RzStatusPane1");
  RzStatusPane2 = new QLabel(Q(MsgText("MsgReady")), this);
  RzStatusPane2->setObjectName("RzStatusPane2");
  Progress.Status = MsgText("MsgReady");
  ProgressBar1 = new QProgressBar(this);
  ProgressPaintTimer = new QTimer(this);
  ProgressPaintTimer->setSingleShot(true);
  connect(ProgressPaintTimer, &QTimer::timeout, this, [this] { PaintProgressValue(PendingProgressValue); });
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setMaximumWidth(200);
  ProgressBar1->hide();
  statusBar()->addWidget(RzStatusPane1, 1);
  statusBar()->addPermanentWidget(ProgressBar1);
  statusBar()->addPermanentWidget(RzStatusPane2);

  OpenVavodIvDialog1 = new TOpenVavodIvDialog(this);
  OpenVavodIvDialog1->setObjectName("OpenVavodIvDialog1");
  OpenVavodIvDialog1->OnSelectionChange = [this] {
    RzStatusPane1->setText(OpenVavodIvDialog1->FrameCount() < 2 ? QString() : Q(MsgText("MsgPageSelect")));
  };
  OpenVavodIvDialog1->OnClose = [this] { RzStatusPane1->clear(); };
  OpenVavodIvDialog2 = new TOpenVavodIvDialog(this);
  OpenVavodIvDialog2->setObjectName("OpenVavodIvDialog2");
  SaveVavodIvDialog1 = new TSaveVavodIvDialog(this);
  SaveVavodIvDialog1->setObjectName("SaveVavodIvDialog1");
  SDlg1 = new TSaveVavodIvDialog(this);
  SDlg1->setObjectName("SDlg1");
  for (TSaveVavodIvDialog* dialog : {SaveVavodIvDialog1, SDlg1}) {
    dialog->ShowWarning = [this](const QString& text) { ShowMessage(QMessageBox::Warning, text, QMessageBox::Ok); };
    dialog->HeldElsewhere = [this](const std::string& file) { return DocumentLock.HeldByAnother(file); };
  }
}

void TfrmMain::CreateMenus() {
  QStyle* look = style();
  QMenu* file = menuBar()->addMenu("&File");
  file->menuAction()->setObjectName("mnuFile");
  mnuTIFF = file->addAction(look->standardIcon(QStyle::SP_FileIcon), "&New");
  mnuTIFF->setObjectName("mnuTIFF");
  mnuTIFF->setShortcut(QKeySequence::New);
  BindCommand(mnuTIFF, [this] { mnuTIFFClick(); });
  mnuOpen = file->addAction(look->standardIcon(QStyle::SP_DialogOpenButton), "&Open...");
  mnuOpen->setObjectName("mnuOpen");
  mnuOpen->setShortcut(QKeySequence::Open);
  mnuClose = file->addAction("&Close");
  mnuClose->setObjectName("mnuClose");
  mnuSave = file->addAction(look->standardIcon(QStyle::SP_DialogSaveButton), "&Save");
  mnuSave->setObjectName("mnuSave");
  mnuSaveAs = file->addAction("Save &As...");
  mnuSaveAs->setObjectName("mnuSaveAs");
  QMenu* convert = file->addMenu("Con&vert to");
  convert->menuAction()->setObjectName("mnuConvert");
  mnuToPDF = convert->addAction("&PDF...");
  mnuToPDF->setObjectName("mnuToPDF");
  mnuToEPS = convert->addAction("&EPS...");
  mnuToEPS->setObjectName("mnuToEPS");
  file->addSeparator();
  mnuRecent = file->addMenu("Recent &Files");
  mnuRecent->setObjectName("mnuRecent");
  for (int n = 0; n < kRecentFileCount; ++n) {
    QAction* item = mnuRecent->addAction(QString());
    item->setObjectName(QString("mrud%1").arg(n + 1));
    item->setVisible(false);
    BindCommand(item, [this, item] {
      if (Doc.Busy != TDocumentBusy::Idle) return;
      Doc.ConvertedSource = false;
      const std::string recent = item->data().toString().toStdString();
      if (Clear1Click()) OpenFileEx(recent);
    });
    mrud.push_back(item);
  }
  TBS_R = mnuRecent->addSeparator();
  mnuClearRecent = mnuRecent->addAction("&Clear Recent File List");
  mnuClearRecent->setObjectName("mnuClearRecent");
  file->addSeparator();
  mnuExit = file->addAction(look->standardIcon(QStyle::SP_DialogCloseButton), "E&xit");
  mnuExit->setObjectName("mnuExit");
  mnuExit->setShortcut(QKeySequence::Quit);

  // The main tool bar's buttons are actions of their own, so that each can be shown or hidden
  // by its setting ("TB1" to "TB17") without touching its menu item.
  btnOpen = new QAction(mnuOpen->icon(), mnuOpen->text(), this);
  btnOpen->setObjectName("btnOpen");
  btnSave = new QAction(mnuSave->icon(), mnuSave->text(), this);
  btnSave->setObjectName("btnSave");
  btnSaveAs = new QAction(look->standardIcon(QStyle::SP_DriveFDIcon), mnuSaveAs->text(), this);
  btnSaveAs->setObjectName("btnSaveAs");
  btnClose = new QAction(look->standardIcon(QStyle::SP_DialogCloseButton), mnuClose->text(), this);
  btnClose->setObjectName("btnClose");
  QToolBar* main = addToolBar("Main");
  main->setObjectName("TBToolbar2");
  main->addAction(btnOpen);
  main->addAction(btnSave);
  main->addAction(btnSaveAs);
  main->addAction(btnClose);
  setMinimumWidth(main->sizeHint().width() + kToolbarMargin);
  // The window is never made lower than it is made.
  setMinimumHeight(kDesignHeight);

  QToolBar* preview = addToolBar("Preview");
  preview->setObjectName("TBToolbar3");
  btnPreviousPage = preview->addAction(look->standardIcon(QStyle::SP_ArrowLeft), "Previous page");
  btnPreviousPage->setObjectName("btnPreviousPage");
  PgEditNr = new QLineEdit(this);
  PgEditNr->setObjectName("PgEditNr");
  PgEditNr->setFixedWidth(kPageBoxWidth);
  preview->addWidget(PgEditNr);
  btnNextPage = preview->addAction(look->standardIcon(QStyle::SP_ArrowRight), "Next page");
  btnNextPage->setObjectName("btnNextPage");
  btnPreviousPage->setEnabled(false);
  btnNextPage->setEnabled(false);

  const auto open = [this] {
    if (Doc.Busy != TDocumentBusy::Idle) return;
    SetODlgFilters(*OpenVavodIvDialog2, true);
    OpenVavodIvDialog2->setDirectory(Q(Doc.LastDir));
    if (ExecAsked(*OpenVavodIvDialog2) != QDialog::Accepted) return;
    // An address typed as the file name is downloaded.
    if (const std::string address = OpenVavodIvDialog2->ChosenAddress(); !address.empty()) {
      if (Clear1Click()) OpenAddress(address);
      return;
    }
    if (OpenVavodIvDialog2->selectedFiles().isEmpty()) return;
    const std::string chosen = OpenVavodIvDialog2->selectedFiles().front().toStdString();
    if (Clear1Click()) OpenFileEx(chosen);
  };
  for (QAction* item : {mnuOpen, btnOpen}) BindCommand(item, open);
  for (QAction* item : {mnuClose, btnClose}) BindCommand(item, [this] { Clear1Click(); });
  for (QAction* save : {mnuSave, btnSave}) BindCommand(save, [this] { mnuSaveClick(); });
  for (QAction* saveAs : {mnuSaveAs, btnSaveAs, mnuToPDF, mnuToEPS})
    BindCommand(saveAs, [this, saveAs] { SaveAsClick(saveAs); });
  connect(mnuClearRecent, &QAction::triggered, this, &TfrmMain::ClearRecentFiles);
  BindCommand(mnuExit, [this] { close(); });
  connect(btnPreviousPage, &QAction::triggered, this, &TfrmMain::btnPreviousPageClick);
  connect(btnNextPage, &QAction::triggered, this, &TfrmMain::btnNextPageClick);
  connect(PgEditNr, &QLineEdit::returnPressed, this, [this] { PgEditNrAcceptText(PgEditNr->text()); });
  UpdateSaveActions();
}

std::string TfrmMain::DocsFolder() const { return GetDir("mydocuments"); }

TSettingsEnvironment TfrmMain::SettingsEnvironment() const {
  TSettingsEnvironment env;
  env.DocsFolder = DocsFolder();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) env.PrimaryWorkArea = ToRect(screen->availableGeometry());
  env.MailProgramFound = !MailCommand.empty();
  env.FirstRunPaintProgram = FindProgram("xdg-open");
  env.Secrets = Env.Secrets;
  return env;
}

void TfrmMain::ChangeSettings(const std::function<void(TSettingsKey&)>& change, bool create) {
  SettingsStore.Update([&](TSettingsFile& file) {
    TSettingsKey* key = file.OpenKey(kSettingsKeyPath, create);
    if (key == nullptr) return false;
    change(*key);
    return true;
  });
  // A settings file found damaged or unreadable is reported once, from the event loop: the
  // first change comes while the window is made, others from its move and resize events.
  const TSettingsFile::TProblem& problem = SettingsStore.Problem();
  if (problem.State == TSettingsFileState::Read || problem == ReportedSettingsProblem) return;
  ReportedSettingsProblem = problem;
  QTimer::singleShot(0, this, [this, problem] {
    const std::string file = SettingsStore.Path().string();
    const std::string text =
        problem.KeptAs.empty()
            ? FillPlaceholders(MsgText("MsgSettingsUnreadable"), {{"%f", file}, {"%M", ReadFailureText(problem.Error)}})
            : FillPlaceholders(MsgText("MsgSettingsKept"), {{"%f1", problem.KeptAs.string()}, {"%f", file}});
    ShowMessage(QMessageBox::Warning, Q(text), QMessageBox::Ok);
  });
}

void TfrmMain::readini() {
  UserIsAdmin = IsUserAdmin();
  MailCommand = DetectMailProgram();
  const TSettingsEnvironment env = SettingsEnvironment();
  ChangeSettings([&](TSettingsKey& key) {
    ReadSettings(key, env, Settings);
    key.WriteInteger("WH", Handle());
  });

  std::vector<TScreenRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(ToRect(screen->availableGeometry()));
  const bool otherInstance = CountProcessesNamed() >= 2;
  const TScreenRect place = PlaceWindow({Settings.L, Settings.T, Settings.W, Settings.H}, areas, otherInstance,
                                        {0, 0, kDesignWidth, kDesignHeight});
  resize(std::max(place.Width, minimumWidth()), std::max(place.Height, minimumHeight()));
  move(place.Left, place.Top);
  StartMaximized = Settings.Maximized && !otherInstance;
  RzSplitter1->setSizes({std::max(Settings.Splitter, 0), std::max(width() - Settings.Splitter, 0)});
  if (Settings.AutoFit) VavodIv1->SetAutoFit(*Settings.AutoFit);
  if (Settings.Zoom && !VavodIv1->GetAutoFit()) VavodIv1->SetZoom(std::clamp(*Settings.Zoom, 1, 10000));

  Doc.LastDir = Settings.LastDir;
  SetForceCompression(Settings.DefCompression, Settings.DefPhotometry, Forced);
  Doc.DocMode = DocModeFromArguments(Env.Arguments, Settings.ReadOnlyForUsers, UserIsAdmin);
  Doc.TitleSuffix = TitleSuffixFor(Doc.DocMode);
  UpdateCaption();
  ResetMView();
}

void TfrmMain::writeini() {
  Settings.LastDir = Doc.LastDir;
  Settings.Maximized = isMaximized();
  const QRect bounds = Settings.Maximized ? normalGeometry() : QRect(pos(), size());
  Settings.L = bounds.x();
  Settings.T = bounds.y();
  Settings.W = bounds.width();
  Settings.H = bounds.height();
  Settings.Splitter = RzSplitter1->sizes().value(0, Settings.Splitter);
  Settings.AutoFit = VavodIv1->GetAutoFit();
  Settings.Zoom = static_cast<int32_t>(std::lround(VavodIv1->GetZoom()));
  Settings.Language = Languages().CurrentId();
  const TSettingsEnvironment env = SettingsEnvironment();
  ChangeSettings([&](TSettingsKey& key) { WriteSettings(key, env, Settings); });
}

void TfrmMain::mrud_read() {
  SettingsStore.Load();
  const TSettingsKey* key = SettingsStore.FindKey(kSettingsKeyPath);
  const auto files = key != nullptr ? RecentFiles(*key) : std::array<std::string, kRecentFileCount>{};
  bool any = false;
  for (int n = 0; n < kRecentFileCount; ++n) {
    QAction* item = mrud[static_cast<size_t>(n)];
    const bool used = !files[static_cast<size_t>(n)].empty();
    QString shown = Q(files[static_cast<size_t>(n)]);
    shown.replace("&", "&&");
    item->setText(used ? QString("&%1 %2").arg(n + 1).arg(shown) : QString());
    item->setData(Q(files[static_cast<size_t>(n)]));
    item->setVisible(used);
    any = any || used;
  }
  mnuRecent->setEnabled(any);
  mnuClearRecent->setVisible(any);
  TBS_R->setVisible(any);
}

void TfrmMain::mrud_write(const std::string& file) {
  ChangeSettings([&](TSettingsKey& key) { AddRecentFile(key, file); });
  mrud_read();
}

void TfrmMain::ClearRecentFiles() {
  ChangeSettings([](TSettingsKey& key) { ::ClearRecentFiles(key); });
  mrud_read();
}

void TfrmMain::SetODlgFilters(TOpenVavodIvDialog& dialog, bool withPdfAndMdi) {
  dialog.SetFilters(OpenDialogFilters(withPdfAndMdi));
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (Shown) return;
  Shown = true;
  // The splitter limits hold from the first show on: the strip and the page view keep room.
  VavodIvMView1->setMinimumWidth(kSplitterMargin);
  VavodIv1->setMinimumWidth(kSplitterMargin);
  if (StartMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  mrud_read();
  writeini();
  SetODlgFilters(*OpenVavodIvDialog2, true);
  OpenVavodIvDialog2->SetFilterIndex(11);
  QTimer::singleShot(0, this, &TfrmMain::FirstPaint);
}

void TfrmMain::FirstPaint() {
  if (FirstPaintDone) return;
  FirstPaintDone = true;
  ApplyPanelSettings();
  ReadInitFolder();
  ShowFP(mnuShowFP->isChecked());
  if (Env.Arguments.empty() || Doc.Busy != TDocumentBusy::Idle) return;
  const std::string& argument = Env.Arguments.front();
  // A read-only or view-only switch as the first argument names no file.
  if (IsModeSwitch(argument)) return;
  // An address given on the command line is downloaded.
  if (IEGetURLType(argument) != 0) {
    OpenAddress(argument);
    return;
  }
  // Any other argument names a file, which the open reports when it cannot be read.
  std::filesystem::path file(argument);
  if (file.is_relative()) file = std::filesystem::path(Env.CurrentFolder) / file;
  Doc.ConvertedSource = false;
  OpenFileEx(file.string());
}

void TfrmMain::UpdateCaption() { setWindowTitle(Q(WindowCaption(Doc))); }

void TfrmMain::UpdateSaveActions() {
  mnuSave->setEnabled(SaveEnabled(Doc));
  mnuSaveAs->setEnabled(true);
  btnSave->setEnabled(mnuSave->isEnabled());
  btnSaveAs->setEnabled(mnuSaveAs->isEnabled());
}

void TfrmMain::SetModifiedMark(bool modified, int32_t page) {
  ModifiedByTyping = false;
  FloatingPaste.MarkedDocument = false;
  // A page marked changed is no longer what its file stores: a save encodes it again.
  if (modified && page >= 0) VavodIvMView1->GetMIO().PageChanged(page);
  if (modified && page == -2) {
    for (int32_t i = 0; i < VavodIvMView1->ImageCount(); ++i) VavodIvMView1->GetMIO().PageChanged(i);
  }
  const TMarkRedraw redraw = ::SetModifiedMark(Doc, PageCaptions, modified, page);
  UpdateCaption();
  UpdateSaveActions();
  if (redraw.WholeStrip) {
    for (int32_t i = 0; i < static_cast<int32_t>(PageCaptions.size()); ++i) ApplyPageCaptions(i);
    VavodIvMView1->Update();
  } else if (redraw.Page >= 0) {
    ApplyPageCaptions(redraw.Page);
    VavodIvMView1->Update();
  }
}

void TfrmMain::ApplyPageCaptions(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(PageCaptions.size())) return;
  const TPageCaption& caption = PageCaptions[static_cast<size_t>(index)];
  const auto color = [](int32_t value) { return static_cast<TColor>(value); };
  if (TIEMText* top = VavodIvMView1->ImageTopText(index)) {
    top->Caption = PageLabel(caption, index);
    top->FontColor = color(Settings.InfoText);
    top->Background = color(Settings.ThBackgr);
  }
  if (TIEMText* info = VavodIvMView1->ImageInfoText(index)) {
    info->Caption = PageInfo(caption);
    info->FontColor = color(Settings.InfoText);
    info->Background = color(Settings.ThBackgr);
  }
  if (TIEMText* bottom = VavodIvMView1->ImageBottomText(index)) {
    bottom->Caption = caption.SourceName;
    bottom->FontColor = color(Settings.FNText);
    bottom->Background = color(Settings.FNBackgr);
  }
}

void TfrmMain::ReDrawPageCaptions() {
  for (int32_t i = 0; i < static_cast<int32_t>(PageCaptions.size()); ++i) ApplyPageCaptions(i);
  VavodIvMView1->Update();
}

void TfrmMain::ResetMView() {
  VavodIv1->SetZoomFilter(static_cast<TResampleFilter>(std::clamp<int32_t>(Settings.ZoomFilter, 0, rfProjectWB)));
  VavodIvMView1->GetMIO().AutoAdjustDPI = Settings.DPI;
  VavodIv1->IO().AutoAdjustDPI = Settings.DPI;
  for (TVavodIvDialog* dialog :
       std::initializer_list<TVavodIvDialog*>{OpenVavodIvDialog1, OpenVavodIvDialog2, SaveVavodIvDialog1, SDlg1})
    dialog->AutoAdjustDPI = Settings.DPI;
  const int32_t thumb = std::clamp(Settings.ThSize, kMinThumbSize, kMaxThumbSize);
  VavodIvMView1->SetThumbWidth(thumb);
  VavodIvMView1->SetThumbHeight(thumb);
  VavodIvMView1->SetVisibleSelection(true);
  VavodIvMView1->SetSelectionColor(static_cast<TColor>(Settings.ThBorder));
  VavodIvMView1->SetBackground(static_cast<TColor>(Settings.MainBackgr));
  VavodIv1->SetBackground(static_cast<TColor>(Settings.MainBackgr));
  if (VavodIvMView1->SelectedImage() < 0) VavodIv1->Clear();
  VavodIv1->Update();
  VavodIvMView1->SetThumbnailsBackground(static_cast<TColor>(Settings.ThBackgr));
  ReDrawPageCaptions();
}

bool TfrmMain::CurrentPageReady() const {
  const int32_t page = VavodIvMView1->SelectedImage();
  return page >= 0 && page < static_cast<int32_t>(PageCaptions.size()) && !PageCaptions[static_cast<size_t>(page)].Loading;
}

int32_t TfrmMain::PageId(int32_t page) {
  static int32_t last = 0;
  int32_t id = VavodIvMView1->GetImageTag(page);
  if (id <= 0) {
    id = ++last;
    VavodIvMView1->SetImageTag(page, id);
  }
  return id;
}

int32_t TfrmMain::PageOfId(int32_t id) const {
  if (id <= 0) return -1;
  for (int32_t page = 0; page < VavodIvMView1->ImageCount(); ++page) {
    if (VavodIvMView1->GetImageTag(page) == id) return page;
  }
  return -1;
}

void TfrmMain::UpdateNavigation() {
  const int32_t count = VavodIvMView1->ImageCount();
  const int32_t selected = VavodIvMView1->SelectedImage();
  // Without a page whose image is in, the page box is empty and takes nothing.
  const bool ready = CurrentPageReady();
  PgEditNr->setEnabled(ready);
  PgEditNr->setText(ready ? Q(PageBoxText(selected, count)) : QString());
  // Wide enough for the longest text of the document's count ("Pg. 999 of 999").
  const int needed = PgEditNr->fontMetrics().horizontalAdvance(Q(PageBoxText(count - 1, count))) + kPageBoxPadding;
  PgEditNr->setFixedWidth(std::max(kPageBoxWidth, needed));
  btnPreviousPage->setEnabled(ready && selected > 0);
  btnNextPage->setEnabled(ready && selected < count - 1);
}

void TfrmMain::VavodIvMView1ImageSelect(int32_t index) {
  if (index < 0 || index >= VavodIvMView1->ImageCount()) return;
  // The page view and the dialogs are filled anew: what is being typed is stored before, also
  // when no page was current to be left or the page shown is shown again; not once more when
  // the strip, leaving the page just before, could not store it (the user has been told).
  if (!std::exchange(StoreRefusedOnLeave, false)) StoreTypedInput();
  // The strip leaves the page the user was on and takes where a Shift range starts; a page the
  // user has just made current (Ctrl+click, Shift+click) keeps the pages selected with it.
  SelectingPage = true;
  VavodIvMView1->MakeCurrent(index);
  SelectingPage = false;
  ShowPage(index);
  UpdateNavigation();
  ResetMenu();
  if (!IsDcxDocument(Doc)) ShowTIFFParameters(index);
}

void TfrmMain::PgEditNrAcceptText(const QString& text) {
  if (CommandUnderWay()) {
    UpdateNavigation();
    return;
  }
  const int32_t page = PageFromPageBox(text.toStdString(), VavodIvMView1->ImageCount(), VavodIvMView1->SelectedImage());
  UpdateNavigation();  // the typed text is never taken into the box
  if (page < 0) return;
  VavodIvMView1ImageSelect(page);
  ScrollStripToPage(page);
}

void TfrmMain::ScrollStripToPage(int32_t page) {
  if (VavodIvMView1->IsVisible(page)) return;
  const int32_t top = VavodIvMView1->ImageY(page) - VavodIvMView1->GetVerticalBorder();
  if (top != 0) VavodIvMView1->SetViewXY(VavodIvMView1->GetViewX(), top);
}

void TfrmMain::btnPreviousPageClick() {
  const int32_t current = VavodIvMView1->SelectedImage();
  const int32_t target = current - 1;
  if (current < 0 || target < 0 || CommandUnderWay()) return;
  VavodIvMView1ImageSelect(target);
  ScrollStripToPage(target);
}

void TfrmMain::btnNextPageClick() {
  const int32_t current = VavodIvMView1->SelectedImage();
  const int32_t target = current + 1;
  if (current < 0 || target >= VavodIvMView1->ImageCount() || CommandUnderWay()) return;
  const int32_t y = VavodIvMView1->ImageY(current);
  VavodIvMView1ImageSelect(target);
  if (!VavodIvMView1->IsVisible(target, true))
    VavodIvMView1->SetViewXY(VavodIvMView1->GetViewX(), std::max(0, y - 3 * VavodIvMView1->GetCellHeight()));
}

void TfrmMain::StripProgress(int32_t percent) {
  if (EscapeSeen()) {
    VavodIvMView1->GetMIO().Aborting = true;
    Doc.AbortRequested = true;
  }
  const bool wasVisible = Progress.BarVisible;
  ApplyStripProgress(percent);
  if (Progress.BarVisible && !wasVisible) RzStatusPane1->repaint();
  if (Progress.ProcessEvents) QCoreApplication::processEvents();
}

void TfrmMain::ApplyStripProgress(int32_t percent) {
  ShowStripProgress(Progress, percent, Progress.MergeTag, Progress.MergeFileNumber);
  ShowProgressValue(Progress.BarValue);
  ProgressBar1->setVisible(Progress.BarVisible);
  RzStatusPane2->setText(Q(Progress.Status));
}

void TfrmMain::VavodIvMView1DrawProgress(int32_t percent) {
  // Pending events are not let through here: the strip is painting.
  if (SingleMergeProgress) ApplyStripProgress(percent);
}

void TfrmMain::ShowProgressValue(int32_t value) {
  // A command that reports every page of a long document would spend much of its time drawing
  // the bar (a progress bar repaints at once when its value changes visibly), so a small step
  // that comes sooner than the interval after the last value drawn waits for the interval's
  // end. The first and the last value, and steps of kProgressPaintStep or more, are drawn at
  // once.
  const int64_t now = SteadyMilliseconds();
  const bool first = value == 0 || ProgressBar1->isHidden();
  if (first || value >= 100 || std::abs(value - ProgressBar1->value()) >= kProgressPaintStep ||
      now - LastProgressPaint >= kProgressPaintInterval) {
    PaintProgressValue(value);
    return;
  }
  PendingProgressValue = value;
  if (!ProgressPaintTimer->isActive())
    ProgressPaintTimer->start(static_cast<int>(kProgressPaintInterval - (now - LastProgressPaint)));
}

void TfrmMain::PaintProgressValue(int32_t value) {
  ProgressPaintTimer->stop();
  ProgressBar1->setValue(value);
  LastProgressPaint = SteadyMilliseconds();
}

bool TfrmMain::QuerySaveChanges() {
  // What is being typed counts as a change of the document, and is saved with it.
  if (!StoreTypedInput()) return false;
  if (!Doc.Modified || Doc.DocMode != dmNormal) return true;
  const std::string text =
      ReplaceAll(MsgText(Doc.NewDocument ? "MsgSave2" : "MsgSave1"), "%f1", FileNamePart(Doc.DocFileName));
  switch (ShowMessage(QMessageBox::Question, Q(text), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::No:
      return true;
    case QMessageBox::Yes:
      // A save that was not made (failed, refused or cancelled) keeps the window as it is.
      return mnuSave->isEnabled() ? mnuSaveClick() : SaveAsClick(mnuSaveAs);
    default:
      return false;
  }
}

bool TfrmMain::StoreTypedInput() {
  // A text typed into the page view goes into the page shown, and so does a picture floating
  // over it.
  EndTextEditing();
  if (!PutFloatingPaste()) return false;
  // The metadata dialog's changes go into the page it shows, with their undo line; a dialog
  // that could not store them stays as it is, changed.
  if (!frmMetaData->isVisible() || !frmMetaData->Modified) return true;
  frmMetaData->btnOKClick(true);
  return !frmMetaData->Modified;
}

void TfrmMain::BindCommand(QAction* item, std::function<void()> command) {
  BindCommand(item, false, std::move(command));
}

void TfrmMain::BindCommand(QAction* item, bool actsOnFloatingPaste, std::function<void()> command) {
  connect(item, &QAction::triggered, this,
          [this, actsOnFloatingPaste, command = std::move(command)] {
            if (!CommandUnderWay() && !(actsOnFloatingPaste && PasteFloats()) && !StoreTypedInput())
              return;
            command();
          });
}

TfrmMain::TBusyMark::TBusyMark(TfrmMain& main, TDocumentBusy busy) : Main(main), Before(main.Doc.Busy) {
  // Within the run of another command (a save that burns annotations in, a cut that deletes)
  // that command's mark stands.
  if (Before != TDocumentBusy::Idle) return;
  Main.Doc.Busy = busy;
  Main.CommandMarked = true;
  Main.ResetMenu();
}

TfrmMain::TBusyMark::~TBusyMark() {
  if (Before != TDocumentBusy::Idle) return;
  Main.CommandMarked = false;
  // What the command's steps left on their pages is complete now.
  Main.KeepObjectsLeftByCommand();
  Main.Doc.Busy = TDocumentBusy::Idle;
  Main.ForgetStop();
  Main.ResetMenu();
}

bool TfrmMain::CommandUnderWay() const {
  // A merge of several files is one command over the opens of its files.
  if (MergeRun.Active) return true;
  return Doc.Busy != TDocumentBusy::Idle && !(Doc.Busy == TDocumentBusy::Loading && LoadingPages());
}

bool TfrmMain::DocumentBusy() const { return Doc.Busy != TDocumentBusy::Idle || LoadingPages() || MergeRun.Active; }

void TfrmMain::ForgetStop() {
  Doc.AbortRequested = false;
  EscapePressed = false;
  // A key held as the command ended stops nothing after it: the next command sees it again
  // when the key repeats. (A release the window never got would else stop every command after
  // it.)
  EscapeHeld = false;
  VavodIvMView1->GetMIO().Aborting = false;
  if (IE1) IE1->Aborting = false;
}

bool TfrmMain::Clear1Click() {
  if (CommandUnderWay()) return false;
  // What an outside paint program saved meanwhile belongs to the document asked about.
  if (PaintWatch != nullptr) PaintWatch->Look(true);
  if (!QuerySaveChanges()) return false;
  // A load under way ends here: its remaining pages are not wanted.
  THOGr->Join();
  Doc.Busy = TDocumentBusy::Idle;
  Doc.AbortRequested = false;
  DocumentLock.Release();
  Doc.LockDocument = false;
  VavodIvMView1->LockPaint();
  for (int32_t i = VavodIvMView1->ImageCount() - 1; i >= 0; --i) VavodIvMView1->DeleteImage(i);
  VavodIvMView1->UnlockPaint();
  PageProperties.SetArray(0);
  PageCaptions.clear();
  VavodIv1->ClearObjects();
  VavodIv1->Clear();
  // The object edits of the closed document cannot be undone any more.
  VavodIv1->ClearObjUndo();
  // Without a document the metadata and properties dialogs have nothing to show (the metadata
  // dialog first: its closing brings the properties dialog back).
  frmMetaData->hide();
  frmProperties->hide();
  ProgressBar1->hide();
  RzStatusPane1->clear();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  Doc.DocFileName.clear();
  DocumentFile.reset();
  Doc.SourceFileName.clear();
  Doc.DocumentPasswords.clear();
  Doc.NewDocument = Doc.ConvertedSource = false;
  Doc.WriteProtected = wpNone;
  SetModifiedMark(false, -2);
  ClearHistory();
  EndPaintHandOver();
  ClearTemp();
  UpdateNavigation();
  ResetMenu();
  return true;
}

void TfrmMain::WMMypost(const QString& path) {
  raise();
  std::string file = path.toStdString();
  // One document is open at a time: a file still waiting gives way to the newer one and is not
  // opened.
  if (PendingHandOver && *PendingHandOver != file)
    HandOversReplaced.push_back(std::move(*PendingHandOver));
  std::erase(HandOversReplaced, file);
  PendingHandOver = std::move(file);
  if (HandOverMayRun()) {
    TakePendingHandOver();
    return;
  }
  HandOverWait->start();
  ShowHandOverWaiting();
}

void TfrmMain::ShowHandOverWaiting() {
  if (!PendingHandOver) return;
  // What the file waits for: the window's dialogs, or else a command under way.
  const std::string waits =
      MsgText(DialogShownOver(*this) ? "MsgHandOverWaits" : "MsgHandOverWaitsCommand");
  const std::string replaced = HandOversReplaced.empty()
                                   ? std::string()
                                   : " " + ReplaceAll(MsgText("MsgHandOversReplaced"), "%n",
                                                      std::to_string(HandOversReplaced.size()));
  const QString whole = Q(ReplaceAll(waits, "%f", *PendingHandOver) + replaced);
  // The whole text where it fits; else the file's name shortened in its middle, so that every
  // word of the text stays whole.
  const QFontMetrics metrics(RzStatusPane1->font());
  const int room =
      RzStatusPane1->width() - metrics.horizontalAdvance(Q(ReplaceAll(waits, "%f", "") + replaced));
  const QString name = metrics.elidedText(Q(*PendingHandOver), Qt::ElideMiddle, std::max(room, 0));
  RzStatusPane1->setText(metrics.horizontalAdvance(whole) <= RzStatusPane1->width()
                             ? whole
                             : Q(ReplaceAll(waits, "%f", name.toStdString()) + replaced));
  RzStatusPane1->setToolTip(whole);
}

bool TfrmMain::HandOverMayRun() const { return !DocumentBusy() && !DialogShownOver(*this); }

void TfrmMain::TakePendingHandOver() {
  if (!PendingHandOver) {
    HandOverWait->stop();
    return;
  }
  // Under a dialog the document is not replaced: what the dialog gives belongs to it, and a
  // command under way works on it. The file waits until the window is free.
  if (!HandOverMayRun()) {
    if (!HandOverWait->isActive()) HandOverWait->start();
    return;
  }
  HandOverWait->stop();
  const std::string file = *std::exchange(PendingHandOver, std::nullopt);
  RzStatusPane1->clear();
  RzStatusPane1->setToolTip({});
  raise();
  // The files this one replaced while it waited are not opened: the user hears of every one.
  if (const std::vector<std::string> replaced = std::exchange(HandOversReplaced, {});
      !replaced.empty()) {
    std::string names;
    for (const std::string& name : replaced) names += "\n\"" + name + "\"";
    ShowMessage(QMessageBox::Information,
                Q(ReplaceAll(MsgText("MsgHandOversNotOpened"), "%f", names)), QMessageBox::Ok);
  }
  // Refused before the document is closed for it, with the reason any open gives: a missing
  // file, one that is not a file, one of no format the program reads.
  if (const THandOverCheck check = CheckHandedOverFile(file); check != THandOverCheck::Ok) {
    const bool named = check == THandOverCheck::Missing || check == THandOverCheck::NotRegularFile;
    CouldNotOpen(file, named ? WhyNotReadable(file) : std::string());
    return;
  }
  if (const std::string why = WhyNotOpenable(file); !why.empty()) {
    CouldNotOpen(file, why);
    return;
  }
  // Cancel on the question about unsaved changes keeps the document for this file only: the
  // next file handed over asks again.
  if (!Clear1Click()) return;
  Doc.Busy = TDocumentBusy::Idle;
  Doc.ConvertedSource = false;
  OpenFileEx(file);
}

void TfrmMain::ApplicationEvents1Exception(const std::string&) {
  const int32_t count = VavodIvMView1->ImageCount();
  PageProperties.SetArray(count);
  PageCaptions.resize(static_cast<size_t>(count));
  Doc.Busy = TDocumentBusy::Idle;
  Doc.AbortRequested = false;
  ProgressBar1->hide();
  RzStatusPane1->clear();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  UpdateNavigation();
  ResetMenu();
}

void TfrmMain::ClearTemp() {
  const std::string docs = DocsFolder();
  ::ClearTemp(Temp, QGuiApplication::clipboard()->text().toStdString(), docs.empty() ? std::string() : docs + "TIFF_temp");
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The command under way works on the document (ESC stops it); the window stays until it ends.
  if (CommandUnderWay()) {
    event->ignore();
    return;
  }
  if (PaintWatch != nullptr) PaintWatch->Look(true);
  if (!QuerySaveChanges()) {
    event->ignore();
    return;
  }
  THOGr->Join();
  DocumentLock.Release();
  hide();
  writeini();
  ChangeSettings([](TSettingsKey& key) { key.WriteInteger("WH", 0); }, false);
  EndPaintHandOver();
  ClearTemp();
  HandOver->Close();
  // A file still waiting is not opened by a window that has closed.
  PendingHandOver.reset();
  HandOversReplaced.clear();
  HandOverWait->stop();
  event->accept();
}

void TfrmMain::WriteNormalPlacement(const char* first, int32_t a, const char* second, int32_t b) {
  if (!Shown || windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  ChangeSettings(
      [&](TSettingsKey& key) {
        key.WriteInteger(first, a);
        key.WriteInteger(second, b);
      },
      false);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Moving or resizing the window ends a text being typed into the page view.
  if (Shown) EndTextEditing();
  ResetMenu();
  WriteNormalPlacement("W", width(), "H", height());
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (Shown) EndTextEditing();
  WriteNormalPlacement("L", x(), "T", y());
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    DiscardResolutionEdits();
    VavodIvMView1->SetEnableAlphaChannel(true);
    ResetMenu();
  }
}

bool TfrmMain::OnAnnotationToolbar(QObject* watched) const {
  const auto* widget = qobject_cast<const QWidget*>(watched);
  return widget != nullptr && TBToolbar4 != nullptr && (widget == TBToolbar4 || TBToolbar4->isAncestorOf(widget));
}

bool TfrmMain::OnPages(QObject* watched) const {
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (widget == nullptr) return false;
  for (const QWidget* pages : {static_cast<const QWidget*>(VavodIvMView1), static_cast<const QWidget*>(VavodIv1),
                               static_cast<const QWidget*>(PgEditNr)}) {
    if (pages != nullptr && (widget == pages || pages->isAncestorOf(widget))) return true;
  }
  return false;
}

namespace {

// What the user does with the mouse, the keyboard and the wheel.
bool UserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

// The object is a pop-up (a menu, the list of a choice box) or lies in one. A list that closes
// on ESC is already hidden when the key press itself is handed on, so its receiver tells.
bool InPopup(const QObject* object) {
  if (const auto* widget = qobject_cast<const QWidget*>(object)) return widget->window()->windowType() == Qt::Popup;
  if (const auto* window = qobject_cast<const QWindow*>(object)) return window->type() == Qt::Popup;
  return false;
}

}  // namespace

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // While a command works on the pages they take no clicks, keys, wheel turns or pop-up menus:
  // a page chosen, moved to or edited meanwhile is not the one the command has in hand. ESC
  // still reaches the window (below), to stop the command.
  const bool escape = (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
  if (!escape && UserInput(event->type()) && CommandUnderWay() && OnPages(watched)) return true;
  if (ViewEventFilter(watched, event)) return true;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (escape) {
        // An ESC that closes a menu (or another pop-up) is the pop-up's: it stops nothing.
        if (event->type() == QEvent::KeyPress && (QApplication::activePopupWidget() != nullptr || InPopup(watched)))
          break;
        EscapeHeld = event->type() == QEvent::KeyPress;
        EscapePressed = EscapePressed || EscapeHeld;
        // An open stops at once, also while a large page is being read; the stop is for this
        // open only.
        if (EscapeHeld && Doc.Busy == TDocumentBusy::Loading && LoadingPages()) {
          const uint64_t open = OpenSerial;
          QTimer::singleShot(0, this, [this, open] {
            if (open == OpenSerial) StopLoadingPages();
          });
        }
      }
      break;
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
      // A key held as the window lost the keyboard (a message box opened over it, another
      // program took it) has its release delivered elsewhere, or dropped: it no longer counts
      // as held.
      if (watched == this) EscapeHeld = false;
      break;
    case QEvent::Hide:
      // A completion list still open when its dialog closes (a file name typed into a file
      // dialog) would stay on screen and take the next click of the window.
      if (auto* dialog = qobject_cast<QDialog*>(watched)) {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
          if (QAbstractItemView* list = completer->popup(); list->isVisible()) list->hide();
        }
      }
      break;
    case QEvent::ContextMenu:
      if (OnAnnotationToolbar(watched)) {
        TBToolbar3MouseDown(Qt::RightButton);
        return true;
      }
      if (OpenPopupMenu(watched, static_cast<QContextMenuEvent*>(event)->globalPos())) return true;
      break;
    case QEvent::MouseButtonPress:
      // The right button acts on the context-menu event that follows. The left one only on the
      // stamp button: elsewhere on the bar it would check the stamp tool while another draws.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && TBToolbar4 != nullptr &&
          watched == TBToolbar4->widgetForAction(btnStamp))
        TBToolbar3MouseDown(Qt::LeftButton);
      break;
    case QEvent::Paint:
      if (!PagePainted && watched == VavodIv1->viewport() && VavodIvMView1->SelectedImage() >= 0) {
        PagePainted = true;
        QTimer::singleShot(0, this, &TfrmMain::PagePaintedFirst);
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}
