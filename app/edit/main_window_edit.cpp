// The main window's side of editing a page in the bitmap editor: the Edit items, the editor's
// entry point called for the selected page with its remembered bounds, and what the editor reads
// and changes of the window (TEditorHost). An applied edit goes into the page as an "Edit" step
// of the undo log with an image backup of the page it replaces.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <exception>
#include <filesystem>

#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/pages/property_rules.h"
#include "app/pages/unread_pages.h"
#include "core/iereason.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The remembered bounds of the editor; unset when any value is missing.
TEditorRequest EditorBounds(const TSettingsKey* key) {
  TEditorRequest request;
  if (key == nullptr) return request;
  TScreenRect bounds;
  bool maximized = false;
  if (key->ReadInteger("EL", bounds.Left) != TSettingRead::Ok || key->ReadInteger("ET", bounds.Top) != TSettingRead::Ok ||
      key->ReadInteger("EW", bounds.Width) != TSettingRead::Ok ||
      key->ReadInteger("EH", bounds.Height) != TSettingRead::Ok ||
      key->ReadBool("EMaximized", maximized) != TSettingRead::Ok)
    return request;
  request.Bounds = bounds;
  request.Maximized = maximized;
  return request;
}

}  // namespace

void TfrmMain::CreatePageEditing() {
  const auto item = [this](QMenu* menu, QAction*& action, const char* name) {
    action = menu->addAction(Q(MsgText("mnu_EditPage")));
    action->setObjectName(name);
    BindCommand(action, [this] { EditSelected(); });
  };
  if (auto* page = menuBar()->findChild<QMenu*>("mnuPage")) {
    page->addSeparator();
    item(page, mnuEditPage, "mnuEditPage");
  }
  item(TBPopupMenu1, popEdit, "popEdit");
  item(TBPopupMenu2, annEdit, "annEdit");
  CreateAreaCommands();
  CreatePaintWatch();
}

void TfrmMain::EditSelected() {
  const int32_t page = VavodIvMView1->SelectedImage();
  if (page < 0 || page >= VavodIvMView1->ImageCount() || DocumentBusy()) return;
  // A page that could not be read has only a picture standing in for it, whose edits would
  // never reach its file.
  if (ReadablePages({page}, TPageUse::ChangesPicture).empty()) return;
  // The outside program when one is chosen and there; else the bitmap editor.
  std::error_code ec;
  if (Settings.ExtBMP && std::filesystem::is_regular_file(Settings.BMPPath, ec)) {
    LunchExtBMP();
    return;
  }
  if (!EditPageRoutine) return;
  SettingsStore.Load();
  TEditorRequest request = EditorBounds(SettingsStore.FindKey(kSettingsKeyPath));
  request.Owner = this;
  // The editor works on the document's pages while the window goes on: nothing else may read
  // or change them until it closes.
  const TBusyMark busy(*this);
  StoreMMenu();
  IETakeFileWriteFailure();
  try {
    // An applied edit is in its page before the editor closes (PutEditedPage).
    const TEditorResult result = EditPageRoutine(*this, request);
    ChangeSettings([&](TSettingsKey& key) {
      key.WriteInteger("EL", result.Bounds.Left);
      key.WriteInteger("ET", result.Bounds.Top);
      key.WriteInteger("EW", result.Bounds.Width);
      key.WriteInteger("EH", result.Bounds.Height);
      key.WriteBool("EMaximized", result.Maximized);
    });
  } catch (const std::exception& error) {
    EditorHintPane = {};
    RestoreMMenu();
    // A file the system refused is said with its folder; else what the exception tells.
    const TIEReason refused = IETakeFileWriteFailure();
    ShowMessage(QMessageBox::Critical,
                Q(ReplaceAll(MsgText("MsgEditFailed"), "%M",
                             ReasonText(refused.Empty() ? IEWriteFailure(error) : refused))),
                QMessageBox::Ok);
  }
  RestoreMMenu();
  QCoreApplication::processEvents();
}

// --- What the editor reads and changes ---------------------------------------------------------

