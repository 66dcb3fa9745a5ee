// TfrmMain: the main window. It holds the page strip VavodIvMView1 and the page view VavodIv1
// side by side, the preview tool bar with the page box, the status bar,
// and the document: its state (TDocumentState), the per-page properties and captions, the
// settings, and the list of temporary files deleted at close. It takes part in the
// single-instance start (it holds the instance lock and listens for hand-overs) and writes its
// settings when first shown, on every move and resize, and at close.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/annotate/annotation_commands.h"
#include "app/annotate/annotation_menu_state.h"
#include "app/annotate/annotation_password.h"
#include "app/files/document_open.h"
#include "app/files/document_save.h"
#include "app/model/document_state.h"
#include "app/model/editor_host.h"
#include "app/model/menu_state.h"
#include "app/model/regular_file.h"
#include "app/pages/page_order.h"
#include "app/model/page_navigation.h"
#include "app/pages/page_properties.h"
#include "app/model/settings.h"
#include "app/model/settings_file.h"
#include "app/model/single_instance.h"
#include "app/model/undo_log.h"
#include "app/options/languages.h"
#include "app/transfer/page_clipboard.h"
#include "app/transfer/page_extract.h"
#include "core/ietypes.h"
#include "io/iodcxpages.h"
#include "io/tiff/tiff_chain_view.h"
#include "platform/iedownload.h"

class QActionGroup;
class QComboBox;
class QDrag;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPoint;
class QProgressBar;
class QSplitter;
class QTimer;
class QUrl;
class QToolBar;
class QTranslator;
class TSourceFileStream;
class TStream;
struct TAnnotationLook;
struct TIEVirtualImageEntry;
class TPaintWatch;
class TfrmAnnNote;
class TfrmAnnotationProperties;
class TfrmApplyTo;
class TfrmMail;
class TfrmMailWhat;
class TFilePanel;
class TfrmMetaData;
class TStampSource;
class TfrmAbout;
class TfrmOptions;
class TfrmPath;
class TfrmPrint;
class TfrmSplit;
class TfrmStamp;
class TfrmBarStamp;
class TStampDialog;
class TfrmBAR;
class TfrmDPI;
class TfrmPasswordGet;
class TfrmPasswordSet;
class TfrmProperties;
class TScanOptionsDialog;
struct TIEAcquireOption;
class TfrmTxtStyle;
class TIEBitmap;
class TIOParamsVals;
class TOpenVavodIvDialog;
class TPageLoadGroup;
struct TChainCount;
struct TLoadContext;
struct TPageWorker;
class TSaveVavodIvDialog;
class TSecretStore;
class TVavodIvIO;
class TVavodIvMIO;
class TVavodIvMView;
class TIEVectObjects;
class TVavodIvVect;
enum class TPageUse : uint8_t;

class TfrmMain : public QMainWindow, public TEditorHost {
  Q_OBJECT

