// Editing a page in an outside paint program: the page goes as a BMP file into the window's own
// folder in TIFF_temp, the program of "BMPPath" is started with that file as its one argument,
// and every change the program saves comes back into the page (wherever the page has moved
// meanwhile) as an "Edit" step of the undo log with an image backup. The watch itself is in
// paint_watch.h.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <filesystem>

#include "app/edit/paint_watch.h"
#include "app/main_window.h"
#include "app/pages/property_rules.h"
#include "app/model/messages.h"
#include "app/pages/unread_pages.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::CreatePaintWatch() {
  PaintWatch = new TPaintWatch(this);
  // Pages are known to the watch by their ids (PageId), which go along when they move.
  PaintWatch->PageExists = [this](int32_t id) { return Settings.ExtBMP && PageOfId(id) >= 0; };
  // Not under a modal dialog either: the page taken is shown anew, and the objects a dialog was
  // opened for (a note, the annotation properties) would no longer be there for its result.
  PaintWatch->Held = [this] { return DocumentBusy() || QApplication::activeModalWidget() != nullptr; };
  PaintWatch->Take = [this](int32_t id, TIEBitmap& image) {
    // The page taken is shown anew: what the user is typing is stored before.
    StoreTypedInput();
    const int32_t page = PageOfId(id);
    if (page < 0) return;
    RzStatusPane2->setText(Q(MsgText("MsgWait")));
    // Without its backup the edit could not be undone: the page then stays as it is, and so it
    // does when its new pixels find no room.
    TPixelStep step("Edit");
    const std::string token = BackupPageForUndo(page);
    if (token.empty()) step.NotBackedUp.push_back(page);
    TIEBitmap before;
    const TIEPixelFormat format =
        VavodIvMView1->CopyToIEBitmap(page, before) ? before.GetPixelFormat() : image.GetPixelFormat();
    // A picture of another size is another picture: the program does not say how it came.
    TPageGridChange grid = SameGrid(page);
    if (image.GetWidth() != grid.OldWidth() || image.GetHeight() != grid.OldHeight())
      grid = grid.NewPicture(image.GetWidth(), image.GetHeight());
    const bool stored =
        !token.empty() &&
        PutPagePixels(step, page, image, grid, token, ImageBackupFiles(token), [&] {
          // The page is written as what it now is (a black-and-white page painted in colour, a
          // palette page given colours).
          TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(page);
          if (record != nullptr && page < PageProperties.Count() &&
              PageTakesPixelFormat(format, image.GetPixelFormat(), PageProperties[page]))
            UpdateMIOProperties(image.GetPixelFormat(),
                                {Settings.DefColorCompression, Settings.DefGrayCompression,
                                 Settings.DefBWCompression},
                                *record, PageProperties[page]);
          if (page < static_cast<int32_t>(PageCaptions.size()))
            PageCaptions[static_cast<size_t>(page)].NewEmpty = false;
        });
    if (stored) {
      // The page shown stays the one shown; it is shown anew when it is the edited one.
      if (VavodIvMView1->SelectedImage() == page) VavodIvMView1ImageSelect(page);
      VavodIvMView1->viewport()->update();
    }
    RzStatusPane2->setText(Q(MsgText("MsgReady")));
    EndPixelStep(step);
    HistoryChange();
  };
  btnEditPage = new QAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), mnuEditPage->text(), this);
  btnEditPage->setObjectName("btnEditPage");
  BindCommand(btnEditPage, [this] { EditSelected(); });
  // The button is as usable as the Edit item of the Page menu.
  connect(mnuEditPage, &QAction::changed, btnEditPage, [this] { btnEditPage->setEnabled(mnuEditPage->isEnabled()); });
  if (auto* preview = findChild<QToolBar*>("TBToolbar3")) preview->addAction(btnEditPage);
}

void TfrmMain::LunchExtBMP() {
  const int32_t page = VavodIvMView1->SelectedImage();
  if (page < 0 || page >= VavodIvMView1->ImageCount() || LoadingPages() || Doc.Busy != TDocumentBusy::Idle) return;
  if (ReadablePages({page}, TPageUse::ChangesPicture).empty()) return;
  const int32_t id = PageId(page);
  // While the program still runs for this page, its window is the one to go to.
  if (PaintWatch->Running(id)) return;
  const std::string documents = DocsFolder();
  const std::string folder = (documents.empty() ? TempFolder() : documents) + "TIFF_temp/" + std::to_string(Handle());
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string file = PaintFileName(folder, Doc.DocFileName, MsgText("MsgPage"), page + 1);
  // A page that has moved may have left its file under the number of this one.
  const fs::path wanted(file);
  for (int32_t n = 2; PaintWatch->PageIdOfFile(file) != 0 && PaintWatch->PageIdOfFile(file) != id; ++n)
    file = (wanted.parent_path() / (wanted.stem().string() + "_" + std::to_string(n) + ".bmp")).string();
  if (std::find(Temp.begin(), Temp.end(), file) == Temp.end()) Temp.push_back(file);
  // Written beside it first, so that the program never finds half a file.
  const std::string part = (wanted.parent_path() / ("." + fs::path(file).stem().string() + ".new.bmp")).string();
  if (!VavodIvMView1->SaveImageToFile(page, part) || (fs::rename(part, file, ec), ec)) {
    fs::remove(part, ec);
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", file)), QMessageBox::Ok);
    return;
  }
  PaintWatch->HandOut(id, file);
  if (!PaintWatch->Start(id, Settings.BMPPath))
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", Settings.BMPPath)),
                QMessageBox::Ok);
}

void TfrmMain::Timer1Timer() {
  if (PaintWatch != nullptr) PaintWatch->Look();
}

void TfrmMain::EndPaintHandOver() {
  if (PaintWatch == nullptr) return;
  PaintWatch->Look(true);
  PaintWatch->Clear();
}