int32_t TfrmMain::PageCount() { return VavodIvMView1->ImageCount(); }

int32_t TfrmMain::SelectedPage() { return VavodIvMView1->SelectedImage(); }

bool TfrmMain::CopyPageImage(int32_t page, TIEBitmap& image) {
  return page >= 0 && page < PageCount() && VavodIvMView1->CopyToIEBitmap(page, image);
}

int32_t TfrmMain::PageSamplesPerPixel(int32_t page) {
  return page >= 0 && page < PageProperties.Count() ? PageProperties[page].PageSamplesPerPixel : 3;
}

int32_t TfrmMain::PageBitsPerSample(int32_t page) {
  return page >= 0 && page < PageProperties.Count() ? PageProperties[page].PageBitsPerSample : 8;
}

bool TfrmMain::PutEditedPage(int32_t page, TIEBitmap& image, const TPageGridChange& grid) {
  if (page < 0 || page >= PageCount() || ReadablePages({page}, TPageUse::ChangesPicture).empty()) return false;
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents();
  // Without its backup the edit could not be undone: the page then stays as it was, and so it
  // does when its new pixels find no room. The edit stays in the editor.
  TPixelStep step("Edit");
  const std::string token = BackupPageForUndo(page);
  if (token.empty()) step.NotBackedUp.push_back(page);
  const bool stored =
      !token.empty() && PutPagePixels(step, page, image, grid, token, ImageBackupFiles(token), [&] {
        if (page < PageProperties.Count()) {
          TPageProperties& properties = PageProperties[page];
          if (Settings.PageConvert && !WrittenInColour(properties)) {
            SetDefColorCompr(properties, {Settings.DefColorCompression, Settings.DefGrayCompression,
                                          Settings.DefBWCompression});
            KeepRecordFormat(page);
          }
        }
        if (page < static_cast<int32_t>(PageCaptions.size()))
          PageCaptions[static_cast<size_t>(page)].NewEmpty = false;
      });
  // Shown again as a page command shows its page: protected annotations stay as they were,
  // without asking for their password (the editor may still be open over the window).
  if (stored) ShowPageWithoutPasswordPrompt(page);
  QApplication::restoreOverrideCursor();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  EndPixelStep(step, stored ? std::string() : MsgText("MsgEditKeptInEditor"));
  return stored;
}

void TfrmMain::SelectPageQuietly(int32_t page) {
  if (page < 0 || page >= PageCount()) return;
  VavodIvMView1->DeselectNone();
  ShowPageWithoutPasswordPrompt(page);
}

void TfrmMain::ShowPageWithoutPasswordPrompt(int32_t page) {
  const bool idle = Doc.PageCommandIdle;
  Doc.PageCommandIdle = false;
  VavodIvMView1ImageSelect(page);
  Doc.PageCommandIdle = idle;
}

int32_t TfrmMain::ZoomFilter() { return Settings.ZoomFilter; }

TColor TfrmMain::MainBackground() { return static_cast<TColor>(Settings.MainBackgr); }

bool TfrmMain::PageConvert() { return Settings.PageConvert; }

std::string TfrmMain::TxtInit() { return Settings.TxtInit; }

void TfrmMain::SetTxtInit(const std::string& descriptor) { Settings.TxtInit = descriptor; }

std::string TfrmMain::DocumentFileName() { return std::filesystem::path(Doc.DocFileName).filename().string(); }

std::string TfrmMain::ExitCaption() { return mnuExit->text().toStdString(); }

std::string TfrmMain::ResizeCaption() { return annResizePage->text().toStdString(); }

std::string TfrmMain::ButtonHint(std::string_view button) {
  const QAction* action = Action(std::string(button));
  return action != nullptr ? action->toolTip().toStdString() : std::string();
}

TColor TfrmMain::StripBackground() { return static_cast<TColor>(Settings.MainBackgr); }

void TfrmMain::SetHintPane(std::function<void(const std::string&)> writer) { EditorHintPane = std::move(writer); }