 public:
  // Where the window finds its surroundings; tests give private ones.
  struct TEnvironment {
    std::vector<std::string> Arguments;  // the command line without the program name
    std::filesystem::path SettingsFile;
    std::string InstanceFolder;          // empty: no single-instance hand-over
    std::string ProgramFolder;           // where "examples" lies
    std::string CurrentFolder;           // what relative command-line names are resolved against
    std::filesystem::path SystemSettingsFile;  // the system-wide settings (read only); empty: none
    TSecretStore* Secrets = nullptr;
    // The surroundings of a real start.
    static TEnvironment FromSystem(std::vector<std::string> arguments, TSecretStore* secrets);
  };
  // Shows a message box with the caption "Kestrava"; replaceable (tests answer it). A question
  // of Yes and No alone takes No on Return and Esc.
  using TMessageBox =
      std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons)>;

  explicit TfrmMain(TEnvironment environment, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // --- Controls ---
  QSplitter* RzSplitter1 = nullptr;
  TVavodIvMView* VavodIvMView1 = nullptr;
  TVavodIvVect* VavodIv1 = nullptr;  // the page view with the page's annotation objects
  QLabel* RzStatusPane1 = nullptr;  // hints
  QLabel* RzStatusPane2 = nullptr;  // status
  QProgressBar* ProgressBar1 = nullptr;
  QLineEdit* PgEditNr = nullptr;
  QAction* btnPreviousPage = nullptr;
  QAction* btnNextPage = nullptr;
  QAction* mnuTIFF = nullptr;  // New
  QAction* mnuOpen = nullptr;
  QAction* mnuClose = nullptr;
  QAction* mnuSave = nullptr;
  QAction* mnuSaveAs = nullptr;
  QAction* btnOpen = nullptr;
  QAction* btnSave = nullptr;
  QAction* btnSaveAs = nullptr;
  QAction* btnClose = nullptr;
  QAction* mnuToPDF = nullptr;
  QAction* mnuToEPS = nullptr;
  QMenu* mnuRecent = nullptr;
  std::vector<QAction*> mrud;  // the nine recent-file items
  QAction* TBS_R = nullptr;
  QAction* mnuClearRecent = nullptr;
  QAction* mnuExit = nullptr;
  TOpenVavodIvDialog* OpenVavodIvDialog1 = nullptr;  // replace a page, pick a picture
  TOpenVavodIvDialog* OpenVavodIvDialog2 = nullptr;  // open and merge
  TSaveVavodIvDialog* SaveVavodIvDialog1 = nullptr;  // save as
  TSaveVavodIvDialog* SDlg1 = nullptr;               // extract pages
  // Edit and page commands.
  QAction* mnuUndo = nullptr;
  QAction* btnUndo = nullptr;
  QAction* mnuSelectAll = nullptr;
  QAction* mnuDeselectAll = nullptr;
  QAction* mnuInsertBefore = nullptr;
  QAction* mnuInsertAfter = nullptr;
  QAction* btnInsertBefore = nullptr;
  QAction* btnInsertAfter = nullptr;
  QAction* mnuLoad = nullptr;  // replace the page by a picture
  QAction* mnuDelete = nullptr;
  QAction* btnDelete = nullptr;
  QAction* mnuMoveLeft = nullptr;
  QAction* mnuMoveRight = nullptr;
  QAction* btnMoveLeft = nullptr;
  QAction* btnMoveRight = nullptr;

  // --- State ---
  TSettings Settings;
  TDocumentState Doc;
  TPagePropertyList PageProperties;
  std::vector<TPageCaption> PageCaptions;
  TForcedFormat Forced;
  // Temporary files deleted when the window closes.
  std::vector<std::string> Temp;
  // The undo log and the undo of each operation word; commands register their word's undo
  // in UndoWords (RegisterPageUndo shows how).
  TUndoLog History;
  TUndoWords UndoWords;
  // The current id of the page properties dialog's backups.
  std::string PID;
  // The page view's own undo of object edits, which Undo takes before the log: the number of
  // entries, and the undo of the newest (restore the objects, store them into the selected
  // page's annotations, drop the entry). Unset while the view keeps no such list.
  std::function<int32_t()> ObjUndoCount;
  std::function<void()> ObjUndoNewest;
  TAnnPasswordState AnnPasswordState = apsNone;  // of the page shown
  bool UserIsAdmin = false;
  bool FirstPaintDone = false;
  TMessageBox ShowMessage;
  // The caption of the message boxes: "Kestrava", but while a command shows a box of its own
  // (the barcode reader's summary).
  QString MessageCaption = "Kestrava";
  // At least one printer is installed (the printing command keeps it up to date).
  bool PrintersInstalled = false;
  // The popup menus of the page strip and the page view open (ResetMenu decides).
  bool StripPopupEnabled = false;
  bool ViewPopupEnabled = false;

  // The id other starts hand files to (the setting "WH").
  int32_t Handle() const;
  // The page view has painted a page since the window was shown.
  bool FirstPagePainted() const { return PagePainted; }

  // --- Document: opening, loading and closing (main_window_open.cpp) ---
  enum TOpenMode : int32_t { omStart = 0, omFinished = 1, omAborted = 2 };
  // The one open routine. Start mode opens the file, or appends its pages when a document is
  // open (a merge): it counts the pages, puts a placeholder per page into the strip and starts
  // the page-loading workers, then returns; false (with "MsgCouldNotOpen" shown when the file
  // cannot be read) when nothing was started. The workers' main-thread step calls the finished
  // and aborted modes.
  bool OpenFileEx(const std::string& file, TOpenMode mode = omStart);
  // The main-thread step of a worker that has loaded a page.
  void SynchTO(TPageWorker& worker);
  // ESC during an open: the page-loading workers stop within the page they read and the open
  // ends as aborted (nothing unless an open is loading pages).
  void StopLoadingPages();
  // The strip's store could not take the page the worker loaded (the temporary disk is full):
  // the load stops, that page and every page not loaded yet stay as the file stores them,
  // marked as not read, and the open ends with a message saying so.
  void KeepPagesNotLoaded(int32_t index, TPageWorker& worker);
  // The pages of a TIFF document opened with its first page alone (context): its chain is
  // walked on a thread while the page is shown, then (TakeCountOfOpen) the pages are counted,
  // checked against the strip's room, given placeholders and loaded; or, with notLoaded (the
  // strip could not take the first page), all kept as not read.
  void CountRestOfOpen(const TLoadContext& context, bool notLoaded);
  void TakeCountOfOpen(const TChainCount& counted, bool notLoaded);
  // The page-loading workers are at work, or the chain of a TIFF document whose first page is
  // in is being walked.
  bool LoadingPages() const;
  // Runs on the thread that walks the chain of a TIFF document whose first page is in, before
  // the walk, with the flag a stop (ESC, a close) sets; tests hold the walk with it.
  std::function<void(const std::atomic<bool>& stopped)> BeforePagesCounted;
  // Selects and shows page 0 unless a page is selected; the last page.
  void SelectFirstImage();
  void SelectLastImage();
  // The New command: a document of one empty page.
  void mnuTIFFClick();
  // Locks the document's file again when the document is to be held locked (after a save has
  // replaced the file, whose old lock went with the old file).
  void RelockDocument();
  // The Close command: asks to save changes; false when the user cancelled (the document
  // stays) or a command is under way.
  bool Clear1Click();
  // Marks the document busy while it lives, for a command that lets the window handle events
  // while it works (a batch of pages, an outside tool, a download): no other command changes,
  // reads, saves or closes the document meanwhile, and the page strip, the page view and the
  // page box take no input (eventFilter). The menus follow at both ends of the outermost mark,
  // whose end ends the stop asked for (ForgetStop); a mark within another changes nothing.
  class TBusyMark {
   public:
    explicit TBusyMark(TfrmMain& main, TDocumentBusy busy = TDocumentBusy::Working);
    ~TBusyMark();
    TBusyMark(const TBusyMark&) = delete;
    TBusyMark& operator=(const TBusyMark&) = delete;

   private:
    TfrmMain& Main;
    TDocumentBusy Before;
  };
  // A command is under way that the document may not be saved or closed during: any busy
  // marker but that of an open still loading its pages (a close stops that load).
  bool CommandUnderWay() const;
  // No command may start now: one is under way, or an open is loading pages.
  bool DocumentBusy() const;
  // A stop (ESC, the abort flags of the input/output components) ends with its command.
  void ForgetStop();
  // Asks whether to save unsaved changes, once what the user is typing is stored: true when
  // the window may go on (saved or not wanted), false when the user cancelled, the save failed
  // or what was typed could not be stored.
  bool QuerySaveChanges();
  // What the user has typed and not confirmed goes into the page it was typed for: a text typed
  // into the page view ends in the page shown, a picture still floating over the page goes
  // into it (PutFloatingPaste), and changes pending in the metadata dialog are stored, with
  // their undo line, into the page the dialog shows (MetaDataPage), wherever it is now. Leaving
  // a page or showing one runs it, and so does every command that writes, closes or changes
  // pages before anything else (BindCommand, QuerySaveChanges, drops, the strip's double click
  // and drag, the file panel, an outside program's page). False when something could not be
  // stored (the user has been told why): the command then does not run.
  bool StoreTypedInput();
  // Binds an item to a command that writes, closes or changes pages: what the user is typing
  // is stored first (StoreTypedInput), then the command runs; while another command is under
  // way the command is left to refuse on its own.
  void BindCommand(QAction* item, std::function<void()> command);
  // The same for a command that acts on a floating paste itself (kActsOnFloatingPaste: Paste
  // puts it in, Undo takes it away): it finds the picture still floating.
  static constexpr bool kActsOnFloatingPaste = true;
  void BindCommand(QAction* item, bool actsOnFloatingPaste, std::function<void()> command);
  // Marks or clears the document and its pages (page: index, -1 none, -2 all).
  void SetModifiedMark(bool modified, int32_t page);
  // The document is marked changed only because the user has begun typing into the metadata
  // dialog (any other mark clears it).
  bool ModifiedByTyping = false;
  // Shows page index in the page view and makes it the strip's current page, once what is
  // being typed is stored (StoreTypedInput).
  void VavodIvMView1ImageSelect(int32_t index);
  // Appearance from the settings.
  void ResetMView();
  // Renumbers every page label.
  void ReDrawPageCaptions();
  // The page box took a typed entry.
  void PgEditNrAcceptText(const QString& text);
  void btnPreviousPageClick();
  void btnNextPageClick();

  // --- Saving ---
  // Save: writes the document to its own file. False when it was not written (then
  // SaveFailed tells a failure or a refusal from a save that had nothing to do). For a file
  // that cannot be written back, or that is no longer there, it says why and offers Save as
  // instead (OfferSaveAs).
  bool mnuSaveClick();
  // Tells why the document cannot be saved to its file (reason) and asks whether to save it
  // under another name; true when a Save as wrote it.
  bool OfferSaveAs(const std::string& reason);
  // Save as from mnuSaveAs or btnSaveAs (every format), mnuToPDF or mnuToEPS: asks for the
  // name, then SaveAsTo. False when nothing was written (cancelled or failed).
  bool SaveAsClick(QAction* sender);
  // Writes the document to fileName, a name the user chose; the name becomes the document's
  // file when it is of the document's own kind.
  bool SaveAsTo(const std::string& fileName);
  // The last Save or Save as failed to write the file or was refused.
  bool SaveFailed = false;
  bool SaveAsFailed = false;
  // Before every save, once its checks have passed, as the settings "CopyAnnotations" and
  // "RemoveAnnotations" ask, each page's annotations are burnt into its image and/or removed
  // (notes are never burnt in; a page whose annotations are locked keeps them). The pages it
  // changes are one Undo step (an "Edit" line with a backup of each), all backed up before the
  // first one changes; a pass that changes nothing writes no line. False, with every page and
  // the selection as they were and the user told which pages, when a backup cannot be
  // written: the save stops there.
  bool CopyAllAnnAndRemove();

  // --- Page commands (main_window_page_order.cpp) and undo (main_window_undo.cpp) ---
  // Undo: a picture still floating over the page goes away (TakeBackFloatingPaste); else the
  // page view's object edits first, else the newest line of the log (with the lines of its
  // group).
  void mnuUndoClick();
  // Enables the Undo items after the log and the object undo list.
  void HistoryChange();
  // Empties the log (a new, opened or closed document; a save keeps it).
  void ClearHistory();
  // A new id for the page properties dialog's backups.
  void NewPID();
  // The folder of backups (GetDir("temp")).
  std::string TempFolder() const;
  // How an inserted page is labelled and logged: by the user (an undo line), by a page
  // division (no line) or by the undo of a delete (no line, the plain page label).
  enum TInsertMode : uint8_t { imUser = 0, imDivide = 1, imRestore = 2 };
  // Insert a page before, or after (mnuInsertAfter, btnInsertAfter), the selected page.
  void Insert1Click(QAction* sender);
  // The insert itself: a white page, or one holding picture (an entry of the strip's store that
  // it takes over). Returns the new page's index; -1, with nothing changed, when the store
  // cannot take the white page's pixels.
  int32_t InsertPage(bool after, TInsertMode mode, TIEVirtualImageEntry* picture = nullptr);
  // Delete: the selected pages go (nothing while the document is busy).
  void Delete1Click(QAction* sender);
  // Deletes the selected pages, also within another command's run (Cut, the undo of a step);
  // sender mnuUndo writes no undo line.
  void DeleteSelectedPages(QAction* sender);
  // Replace the selected page: asks for the picture, then ReplacePage.
  void Load1Click();
  // Replaces the selected page by frame of file; false (with a message) when the file could
  // not be read or ESC stopped the read, and then nothing changed.
  bool ReplacePage(const std::string& file, int32_t frame);
  // Move page left / right (with their undo lines), and the moves themselves.
  void Button1Click();
  void Button2Click();
  void MoveLeft(int32_t i);
  void MoveRight(int32_t i);
  void MoveFromTo(int32_t a, int32_t b);
  void mnuSelectAllClick();
  void mnuDeselectAllClick();
  // For the undo of a word: puts a page's image backup back (image and parameter record, the
  // turn its pixels had then, and the stored form the page had then: PutBackAsStored) and
  // refreshes its thumbnail; false when it cannot be read.
  bool RestorePageImage(int32_t page, const std::string& fileName);
  // The undo of a word puts a page back: its pixels (pixelsPutBack) or only its properties.
  // Once the line is undone the page counts as changed (a save encodes it), unless it got back
  // the stored form kept under key when the step changed it (TVavodIvMIO::KeepStoredPage):
  // then its pixels are again what its file stores, and its directory too when nothing else
  // about the page differs from when the form was kept (TVavodIvMIO::SettleRestoredPages); a
  // page that could not be read is marked so again. Pages no undo puts back stay as they are.
  void PutBackAsStored(int32_t page, const std::string& key, bool pixelsPutBack);
  // The part of it that gives the page its kept stored form back; false when none is given.
  bool GiveStoredPageBack(int32_t page, const std::string& key, bool pixelsPutBack);
  // The key under which a quarter turn keeps a page's stored form: the turn's line, by its place
  // in the log, and the page.
  std::string TurnStoredKey(int32_t line, int32_t page) const;
  // The pages that the undo of the line running now put back, and those of them it gave their
  // stored form back.
  std::vector<int32_t> PagesPutBack, PagesPutBackAsStored;
  // Reads the page's properties again from its parameter record.
  void ReReadPageProperties(int32_t page);
  // The document as the page commands see it.
  TPageDocument PageDocument();
  // --- Page commands: turning, resizing, straightening and dividing pages (main_window_pages.cpp) ---
  QAction* mnuRotateLeft = nullptr;
  QAction* mnuRotate180 = nullptr;
  QAction* mnuRotateRight = nullptr;
  QAction* btnRotateLeft = nullptr;
  QAction* btnRotate180 = nullptr;
  QAction* btnRotateRight = nullptr;
  QAction* mnuResize = nullptr;
  QAction* mnuDeskew = nullptr;
  QAction* mnuUnbookletV = nullptr;
  QAction* mnuUnbookletH = nullptr;
  QAction* btnUnbookletV = nullptr;
  QAction* btnUnbookletH = nullptr;
  TfrmApplyTo* frmApplyTo = nullptr;  // all or selected pages
  // Turns the selected pages with their annotation objects: the Left senders by 90 degrees,
  // the Right senders by 270, the 180 senders by 180 (counter-clockwise).
  void mnuRotateLeftClick(QAction* sender);
  // Opens the resize dialog for the selected page's size and resizes on OK.
  void mnuResizeClick(QAction* sender);
  // What the resize dialog asked for.
  struct TResizeRequest {
    int32_t Width = 0, Height = 0;
    TResampleFilter Filter = rfNone;
    bool AllPages = false;         // else the selected pages
    bool OnlyCurrentPage = false;  // the range choice was hidden: the current page alone
    // Each page keeps its own proportions: the typed width for each (its height from its own
    // ratio), or the typed height when FromHeight (its width from its ratio).
    bool KeepAspect = false;
    bool FromHeight = false;
  };
  // Resamples the pages the request names (nothing for a side of 3 or less).
  void Resize(const TResizeRequest& request);
  // The resize batch is running (the properties dialog is not refilled meanwhile).
  bool ResizeRunning() const { return ResizeBusy; }
  // Asks the range and straightens the pages whose skew exceeds half a degree.
  void mnuDeskewClick();
  void Deskew(bool allPages);
  // Divides every selected page into two: mode 0 left and right halves, 1 top and bottom.
  void mnuUnbookletVClick(QAction* sender);
  void Unbooklet(int32_t mode);
  // The frame of the resize and deskew batches: progress bar, disabled strip and view, the ESC
  // hint and the busy cursor (start), and their end, which gives the keyboard back to the strip
  // or view that had it (disabling it moved the focus on to the next control).
  void BatchStartFinishMainForm(bool start);
  QWidget* BatchFocus = nullptr;

  // --- Page properties dialog (main_window_properties.cpp) ---
  QAction* mnuTIFFProperties = nullptr;  // File Info
  TfrmProperties* frmProperties = nullptr;
  // The change handlers act only while the dialog is filled.
  bool PropsDialogReady = false;
  // The lists' indices and the resolution boxes' texts when they got the focus, and the text of
  // a name, description or position field when it got the focus (kept for its undo).
  int32_t EnteredCompressionIndex = 0;
  int32_t EnteredPhotometricIndex = 0;
  QString EnteredDpiX, EnteredDpiY;
  std::string EnteredFieldText;
  // Shows the dialog (page selection then asks for no annotation password).
  void mnuTIFFPropertiesClick();
  // Fills the dialog for the selected page and shows it.
  void ShowPropertiesDialog();
  // Fills the dialog for a page (nothing while a resize runs or for a page that does not exist).
  void ShowTIFFParameters(int32_t page);
  // The page (its PageId) the properties dialog, and the metadata dialog, were last filled for:
  // what is typed into them belongs to that page, wherever it has gone since (0 before the first
  // fill). The metadata dialog keeps changes it could not store (their backup was refused) for
  // its page until they are stored or given up, and is not filled for another page meanwhile.
  int32_t PropertiesPage = 0;
  int32_t MetaDataPage = 0;
  // Applies the change of a control of the dialog.
  void ComboBox2Click(QObject* sender);
  // A list or a resolution box got the focus.
  void ComB2Enter(QObject* sender);
  // A copy of page index to be shown becomes the page as a save writes it with its properties
  // (app/pages/page_preview.h); unchanged when the save keeps its colours.
  void ShowAsSaved(int32_t index, TIEBitmap& image);
  // Page index has the colour model it was opened (or else stored) with: it shows as it was
  // read, and ShowAsSaved leaves its copies as they are.
  bool ShownAsRead(int32_t index);
  // The thumbnails of the pages, and the page view when it shows one of them, are drawn again.
  void RedrawAsSaved(const std::vector<int32_t>& pages);

  // --- Metadata dialog (app/metadata/main_window_metadata.cpp) ---
  TfrmMetaData* frmMetaData = nullptr;
  // The properties dialog's "IPTC / DICOM": the metadata dialog shown for the current page in
  // its place.
  void btnMetaDataClick();
  // Fills the metadata dialog from a page (nothing for a page that does not exist, nor while the
  // dialog holds changes it could not store).
  void ShowIPTC(int32_t page);
  // Stores the metadata dialog into a page and marks it modified.
  void StoreNewMETADATA(int32_t page);
  // The page the user is on is about to be left, whatever leaves it (the strip tells, the page
  // still current): what the user is typing is stored (StoreTypedInput).
  void VavodIvMView1ImageDeselect(int32_t index);
  // One page change stores what is typed once, and says once that it could not: the strip's
  // leaving of the page whose store was refused (the page the user clicked follows), and the
  // page made current by VavodIvMView1ImageSelect (which has stored before) try no second time.
  bool StoreRefusedOnLeave = false;
  bool SelectingPage = false;

  // --- Pop-up menus of the page strip and the page view (main_window_popups.cpp) ---
  // They open on a right click or the menu key while the menu state lets them; their items are
  // bound to the same handlers as their main-menu twins and follow the same state.
  QMenu* TBPopupMenu1 = nullptr;  // page strip
  QAction* popUndo = nullptr;
  QAction* popLoad = nullptr;
  QAction* popDelete = nullptr;
  QAction* mnuRotatePLeft = nullptr;
  QAction* mnuRotatePRight = nullptr;
  QAction* mnuRotateP180 = nullptr;
  QAction* mnuResizePage = nullptr;
  QAction* popDeskew = nullptr;
  QAction* mnuUnbookletV2 = nullptr;
  QAction* mnuUnbookletH2 = nullptr;
  QAction* pop2TIFFProperties = nullptr;
  QMenu* TBPopupMenu2 = nullptr;  // page view
  QAction* popUndo2 = nullptr;
  QAction* annLoad = nullptr;
  QAction* annResizePage = nullptr;  // resizes the page shown alone
  QAction* popTIFFProperties = nullptr;
  // 1 when exactly one page was selected as the strip's menu opened, else 0; mnuResizePage
  // takes it as its own (1: the resize is for that page alone).
  int32_t TBPopupMenu1Tag = 0;
  int32_t mnuResizePageTag = 0;
  // The strip's menu as it opens: its page items in the singular or the plural.
  void TBPopupMenu1Popup();

  // --- Menu state ---
  // The action of that object name, nullptr when the window has none.
  QAction* Action(const std::string& name) const;
  // Brings every action, the popups and the page view into line with the document state.
  void ResetMenu();
  // Shows or hides the main tool bar's buttons after the settings "TB1" to "TB17".
  void DisplayTB();
  // Each tool bar docks only where its own dock is.
  void ApplyDockRules();
  // A page is selected and its image has been read.
  bool CurrentPageReady() const;
  // The page's id: kept with the page in the strip (it goes along when the page moves), handed
  // out on first use and never given twice.
  int32_t PageId(int32_t page);
  // The index of the page with that id now; -1 when no page has it.
  int32_t PageOfId(int32_t id) const;
  // Locks every menu and tool button while the page editor is open, remembering each
  // button's state; RestoreMMenu unlocks them as they were, and Save and Undo as the
  // document now is.
  void StoreMMenu();
  void RestoreMMenu();
  // A mouse press on the annotation tool bar: the right button opens the options on their
  // Annotations page (while the tools are on); the left one, on the stamp button, checks the
  // stamp tool while one of its stamps is chosen (also when the press only opens its menu).
  void TBToolbar3MouseDown(Qt::MouseButton button);
  // Shows text in the pane when it fits, else clears the pane.
  void SHint(const QString& text, QLabel* pane);
  // The application's hint: its long part goes to the first status pane.
  void ShowHint(const QString& hint);

  // --- Settings ---
  void readini();
  void writeini();
  void mrud_read();
  void mrud_write(const std::string& file);
  void ClearRecentFiles();

  // --- Start-up and close ---
  // An exception that escaped a command (caught by the application): nothing is shown; the
  // per-page arrays follow the strip's page count again and the document is no longer busy.
  void ApplicationEvents1Exception(const std::string& what);
  // A file handed over by another start. It is opened (after Close, which asks about unsaved
  // changes) once the window is free to take it (HandOverMayRun): at once, or, while a dialog of
  // the window is open or a command runs, when the last dialog has closed and the command has
  // ended. The newest file handed over is the one that waits: the status bar names it and what
  // it waits for, and how many files it replaced; once it is taken, one message names every
  // file it replaced as not opened. A file the open would refuse (missing, not a picture) is
  // refused before the document is closed for it. A Cancel of the question ends that one
  // hand-over.
  void WMMypost(const QString& path);
  // The window may close its document for a hand-over now: no dialog of the window is shown
  // (DialogShownOver: the note window, Save as, Print, File Info, IPTC / DICOM, the annotation
  // properties, any message) and no command runs.
  bool HandOverMayRun() const;
  // Carries out the waiting hand-over when the window is free to (else it goes on waiting); run
  // by HandOverWait while one waits.
  void TakePendingHandOver();
  // The file handed over that waits, the files handed over before it that it replaced, and the
  // timer that looks at it while it does.
  std::optional<std::string> PendingHandOver;
  std::vector<std::string> HandOversReplaced;
  // The status bar's word on the file that waits.
  void ShowHandOverWaiting();
  QTimer* HandOverWait = nullptr;
  static constexpr int kHandOverLookInterval = 100;  // milliseconds
  // Deletes the listed temporary files (but those the page clipboard names) and TIFF_temp.
  void ClearTemp();
  // The open dialogs' filters, with or without PDF and MDI.
  void SetODlgFilters(TOpenVavodIvDialog& dialog, bool withPdfAndMdi);

  // --- Page clipboard and drag and drop (app/transfer/main_window_transfer.cpp) ---
  QAction* mnuCopy = nullptr;
  QAction* mnuCut = nullptr;
  QAction* mnuPaste = nullptr;
  QAction* btnCopy = nullptr;
  QAction* btnPaste = nullptr;
  QAction* popCopyPage = nullptr;
  QAction* popCutPage = nullptr;
  QAction* popPastePage = nullptr;
  QAction* popPaste = nullptr;
  // The user's page folder, where copied and dragged pages go as page files.
  std::string PageFolder() const;
  // Copy: the selected pages go to page files and their list to the clipboard; false when not
  // every page could be written (or the document is busy).
  bool CopyPages();
  // The copy itself, also within Cut's run.
  bool WritePagesToClipboard();
  // Cut: Copy, then Delete of the selected pages (nothing is deleted when the copy failed).
  void popCutPageClick();
  // Paste: puts a floating area into the page, or pastes annotation objects, a picture or the
  // pages of a page-clipboard text, by what the clipboard holds.
  void mnuPasteClick();
  // Inserts the pages the clipboard's page list names after the current page.
  void PastePages();
  // Enables the paste items by the clipboard and the document; returns their state.
  bool CheckClipboard();
  // Writes the page files of the selected pages and their list: mode 1 drags the list (files
  // only while another window of the program runs), mode 2 puts it on the clipboard. False when
  // not every selected page is in the list.
  bool StartDragOrCopyPages(int32_t mode);
  // Runs a drag the strip started; tests replace it to deliver the drop themselves.
  std::function<void(QDrag&)> RunDrag;
  // A drop on the page strip or the page view (at a point of the strip's or the view's
  // viewport): files of other programs are opened or merged, pages of this window move, pages
  // of another window go in.
  void DropTarget1Drop(QWidget* target, const QMimeData& data, const QPoint& point);
  // Appends every page of a file at the end of the document through the open routine (the
  // page-loading workers) and lets events through until it has ended; false when no page came
  // in. A file stopped by ESC takes its pages out again.
  bool MergeFile(const std::string& file);
  // Merges files one after the other (MergeFile), the bar running once over all of them, and
  // makes the last page current. Their "Merge" lines share one tag, each naming namedBy or, when
  // that is empty, its own file; files that make the pages of an empty window a new document
  // write none. ESC stops the file being read (its pages go out again) and the files after it;
  // the files merged before it stay. The document counts as busy throughout.
  void MergeFiles(const std::vector<std::string>& files, const std::string& namedBy);
  // The "Merge" line of pages first .. last - 1 that came in from file: its own tag, or that of
  // the merge of several files under way.
  void AppendMergeLine(int32_t first, int32_t last, const std::string& file);
  // Pastes the clipboard's picture (read by our own readers) as the page (sender popPastePage:
  // the page takes its size and format) or as an area floating over the page at the view's
  // visible top-left corner (popPaste), put into it by the next Paste, a click beside it, or
  // anything else that stores what is pending (StoreTypedInput). The page's image backup comes
  // first; the "Paste" undo line comes with the change of the page. A floating picture marks
  // the document changed.
  void PasteAreaPage(QAction* sender);
  // The step of the picture floating over a page: the page (its id), its backup's token, and
  // whether the paste alone marked the document changed (any other mark clears it). The page
  // takes the picture when it is put into it (PutFloatingPaste).
  struct TFloatingPaste {
    int32_t Page = 0;
    std::string Token;
    bool MarkedDocument = false;
  };
  TFloatingPaste FloatingPaste;
  // A pasted picture floats over the page shown, not yet in it.
  bool PasteFloats() const;
  // What the window shows is what the page gets: the floating picture goes into the page where
  // it floats, one "Paste" step with its backup, and the page is shown again. True when nothing
  // floats or the page took it; false when the page could not (the user has been told, the
  // page is shown as it was and the picture still floats where it was).
  bool PutFloatingPaste();
  // Undo of a floating paste: the picture goes away with its backup, and the page, which it
  // never reached, is as it was; so is the document's mark when the paste alone set it.
  void TakeBackFloatingPaste();

  // --- Area copy, cut and crop of the page view (app/edit/main_window_area.cpp) ---
  QAction* popCopy = nullptr;  // page view's menu: the selected objects and the selected area
  QAction* popCut = nullptr;
  QAction* popCrop = nullptr;
  QAction* mnuCrop = nullptr;  // Page menu
  // Copies the selected objects, and the selected area; Cut also takes both away.
  void popCopyClick();
  void popCutClick();
  // Crops the current page to the area selection, or with item mnuCut or popCut cuts the area
  // to the clipboard and leaves it white; each a "Paste" undo line with the page's backup.
  // Nothing without an area selection.
  void CutCrop(QAction* item);
  // The selected area to the clipboard (pages other than black-and-white, RGB and Lab as a
  // 24-bit picture, the unselected pixels in the view's background).
  void CopyAreaPage(QAction* item);

  // --- Extracting pages to other files (app/transfer/main_window_extract.cpp) ---
  QMenu* mnuExtractAll = nullptr;  // all pages, one item per kind of extraction
  QMenu* mnuExtractSelected = nullptr;
  QMenu* mnuExtractAll2 = nullptr;  // the same in the page strip's menu
  QMenu* mnuExtractSelected2 = nullptr;
  QAction* popExtract = nullptr;  // the current page, from the page strip's menu
  QAction* annExtract = nullptr;  // and from the page view's
  TfrmPath* frmPath = nullptr;    // the output folder and mask
  QAction* mnuSplit = nullptr;     // "Split file..."
  TfrmSplit* frmSplit = nullptr;
  // The work image from which extracted and appended pages are written; its record keeps the
  // format options set on it.
  std::unique_ptr<TVavodIvIO> IE1;
  // The current page to a file the save dialog names, in any writable format.
  void mnuExtractClick();
  // All or the selected pages, by the item's kind, named by the mask.
  void mnuExtractAllClick(QAction* item);
  // The mask dialog's example and checks.
  void DrawFNExample();
  // The document's TIFF file as stored into two files of a page range each.
  void mnuSplitClick();
  // --- Merging and appending (app/transfer/main_window_merge.cpp) ---
  QAction* mnuMerge = nullptr;   // "Merge another file(s) into the current file..."
  QAction* mnuAppend = nullptr;  // "Append selected page(s) to another TIFF file..."
  // The pages of files the user chooses after the last page, one Undo for all of them.
  void mnuMergeClick();
  // The selected pages after the last page of a TIFF file the user chooses.
  void mnuAppendClick();
  // --- Outside tools: text recognition and barcodes (app/recognise/main_window_recognise.cpp) ---
  QMenu* mnuOCR_main = nullptr;  // Tools > OCR: a language item each, and the barcode item
  QMenu* mnuOCR_pg = nullptr;    // its copies in the page strip's menu (whole pages)
  QMenu* mnuOCR_ann = nullptr;   // and in the page view's menu
  TfrmBAR* frmBAR = nullptr;
  // The red line that sweeps over the selected area while the barcode reader runs.
  QWidget* red_line = nullptr;
  // The handler of the 33 language items: recognises the selected area of the page view (when
  // there is one and the item is not of the strip's menu) or every selected page, in the
  // item's language, into the folder "OCR" of the documents folder, and opens each result.
  void mnuOCR_enClick(QAction* sender);
  // The barcode items: reads the barcodes of the selected area.
  void mnuOCR_barcodeClick();
  // Opens a result file in the user's program for it (xdg-open); tests replace it.
  std::function<void(const std::string& file)> OpenDocumentViewer;
  // The desktop has a program for rich text; tests replace it.
  std::function<bool()> RichTextViewerInstalled;
  // Shows the barcode window modally; tests replace it to look at it and close it.
  std::function<void(TfrmBAR&)> ShowBarcodeWindow;
  // Runs work on a worker thread while the window goes on handling events; ESC sets the flag
  // work is given (work passes it on as its runs' cancel flag). False when ESC was pressed.
  bool RunOffWindowThread(const std::function<void(const std::atomic<bool>& cancel)>& work);

  // --- Importing PDF and MDI documents (app/acquire/main_window_import.cpp) ---
  // The pages of a PDF document, rendered at the resolution the user picks, into a new
  // document or after the pages of the open one; ESC removes the pages of the import. False
  // when nothing was imported.
  bool OpenFilePDF(const std::string& file);
  // An MDI document through the converter of the setting "MdiConverter", opened under its own
  // name with ".tif" and marked modified. False when nothing was opened.
  bool OpenFileMDI(const std::string& file);
  // Shows the PDF resolution dialog modally; tests replace it.
  std::function<void(TfrmDPI&)> ShowDpiDialog;
  // --- Scanning (app/acquire/main_window_scan.cpp) ---
  QAction* mnuSelectScanner = nullptr;  // "Select scanner..."
  QAction* mnuScan = nullptr;           // "Scan..."
  QAction* btnScan = nullptr;
  // The chosen scanner's index in the strip's list of devices (-1: none), and a scan started by
  // Scan is running (the per-page step acts only then).
  int32_t ScanSourceIndex = -1;
  bool TwainScanActive = false;
  // The tag of the undo lines of the scan running now, which one Undo takes back together; empty
  // for a scan that makes a new document (there is no step before it to go back to).
  std::string ScanUndoTag;
  // Shows a scanner's options dialog modally; true for Scan. Tests replace it to drive the
  // dialog.
  std::function<bool(TScanOptionsDialog&)> ShowScanOptionsDialog;
  // The options last chosen in each device's dialog (by device name), set again when it opens
  // for the next scan: a device opens with its own defaults.
  std::map<std::string, std::vector<TIEAcquireOption>> ScanOptionsKept;
  // Lets the user choose the scanner; the choice becomes "ScanName".
  void mnuSelectScannerClick();
  // Scans from the scanner of "ScanName" into the document, or into a new untitled one, next
  // to the selected page (before it with "ScanInsertBefore").
  void mnuScanClick();
  // The step after each scanned page stored at index by the strip's acquisition.
  void AfterTWAINPage(TVavodIvMIO& component, int32_t index);
  // --- Editing a page in the bitmap editor (app/edit/main_window_edit.cpp) ---
  QAction* mnuEditPage = nullptr;
  QAction* popEdit = nullptr;  // page strip
  QAction* annEdit = nullptr;  // page view
  // The bitmap editor's entry point; the program sets the editor's, tests a stand-in. Unset:
  // the Edit commands do nothing.
  TEditPageRoutine EditPageRoutine;
  // Edits the selected page in the bitmap editor and takes an applied edit back as an undoable
  // "Edit" step; the editor's bounds are remembered.
  void EditSelected();
  // What the editor reads and changes of the window.
  int32_t PageCount() override;
  int32_t SelectedPage() override;
  bool CopyPageImage(int32_t page, TIEBitmap& image) override;
  int32_t PageSamplesPerPixel(int32_t page) override;
  int32_t PageBitsPerSample(int32_t page) override;
  bool PutEditedPage(int32_t page, TIEBitmap& image, const TPageGridChange& grid) override;
  void SelectPageQuietly(int32_t page) override;
  int32_t ZoomFilter() override;
  TColor MainBackground() override;
  bool PageConvert() override;
  std::string TxtInit() override;
  void SetTxtInit(const std::string& descriptor) override;
  std::string DocumentFileName() override;
  std::string ExitCaption() override;
  std::string ResizeCaption() override;
  std::string ButtonHint(std::string_view button) override;
  TColor StripBackground() override;
  void SetHintPane(std::function<void(const std::string&)> writer) override;
  // Selects and shows the page; protected annotations stay locked, their password not asked.
  void ShowPageWithoutPasswordPrompt(int32_t page);
  // --- Editing a page in an outside paint program (app/edit/main_window_paint.cpp) ---
  QAction* btnEditPage = nullptr;  // tool bar: edit the selected page
  // The pages handed to the program of "BMPPath" as BMP files and the watch that takes every
  // saved change back into its page (a child of the window).
  TPaintWatch* PaintWatch = nullptr;
  // Writes the selected page as a BMP file into TIFF_temp and starts the program of "BMPPath"
  // with that file as its one argument (not again while it runs for that page).
  void LunchExtBMP();
  // One look at the handed-out files: a file saved whole since the last look goes into its
  // page, wherever that page now is, as an "Edit" undo step.
  void Timer1Timer();
  // Before the document closes: takes what was saved since the last look, then forgets every
  // hand-over.
  void EndPaintHandOver();

  // --- Opening from an address (app/files/main_window_address.cpp) ---
  // Downloads an http, https or ftp address the user gave and opens its image as a new
  // document; a failed or aborted download says why (without the address's password).
  bool OpenAddress(const std::string& address);
  // How downloads are made (tests give their certificate authority).
  TIEDownloadOptions DownloadOptions;

  // --- Printing (app/print/main_window_print.cpp) ---
  QAction* mnuPrint = nullptr;
  QAction* btnPrint = nullptr;
  QAction* popPrint = nullptr;   // page strip's menu
  QAction* pop2Print = nullptr;  // page view's menu
  // Opens the print dialog; preselect 0 prints all pages, 1 the selected ones.
  void Print1Click(int32_t preselect);
  // Shows the print dialog modally; tests replace it to drive the dialog.
  std::function<void(TfrmPrint&)> ShowPrintDialog;
  // --- Annotations: the tool bar, the page view's events, the commands and their menu state
  // (app/annotate/) ---
  QToolBar* TBToolbar4 = nullptr;  // "Annotations"
  QActionGroup* AnnToolGroup = nullptr;  // one tool checked at a time
  QAction* btnAnnFH = nullptr;
  QAction* btnAnnLine = nullptr;
  QAction* btnAnnHL = nullptr;
  QAction* btnAnnBox = nullptr;
  QAction* btnAnnFBox = nullptr;
  QAction* btnAnnText = nullptr;
  QAction* btnAnnTextBox = nullptr;
  QAction* btnAnnImage = nullptr;
  QAction* btnAnnNote = nullptr;
  QAction* btnStamp = nullptr;  // its menu lists the stamp files
  QMenu* btnStampMenu = nullptr;
  QAction* btnSelectObj = nullptr;
  QAction* btnSelectArea = nullptr;
  QAction* btnHand = nullptr;
  QMenu* mnuAnnotations = nullptr;
  QAction* annSaveAsM = nullptr;
  QAction* annShowM = nullptr;
  QAction* annHideM = nullptr;
  QAction* annCombineM = nullptr;
  QAction* annCombineAllM = nullptr;
  QAction* annDeleteM = nullptr;
  QAction* annDeleteAllM = nullptr;
  QAction* annPropertiesM = nullptr;
  QAction* annSetPasswordM = nullptr;
  QAction* annRemovePasswordM = nullptr;
  QAction* annSaveAs = nullptr;  // the page view's pop-up menu
  QAction* annShow = nullptr;
  QAction* annHide = nullptr;
  QAction* annCombine = nullptr;
  QAction* annCombineAll = nullptr;
  QAction* annDelete = nullptr;
  QAction* annDeleteAll = nullptr;
  QAction* annProperties = nullptr;
  QAction* annSetPassword = nullptr;
  QAction* annRemovePassword = nullptr;
  // The object last pressed, clicked, made or pasted; -1 none, -3 the last press hit none.
  int32_t CurrentAnnObject = -1;
  int32_t AnnMouseDownX = 0, AnnMouseDownY = 0;
  // An annotation text is being edited in place.
  bool TextEditActive = false;
  // The stamp annotation file the stamp tool places; empty when none.
  std::string StampAnnFile;
  // Pixels the arrow keys and the mouse wheel scroll the page view by.
  static constexpr int32_t ScrollStep = 40;
  // 1 while the annotations are burnt in or removed before a save: no undo lines then.
  int32_t mnuUndoTag = 0;
  // 1 while the page view's menu is reduced to the commands of the object under the mouse.
  int32_t TBPopupMenu2Tag = 0;
  // The page view's cursor: 0 default, -3 cross, -12 drag, 5 open hand, 6 closed hand.
  int32_t VavodIv1Cursor = 0;
  void SetViewCursor(int32_t cursor);
  // The tools.
  void btnAnnFHClick();
  void btnAnnLineClick();
  void btnAnnHLClick();
  void btnAnnBoxClick();
  void btnAnnFBoxClick();
  void btnAnnTextClick();
  void btnAnnTextBoxClick();
  void btnAnnImageClick();
  void btnAnnNoteClick();
  void btnHandClick();
  void btnSelectAreaClick();
  void btnSelectObjClick();
  // The stamp tool (item btnStamp) or one of its stamp files.
  void A17Click(QAction* item);
  // Runs the handler of the checked tool again for the page just shown.
  void CarryAnnotationTool();
  // The page view's events.
  void VavodIv1MouseDown(int32_t button, int32_t x, int32_t y);
  void VavodIv1MouseMove(uint8_t shift, int32_t x, int32_t y);
  void VavodIv1MouseUp(int32_t button, int32_t x, int32_t y);
  void VavodIv1MouseWheel(int32_t delta, bool& handled);
  void VavodIv1KeyDown(int32_t& key);
  void VavodIv1NewObject(int32_t hobj);
  void VavodIv1ObjectClick(int32_t hobj);
  void VavodIv1ObjectDblClick();
  void VavodIv1ObjectMoveResize(int32_t hobj);
  void VavodIv1ActivateTextEdit();
  void VavodIv1DeactivateTextEdit();
  void VavodIv1TextEditCursorMoved();
  // Puts a pasted area that floats over the page into it (layer event 0, selected:
  // PutFloatingPaste) and keeps a moving one inside the page (event 3, moving).
  void VavodIv1LayerNotify(int32_t layer, int32_t event);
  // The page view's zoom or scrolling changed (change 1: zoom or layout): the page text, the
  // annotation count and the zoom pane follow (app/view/main_window_view.cpp).
  void VavodIv1ViewChange(int32_t change);
  // The page's annotations written from the page view into its record, and the page marked.
  void StoreAnnotations();
  // The commands.
  void annCombineAllClick(QAction* sender);  // annCombine(M): the current object; else all
  void annCopyClick();
  void annPasteClick();
  void annDeleteClick();
  void annDeleteAllClick();
  void annHideClick();
  void annShowClick();
  void annPropertiesClick();
  void annSaveAsClick();
  // Copy and Cut of the Edit menu: the selected annotation objects when one is selected and
  // current, else the selected pages.
  void mnuCopyClick();
  void mnuCutClick();
  bool AnnotationObjectCurrent() const;
  // The menu state of the annotation items, and the page view's menu reduced to the object
  // commands while the mouse is over the single selected object.
  void SetAnnotationMenu();
  void SetAnnMenuView(bool objectMode);
  // Where the saved annotation is asked for; tests replace it (empty: cancelled).
  std::function<std::string()> AskAnnotationFileName;
  // Where the picture of the image tool is asked for: the file and the page of it (0 the
  // first); tests replace it (empty file: cancelled).
  std::function<std::pair<std::string, int32_t>()> AskAnnotationPicture;

  // --- Options, languages, help and about box (app/options/main_window_options.cpp) ---
  QAction* mnuOptions = nullptr;
  QAction* mnuHelp2 = nullptr;
  QAction* mnuAbout = nullptr;
  TfrmOptions* frmOptions = nullptr;
  // Set by every language switch; the about box reads its primary language.
  TLocaleRecord Locale;
  // The toolkit's own translations for the language, while installed.
  std::unique_ptr<QTranslator> QtTexts;
  // Chooses the start language (after the language files are scanned) and switches to it.
  void GetSysLanguageFromReg();
  // Switches the language (0: English): messages, the windows' texts, the hints the program
  // sets and the filters, then the menus.
  void SetSysLanguageFromLCID(int32_t id);
  // Help: the contents, and the topic of a help context.
  void mnuHelp2Click();
  void OpenHelpTopic(int32_t helpContext);
  void mnuAboutClick();
  // Shows the about box modally; tests replace it to look at it and close it.
  std::function<void(TfrmAbout&)> ShowAboutBox;
  // The options dialog: filled from the settings, shown (on page when one is given, after which
  // the page last shown before stays the one to open on), and on OK its values taken over, the
  // associations written and all settings written. The tool bar follows "TB1" to "TB17" again
  // however it closes.
  void mnuOptionsClick(int32_t page = -1);
  // Shows the options dialog modally and gives its result; tests replace it.
  std::function<int(TfrmOptions&)> ShowOptionsDialog;

  // --- Annotation passwords (app/annotate/main_window_passwords.cpp) ---
  TfrmPasswordSet* frmPasswordSet = nullptr;
  TfrmPasswordGet* frmPasswordGet = nullptr;
  // annShowM's Tag: 1 while "Hide all annotations" holds, 0 after "Show all annotations".
  int32_t annShowMTag = 0;
  // The page (its PageId) the user last made the page shown, the password of a locked one asked
  // for then. Shown again while it stays that page (a command or a reload shows it anew, after a
  // Cancel too), it is not asked for again; "Password..." and "Show all annotations" forget it
  // (0), so that they ask.
  int32_t PasswordCheckedPage = 0;
  // The page check of the page shown, whose objects have just been rebuilt, hidden, from its
  // annotations: AnnPasswordState from its password marker; a locked page asks for its
  // password while no page command runs and the annotations are not hidden, when the user has
  // made it the page shown (not again while it stays that page). The objects of an
  // open page are shown (unless hidden); a locked page's stay hidden and untouchable. An older
  // marker is replaced by the hashed form in the view.
  void CheckPageAnnPassword();
  // The state a layer's password marker gives with the passwords known; a locked layer asks
  // for its password when ask is set: the right entry is remembered and opens it, a wrong one
  // says "Invalid password." (also for the print renderer's layers).
  TAnnPasswordState CheckAnnPassword(const TIEVectObjects& objects, bool ask);
  // The page's annotations are protected by a password not known in this session: they take
  // no new, changed or removed object.
  bool PageAnnotationsLocked(int32_t page);
  // Sets a password on the page shown, or, on a locked page, asks for its password again.
  void annSetPasswordClick();
  // Removes the password of the open page shown (not undoable).
  void annRemovePasswordClick();

  // --- Sticky notes, text style and annotation properties (app/annotate/main_window_notes.cpp) ---
  TfrmAnnNote* frmAnnNote = nullptr;
  TfrmTxtStyle* frmTxtStyle = nullptr;
  TfrmAnnotationProperties* frmAnnotationProperties = nullptr;
  // The note marker "=$Note-n$=" of the lowest number no memo of the page shown uses (1 to
  // 10000), empty when all are used.
  std::string GetFreeAnnNoteName();
  // Opens a note body in the note editor (read-only unless DocMode is normal) and stores a
  // changed text as rich text into that note, while the page view still shows it
  // (TargetStillShown); saveUndo takes an object undo snapshot before the change.
  void ShowNote(int32_t note, bool saveUndo);
  // After the page view drew an object: keeps note bodies collapsed and numbered, and their
  // icons present and of their screen size at any zoom.
  void VavodIv1AfterDrawObject(int32_t hobj);
  // The text style window beside object, refreshed from the text edited in place, shown (not
  // modal); its refresh when the caret moves; hidden.
  void ShowTxtStyle(int32_t object);
  void RefreshTxtStyle();
  void HideTxtStyle();
  // The properties dialog for an object of dialog kind (6 to 10) beside it, filled from look;
  // true on OK with look holding the values chosen, while the page view still shows the object
  // (TargetStillShown).
  bool ShowAnnotationProperties(int32_t object, int32_t kind, TAnnotationLook& look);
  // Opens an address of a note's link: only http, https and mailto, after the user agreed to
  // the whole address; other schemes are refused with a message. Tests replace the opener.
  void OpenNoteLink(const QString& address);
  std::function<bool(const QUrl&)> OpenUrl;
  // --- Stamps (app/stamps/main_window_stamps.cpp) ---
  QAction* mnuStamp = nullptr;     // Tools > "Batch Stamp Tool..."
  QAction* mnuBarStamp = nullptr;  // Tools > "Barcode Stamp Tool..."
  // The stamp dialogs while they are open (AddStamp reports to its caller's status bar and
  // reads the stamp's size from its preview).
  TfrmStamp* frmStamp = nullptr;
  TfrmBarStamp* frmBarStamp = nullptr;
  // Each opens a fresh dialog modally and frees it after.
  void mnuStampClick();
  void mnuBarStampClick();
  // Shows a stamp dialog modally; tests replace it to drive the dialog.
  std::function<void(TStampDialog&)> ShowStampDialog;
  // Burns the stamp file (an image, or an annotation file) into the selected or all pages, or
  // adds it to their annotations (AddStampAnn): anchored by the position code (1..9) with the
  // offsets, at the size the caller's preview shows (caller 1 the stamp dialog, 2 the barcode
  // dialog); one "Stamp" undo line with a backup per page; ESC stops before the next page.
  void AddStamp(const std::string& file, bool allPages, int32_t code, int32_t offsetX, int32_t offsetY, int32_t caller);
  void AddStampAnn(const std::string& file, bool allPages, int32_t code, int32_t offsetX, int32_t offsetY,
                   int32_t caller);
  // Reads a stamp file off the window thread (ESC stops the read); a stamp that cannot be read
  // is refused with the reason, a stop says so. True when the stamp was read.
  bool ReadStamp(const std::string& file, TStampSource& stamp);
  // Rebuilds the submenu of the stamp tool button "btnStamp" from the annotation files of the
  // stamp folder (a folder that cannot be listed leaves it as it is); the item of the file
  // checked before stays checked; an item's click arms the stamp tool with its file (A17Click).
  void SetStampMenu();
  // Enables or disables the annotation tools together (in normal mode; in the other modes only
  // the hand tool is checked by the flag); enabling a disabled stamp tool rebuilds its submenu.
  void SetA(bool enabled);

  // --- E-mail (app/mail/main_window_mail.cpp) ---
  QAction* mnuMail = nullptr;   // File menu
  QAction* popMail = nullptr;   // page strip
  QAction* pop2Mail = nullptr;  // page view
  // The attachment choice the mail dialogs preselect: 0 the whole file (the File menu), 1 the
  // selected pages (the pop-up menus).
  int32_t mnuMailTag = 0;
  // Send by E-Mail: the e-mail dialog with its address book, or the hand-over to the desktop's
  // mail program when the settings ask for it and one is there.
  void mnuMailClick(QAction* sender);
  // The attachments of a mail: a copy of the document's file as saved, when it has one, or each
  // selected page as "<document>-<page>.tif" (one that could not be read as its file stores it):
  // in the temporary folder (listed in Temp) for the e-mail dialog, in a new hand-over folder of
  // the cache folder for the desktop's mail program (NewMailHandOverFolder); step reports each
  // page made. False (with error) when a file could not be written; false with no error when the
  // user was told why nothing goes (the document's file, or a page held only in a file, that
  // another program changed: ChangedSourcesReport).
  bool MakeMailAttachments(bool selectedPages, bool forMailProgram,
                           const std::function<void(int32_t n, int32_t count)>& step,
                           std::vector<std::string>& files, std::string& error);
  // Show the mail dialogs modally; tests replace them to drive the dialogs.
  std::function<void(TfrmMail&)> ShowMailDialog;
  std::function<void(TfrmMailWhat&)> ShowMailWhatDialog;
  // --- File panel (app/panel/main_window_panel.cpp) ---
  QSplitter* RzSplitter2 = nullptr;  // the file panel left of the page strip
  TFilePanel* FilePanel = nullptr;
  QAction* mnuShowFP = nullptr;  // "File Panel"
  // The file and text of the last information tip (cleared when the mouse enters the list).
  std::string TipFileName, TipText;
  // An open started from the panel: the open routine does not look the file up in it again.
  bool OpenFromPanel = false;
  // Toggles the panel (and its setting "ShowFP").
  void mnuShowFPClick();
  void ShowFP(bool show);
  // The start folder: "LastDir", or "TIFF_files" in the documents folder (made when missing).
  void ReadInitFolder();
  // The folder for new documents (see app/panel/panel_rules.h).
  std::string GetCurrentFolder() const;
  // Shows the file in the list (its folder, the item focused) when the panel is shown; the file's
  // folder becomes LastDir.
  void FindFileLV(const std::string& file);
  // A file taken from the list (double click, Enter): opened after Close, or merged.
  void LV1DblClick();
  // The information tip of a TIFF file of the list, read once per entry of the mouse.
  std::string LV1InfoTip(const std::string& file);

  // --- Zoom, status texts and the window's keys (app/view/main_window_view.cpp) ---
  QAction* mnuZoomIn = nullptr;
  QAction* mnuZoomOut = nullptr;
  QAction* mnu100 = nullptr;
  QAction* mnuAZ = nullptr;
  QAction* btnZoomIn = nullptr;
  QAction* btnZoomOut = nullptr;
  QAction* btn100 = nullptr;
  QAction* btnAZ = nullptr;
  QComboBox* CB_Zoom = nullptr;
  QLabel* RzStatusPane3 = nullptr;  // zoom
  QLabel* RzGlyph1 = nullptr;       // page, annotation count and the padlock
  // Enter in the zoom box: a typed zoom applied when it is one; the box then shows the view's.
  void CB_ZoomEnter();
  // A zoom chosen from the box's list.
  void CB_ZoomSelect();
  // The next (btnZoomIn, mnuZoomIn) or previous entry of the box.
  void btnZoomInClick(QAction* sender);
  // 100% (btn100, mnu100) or fitting the page into the view (btnAZ, mnuAZ).
  void btn100Click(QAction* sender);
  // (VavodIv1ViewChange, declared with the page view's events, keeps the page text, the
  // annotation count and the zoom pane up to date.)
  // The window's own keys, seen before any control or shortcut: true when the key was taken
  // for a command (its shortcut then does not run it a second time; the focused control still
  // gets the key).
  bool FormKeyDown(QKeyEvent& key);

 signals:
  // The page view has painted its first page.
  void PagePaintedFirst();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The widget is the annotation tool bar or one of its buttons.
  bool OnAnnotationToolbar(QObject* watched) const;
  // The object is the page strip, the page view or the page box (or a part of one).
  bool OnPages(QObject* watched) const;
  bool event(QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void CreateEditMenus();
  // The undo of the page commands' words (insert, delete, replace, moves, merges, properties).
  void RegisterPageUndo();
  // One line of the log undone; false when it failed (it stays). linked: the line before
  // belongs to the same group.
  bool UndoNewestLine(bool& linked);
  // While a line is undone: the pixels of its pages, put into the strip's store before any page
  // changes, which its words give to their pages (RestorePageImage and the turn's undo).
  TStagedPages* StagedUndo = nullptr;
  // A line appended to the log: the objects its step left on each page it backed up are kept
  // under the page's backup (TPagePropertyList::KeepObjectsLeft), so that its undo takes back
  // what the step did to them and keeps what was done since. A command that marks the document
  // busy may go on with the page after its line: its pages are looked at again as it ends
  // (KeepObjectsLeftByCommand). The page of a backup is the page it was written of, found by its
  // id (BackedUpPages): a token names the page where its undo will find it, which is not where
  // the page stands when the line is appended once the step has inserted pages before it (a
  // divided page's halves).
  void KeepObjectsLeft(const std::string& line);
  bool KeepObjectsLeftOn(int32_t page, const std::string& backup);
  void KeepObjectsLeftByCommand();
  // The PageId of the page each image backup was written of (BackupPageImage), until the line
  // that names the backup is appended.
  std::map<std::string, int32_t> BackedUpPages;
  struct TObjectsLeftPending {
    std::string Backup;
    int32_t PageId = 0;
  };
  std::vector<TObjectsLeftPending> ObjectsLeftPending;
  // A command marked the document busy (TBusyMark) and has not ended.
  bool CommandMarked = false;
  // The selected pages (the current page when none is marked), ascending.
  std::vector<int32_t> SelectedPageList();
  // Selects pages (current last) with multi-selection and shows current.
  void RestoreSelection(const std::vector<int32_t>& pages, int32_t current);
  // The page's record takes the compression and photometric interpretation of its restored
  // properties (a page put back from its backups).
  void KeepRecordFormat(int32_t page);
  // The thumbnail's size caption after its image changed.
  void RefreshPageSize(int32_t page);
  // Every action made so far, by object name; hints split into tool tip and status tip.
  void RegisterActions();
  TMenuInputs MenuInputs() const;
  void FirstPaint();
  void UpdateCaption();
  void UpdateSaveActions();
  void UpdateNavigation();
  // The save commands' common frame: busy marker, status texts and the end state.
  void BeginSave();
  void EndSave();
  // Holds the document's file as it now is under its name (after a save wrote it).
  void HoldDocumentFile();
  // The document's name still stands for the file held (no other file, no link to another
  // put in its place); says so and gives false when it does not.
  bool CheckDocumentFile();
  // Before a save to fileName: pages that could not be read are left out of a PDF or
  // PostScript file, which the user is asked to agree to (false: not saved); a TIFF or DCX save
  // writes them back as they are stored; a page it has no stored form for, and every such page
  // in any other kind of file, refuses the save, naming the pages, before anything is written.
  bool ConfirmSaveWithFailedPages(const std::string& fileName);
  // Before a save to fileName: no page is taken from a file another program changed since it
  // was opened (the document's own, or one merged into it). The user hears which file and
  // which pages; nothing is written (false) when such a page is held nowhere else, or when the
  // user does not agree to writing the pages from the window's images, over the changed file
  // when that is fileName.
  bool ConfirmSaveWithChangedSources(const std::string& fileName);
  // Why the document cannot be saved as fileName: a name of no kind a document is saved as
  // (NotADocumentKind, with the extraction items as the File menu shows them), or pages larger
  // than the kind holds (TVavodIvMIO::PagesTooLargeFor); "" when it can.
  std::string SaveAsRefusal(const std::string& fileName) const;
  // The same before a command writes pages (from 0) of the document into other files (an
  // extraction, an append, a copy to the page clipboard): false when nothing may be written.
  bool ConfirmWritingChangedPages(const std::vector<int32_t>& pages);
  // Shows the report (TChangedSourcesReport) when there is one: false when it refuses, or when
  // the user does not agree to what it asks.
  bool AnswerChangedSources(const TChangedSourcesReport& report);
  // The pages' stored forms now lie in the TIFF file just written as the document's file.
  void StorePagesFromDocumentFile();
  // The document written to fileName (a video with videoCodec); shows what went wrong.
  // Returns the outcome.
  TSaveResult WriteDocumentTo(const std::string& fileName, TSaveWriter writer,
                              const std::string& videoCodec, std::string& backupName);
  void ApplyPageCaptions(int32_t index);
  void StripProgress(int32_t percent);
  // The bar and the status pane for a percentage of the strip's work.
  void ApplyStripProgress(int32_t percent);
  // The bar once handed of the file's pages are in, over all files of a merge of several.
  void ShowLoadProgress(int32_t handed, int32_t pages);
  // The strip's painting of its thumbnails drives the bar while one file is merged.
  void VavodIvMView1DrawProgress(int32_t percent);
  bool SingleMergeProgress = false;
  // The progress bar's value: small steps drawn at most every kProgressPaintInterval
  // milliseconds.
  void ShowProgressValue(int32_t value);
  void PaintProgressValue(int32_t value);
  // The steps of OpenFileEx (main_window_open.cpp).
  bool StartOpen(const std::string& file);
  // The loaded file's TIFF chain, walked, into LoadChain when it has `count` pages (else none),
  // and the message of a chain that broke off (damaged).
  void TakeLoadChain(std::vector<TIFFChainPage> chain, bool damaged, int32_t count, const std::string& shownName);
  // LoadChain for the workers of a load.
  void ShareLoadChain(TLoadContext& context) const;
  // Placeholders of pages not loaded yet at strip indices from .. to - 1.
  void AddLoadPlaceholders(int32_t from, int32_t to, const std::string& sourceName);
  // The end of an open whose strip could not take page NotLoadedPage: every page still waiting
  // for its load is kept as the file stores it, marked as not read.
  void EndOpenWithPagesNotLoaded(const TLoadContext& context);
  // A page loaded by the workers goes into the strip with its record, stored form and captions.
  void TakeLoadedPage(TPageWorker& worker, int32_t index, int32_t width, int32_t height);
  // The end of an open that adds pages (a merge, or a file that is no TIFF or DCX document)
  // whose strip could not take the page OpenNotAddedFrom, once the pages before it are in: that
  // page and every page of the file after it are not added, and the message says which, with
  // the folder and the cause. An open into an empty window that added no page is refused.
  void LeavePagesNotAdded();
  void FinishOpen(const std::string& file);
  void EndOpen();
  // Removes the pages from `first` on (those an open or import added) with their captions and
  // properties, and shows the selection from before, or an empty view when none is left.
  void DropPagesFrom(int32_t first);
  // "MsgCouldNotOpen" for file, followed by reason when one is given; false.
  bool CouldNotOpen(const std::string& file, const std::string& reason = {});
  // Why the open would refuse the file before it takes any page (it cannot be read, or it is of
  // no format the program reads, or too large for it); empty when it would open it. The file's
  // content is looked at, as the open looks at it.
  std::string WhyNotOpenable(const std::string& file);
  // The page's image and annotation objects in the page view.
  void ShowPage(int32_t index);
  // Properties of the pages first.. read from their records after a load.
  void ReadLoadedPageProperties(int32_t first, const std::string& file);
  // Changes values of the settings key under the file's lock; without create, nothing happens
  // when the key does not exist.
  void ChangeSettings(const std::function<void(TSettingsKey&)>& change, bool create = true);
  // Writes two placement values (left and top, or width and height) while the window is in
  // normal state; the key is not created.
  void WriteNormalPlacement(const char* first, int32_t a, const char* second, int32_t b);
  // Scrolls the strip so that the page's thumbnail row starts at its top, unless it is in view.
  void ScrollStripToPage(int32_t page);
  TSettingsEnvironment SettingsEnvironment() const;
  std::string DocsFolder() const;

  // The page commands' parts (main_window_pages.cpp).
  void CreatePageMenus();
  void CreatePropertiesDialog();
  void CreateMetaDataDialog();
  // The metadata dialog's OK: the properties of the page it shows (MetaDataPage) backed up,
  // the "Metadata" line logged, the dialog stored into that page; false when the page is gone
  // or the backup failed.
  bool StoreDialogPageMetaData();
  void CreatePopupMenus();
  // The Edit items of the Page menu and of both pop-up menus, the area commands of the page
  // view's menu, and the outside paint program's watch.
  void CreatePageEditing();
  void CreateAreaCommands();
  void CreatePaintWatch();
  // While the editor is open, the window's hints go to its hint pane.
  std::function<void(const std::string&)> EditorHintPane;
  // Opens the menu of the strip or the page view (watched: the widget or its viewport) at a
  // screen point; false when watched is neither.
  bool OpenPopupMenu(QObject* watched, const QPoint& at);
  // Captions and enabled states of the named items.
  void ApplyMenuState(const TMenuState& state);
  // The pop-up Undo items follow mnuUndo, except while the menu state keeps them off.
  void FollowUndo();
  bool PopUndoOff = false;
  bool PopUndo2Off = false;
  // Resolution boxes edited but not applied get their texts back.
  void DiscardResolutionEdits();
  // The pages that are selected (the current one included).
  std::vector<bool> SelectedPages();
  struct TSelectionMemo {
    int32_t Index = 0;
    std::vector<bool> Selected;
  };
  // Remembers the current page (0 when none) and the selected pages, then deselects all.
  TSelectionMemo SelectionBracketStart();
  // Selects the remembered pages again, the remembered page current and shown.
  void SelectionBracketEnd(const TSelectionMemo& memo);
  // Before each page of a batch: ESC seen sets AbortRequested (true: stop before this page);
  // else shows the k-th of count and lets pending events through.
  bool BatchStep(int32_t k, int32_t count);
  // A key whose image backups of the pages are reserved (empty when none could be), and the
  // image backup of a page under its token (false when it could not be written).
  std::string ReserveImageBackups(const std::vector<int32_t>& pages);
  bool BackupPageImage(int32_t page, const std::string& token);
  // Writes the page's image backup for Undo under a key of its own: the undo token
  // ("<page>-<key>"), or empty when it could not be written.
  std::string BackupPageForUndo(int32_t page);
  // The file of the image backup under token; none for no token.
  std::vector<std::string> ImageBackupFiles(const std::string& token);
  // A command that leaves pages as they were because their backups could not be written says
  // which, once, when it ends (followed by more, when given); nothing for no pages.
  void ReportPagesNotBackedUp(const std::vector<int32_t>& pages, const std::string& more = {});
  // The text of that message, with the cause the system gave for the first backup that failed
  // (the record of failed file writes is taken).
  std::string PagesNotBackedUpText(const std::vector<int32_t>& pages) const;
  // A page change: one command's change of page pixels, page by page, in one order. The page's
  // backup for Undo first (the command writes it), then its new pixels into the strip's store
  // (PutPagePixels, which reads the store's answer), and only once they are stored the page's
  // record and objects, its token in the step's undo line and the modified mark. A page whose
  // backup cannot be written or whose pixels the store cannot take is left as it was, with no
  // backup of it left behind; the step says once, when it ends (EndPixelStep), which pages it
  // left and why.
  struct TPixelStep {
    explicit TPixelStep(std::string word) : Word(std::move(word)) {}
    // The undo line's operation word ("Stamp", "MultEd-" + key ...); empty for a step whose line
    // was written when it began (a picture pasted to float over the page).
    std::string Word;
    std::string Tokens;                // a page token and a blank for every page changed
    std::vector<int32_t> NotBackedUp;  // pages left as they were: no backup could be written
    std::vector<int32_t> NotStored;    // pages left as they were: their new pixels found no room
    // Pages left as they were because their new pixels came in a grid that does not lead from
    // the page's: a fault of the program, never one of room.
    std::vector<int32_t> NotFitted;
    // Pages a command adding pages did not add: their pixels found no room. They are named by
    // the places they would have taken in the document, or, with NotAddedOf, as pages of that
    // (a file's name, the list of a paste).
    std::vector<int32_t> NotAdded;
    std::string NotAddedOf;
    int Failure = 0;  // why the first of those found none (the system's error number)
  };
  // The page takes pixels in the store; once they are stored the rest of the page follows them
  // into their grid as grid says (CarryPageToGrid), change runs (the record, objects and
  // captions that go with them), the page's size caption is renewed, its token goes into the
  // step's line and the page is marked modified. False, with the page as it was and the files of
  // its backup removed (kept with kKeepBackupOnFailure, for a step that stays under way), when
  // the store cannot take them, or when grid does not lead from the page's size to theirs: a
  // new size always says how it came.
  static constexpr bool kKeepBackupOnFailure = true;
  bool PutPagePixels(TPixelStep& step, int32_t page, TIEBitmap& pixels, const TPageGridChange& grid,
                     const std::string& token, const std::vector<std::string>& backup,
                     const std::function<void()>& change = {}, bool keepBackupOnFailure = false);
  // The grid change of a page whose pixels keep their grid (an edit in place).
  TPageGridChange SameGrid(int32_t page) const;
  // The rest of a page whose pixels a step moved into a new grid follows them: its turn (and
  // with a quarter turn its resolutions), its annotation objects (those a crop leaves wholly
  // outside go), and the map coordinates of the old grid go. The change is kept under the step's
  // image backup, whose undo moves the objects made since back with the page. Run once the
  // page's pixels are stored; nothing for a grid that did not change.
  void CarryPageToGrid(int32_t page, const TPageGridChange& grid, const std::string& backup);
  // A page left as it was because its new pixels could not be had (failure: why), its backup
  // (files) removed.
  void PagePixelsNotMade(TPixelStep& step, int32_t page, const std::vector<std::string>& backup,
                         int failure);
  // Pages (as TPixelStep::NotAdded names them) a command adding pages did not add because the
  // store could not take their pixels, with the store's cause when the step has none yet.
  void PagesNotAdded(TPixelStep& step, const std::vector<int32_t>& pages);
  // Appends the step's undo line when a page changed, and says in one message which pages were
  // left as they were or not added, and why (more added to it).
  void EndPixelStep(const TPixelStep& step, const std::string& more = {});
  // The text of that message; empty when the step left out no page.
  std::string PixelStepText(const TPixelStep& step) const;
  // An Undo whose pages' pixels found no room in the temporary folder says so: the page that
  // found none and what it needs, and the pages it left as they were with the step.
  void ReportPagesNotPutBack(const TUndoResult& result);
  // The pages (from 0) a command that uses them so takes, by the one rule for pages that could
  // not be read (TakeReadablePages, app/pages/unread_pages.h). The user hears of the pages left
  // at once, when nothing is taken or no note is given; else note receives what to say of them
  // in the command's own message ("" when none).
  std::vector<int32_t> ReadablePages(const std::vector<int32_t>& pages, TPageUse use, std::string* note = nullptr);
  // The same rule for the page shown, which could not be read and is kept as its file stores it:
  // what the user is told of a change of it (an annotation object, a File Info field), which it
  // does not take; "" when it takes changes, or no page is shown.
  std::string ShownPageKeptNote() const;
  // The page view takes no annotation object on the page shown: its annotations are locked, or
  // the page is kept as stored (ShownPageKeptNote).
  bool ShownPageTakesNoObjects() const;
  // Every page, or the pages selected in the strip (the batch commands' choice), ascending.
  std::vector<int32_t> MarkedPages(bool allPages) const;
  bool ResizeBusy = false;

  // The page clipboard's parts (main_window_transfer.cpp).
  void CreateTransfer();
  void CreateRecognise();
  void CreateAcquire();
  void CreateScanning();
  void CreateOptions();
  void CreateOptionsDialog();
  void CreateAnnotationDialogs();
  void CreatePrint();
  // The annotation tool bar, the Annotations menu, the page view's annotation items and events.
  void CreateAnnotations();
  void CreateAnnotationMenus();
  // A drawing tool chosen: its mode, template and cursor.
  void DrawingTool(TAnnTool tool);
  TViewGeometry ViewGeometry() const;
  // The stamp file's objects placed with their lower left corner at the window point.
  void PlaceStamp(int32_t x, int32_t y);
  // A sticky note made at the window point and opened.
  void CreateNote(int32_t x, int32_t y);
  // The inputs of the annotation menu state now.
  TAnnMenuInputs AnnMenuInputs() const;
  void CreateMail();
  void CreateStamps();
  // The batch behind AddStamp and AddStampAnn.
  void RunStamps(const std::string& file, bool allPages, int32_t code, int32_t offsetX, int32_t offsetY,
                 int32_t caller, bool asAnnotation);
  void CreateFilePanel();
  void CreateView();
  // The panel's settings applied (at the first paint).
  void ApplyPanelSettings();
  // The zoom box and status texts after a menu refresh.
  void ApplyViewState(const TMenuState& state);
  // Ends in-place text editing of the page view.
  void EndTextEditing();
  // The status glyph's click and the window's keys; true when the event is taken.
  bool ViewEventFilter(QObject* watched, QEvent* event);
  // One page or area through the engine: true when a result was written and opened.
  bool RecognisePage(TIEBitmap& image, int32_t page, bool selection, std::string_view language, bool richText,
                     const std::string& base);
  // Whole pages through one run of the engine, each page's text its own result (a page the run
  // gives no text for goes through RecognisePage); the pages that got a result.
  std::vector<int32_t> RecognisePages(const std::vector<int32_t>& pages, std::string_view language, bool richText);
  // Whether the desktop opens rich text, asked once (off the window thread) and then kept.
  bool RichTextWanted();
  int8_t RichTextAnswer = -1;

  // What the clipboard holds, read again when it changes.
  void ReadClipboardFacts();
  TPasteConditions PasteConditions() const;
  TClipboardFacts ClipboardFacts;
  // What a paste or a drop has put in: any page, and a new document made of an empty window.
  struct TInsertedPages {
    bool Any = false;
    bool NewDocument = false;
  };
  // Inserts a page read from a page file at index at, with the file's bytes as its stored form
  // when given; it becomes the current page. With a tag, its undo line is written. unreadable:
  // the page file's page could not be read either; image is its placeholder, and the page is
  // kept as the file stores it, as an open keeps such a page. False, with no page added, when
  // the store cannot take its pixels.
  bool InsertPastedPage(int32_t at, TIEBitmap& image, const TIOParamsVals& params,
                        std::shared_ptr<TStream> stored, bool unreadable, const std::string& tag,
                        TInsertedPages& inserted);
  // After the pages: labels, the modified mark, the last page shown, the menus.
  void EndPagesInserted(const TInsertedPages& inserted);
  // The document of a window that was empty becomes a new document (a name of its own, Save as).
  void NameNewDocument();
  // The extraction's parts (main_window_extract.cpp).
  void CreateExtraction();
  // What a mask is expanded with now.
  TNameMaskContext NameMaskContext();
  // The document's own file, which no extracted or split file may replace.
  TDocumentFile DocumentTargets() const;
  // Makes the moves of a drop of this window's pages, each with its undo line.
  void MoveDroppedPages(const std::vector<TPageMove>& moves);
  // Inserts the pages of another window's dragged list at target, each in front of the one
  // before it; with their undo lines when the document had pages.
  void InsertDroppedPages(const std::vector<std::string>& names, int32_t target);
  // Reads the page files of a list off the window thread, one at a time, with the progress bar
  // and ESC (which stops within the page being read), and inserts each as it comes at the index
  // at() gives then; with their undo lines when the document had pages. Names whose
  // files are not in the page folder are passed over without a look each. Pages the load budget
  // refuses, or that do not read, are named when it ends, and so is a stop. A page the store
  // has no room for ends the paste: it and the pages after it are not added, and are named too.
  void InsertListedPages(const std::vector<std::string>& names, const std::function<int32_t()>& at);
  // A page list too long to be read: says so.
  void RefusePageList();
  // Opens or merges dropped files, as "FPanel_Merge" says; a cancelled Close ends the drop.
  void DropFiles(const std::vector<std::string>& files);
  // Lets events through until the open under way has loaded its pages.
  void WaitForOpen();
  // The drag gesture and the wheel stepping of the strip.
  TStripDragCounter StripDragCounter;
  TStripWheelCounter StripWheelCounter;

  TEnvironment Env;
  std::map<std::string, QAction*> Actions;
  // The buttons' enabled states while the menus are locked.
  std::map<QAction*, bool> Tag2;
  TSettingsFile SettingsStore;
  TSettingsFile::TProblem ReportedSettingsProblem;  // the last problem of the file the user heard of
  TInstanceLock InstanceLock;
  THandOverServer* HandOver = nullptr;
  TProgressDisplay Progress;
  static constexpr int64_t kProgressPaintInterval = 200;
  static constexpr int32_t kProgressPaintStep = 10;
  QTimer* ProgressPaintTimer = nullptr;
  int64_t LastProgressPaint = 0;  // steady clock, milliseconds
  int32_t PendingProgressValue = 0;
  // The page-loading workers THO1 to THO3 (the group THOGr) and the lock of the open file.
  std::unique_ptr<TPageLoadGroup> THOGr;
  TDocumentLock DocumentLock;
  // The file being loaded, held open from the start of the open (the workers read it through
  // the descriptor), and its identity.
  std::shared_ptr<TSourceFileStream> LoadFile;
  TFileIdentity LoadIdentity;
  // The pages of a TIFF file being loaded, as its chain holds them: each page's stored form.
  std::vector<TIFFChainPage> LoadChain;
  // The page the strip's store could not take, and the bytes it needed.
  int32_t NotLoadedPage = 0;
  int64_t NotLoadedBytes = 0;
  bool LoadLittleEndian = true;
  // The pages of a DCX file being loaded, as its table holds them: each page's stored form.
  std::vector<TDcxPageSpan> LoadDcxPages;
  // The document's file as it was opened or last written, held open, and its identity: a save
  // writes only while the document's name still stands for that file, and backs it up from
  // there. Empty for a new or converted document before its first save.
  std::shared_ptr<TSourceFileStream> DocumentFile;
  TFileIdentity DocumentIdentity;
  int32_t SelectionBeforeMerge = -1;  // selected again when a merge is aborted
  // A merge of several files under way (MergeFiles): the tag and name of its "Merge" lines.
  struct TMergeRun {
    bool Active = false;
    bool UndoLines = true;  // false when the files went into an empty window
    std::string Tag;
    std::string NamedBy;
    std::vector<std::string> FilesAfter;  // the files still to come after the one merged now
  };
  TMergeRun MergeRun;
  // The open that ended last left pages of its file out, for want of room in the store.
  bool OpenPagesNotAdded = false;
  // While an open adds pages: the first page (strip index) the store could not take, -1 while
  // none; neither it nor any page after it is added.
  int32_t OpenNotAddedFrom = -1;
  std::string PendingMessage;         // shown when the open ends
  std::string MailCommand;
  bool Shown = false;
  bool PagePainted = false;
  bool StartMaximized = false;
  // ESC held down now, and ESC pressed since the running command began: a command stops on
  // either, so that a tap between two of its polls is not lost.
  bool EscapeHeld = false;
  bool EscapePressed = false;
  bool EscapeSeen() const { return EscapeHeld || EscapePressed; }
  // A command begins with no stop standing: neither a press before it (one that closed its
  // dialog) nor the stop of an earlier command counts; a key held down now does.
  void WatchEscape() {
    EscapePressed = false;
    Doc.AbortRequested = false;
  }
  // Counts the opens that start loading pages: a stop queued by ESC for one open is not taken
  // by the next.
  uint64_t OpenSerial = 0;
};
