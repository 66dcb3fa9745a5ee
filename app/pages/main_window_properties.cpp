// The main window's side of the page properties dialog: filling it for a page and applying
// the user's changes to the per-page properties (one page, the selected pages or all pages),
// with the backups and undo-log lines that let the changes be taken back.
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>

#include "app/pages/apply_to_dialog.h"
#include "app/main_window.h"
#include "app/model/file_info.h"
#include "app/model/messages.h"
#include "app/pages/property_rules.h"
#include "app/metadata/metadata_dialog.h"
#include "app/pages/page_preview.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/unread_pages.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A stored text tag for display: trimmed, decoded as UTF-8.
QString StoredText(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).trimmed(); }

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

QString FileTime(const QDateTime& time) { return time.isValid() ? time.toString("dd/MM/yyyy hh:mm") : QString("-"); }

}  // namespace

void TfrmMain::CreatePropertiesDialog() {
  QMenu* file = menuBar()->actions().value(0) != nullptr ? menuBar()->actions().value(0)->menu() : nullptr;
  mnuTIFFProperties = new QAction("File &Info...", this);
  mnuTIFFProperties->setObjectName("mnuTIFFProperties");
  if (file != nullptr) file->insertAction(mnuRecent->menuAction(), mnuTIFFProperties);
  BindCommand(mnuTIFFProperties, [this] { mnuTIFFPropertiesClick(); });

  frmProperties = new TfrmProperties(this);
  frmProperties->OnChange = [this](QObject* sender) { ComboBox2Click(sender); };
  frmProperties->OnListEnter = [this](QObject* sender) { ComB2Enter(sender); };
  frmProperties->OnFieldEnter = [this](QObject* sender) {
    NewPID();
    if (const auto* box = qobject_cast<const QLineEdit*>(sender)) {
      EnteredFieldText = Utf8(box->text());
    } else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(sender)) {
      EnteredFieldText = Utf8(memo->toPlainText());
    }
  };
  frmProperties->OnClosed = [this] { Doc.PageCommandIdle = true; };
  // Thumbnails show each page as a save writes it.
  VavodIvMView1->OnThumbnailImage = [this](TVavodIvMView&, int32_t index, TIEBitmap& image) {
    ShowAsSaved(index, image);
  };
  VavodIvMView1->ThumbnailImageKept = [this](int32_t index) { return ShownAsRead(index); };
}

std::vector<bool> TfrmMain::SelectedPages() {
  const int32_t count = VavodIvMView1->ImageCount();
  std::vector<bool> selected(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) selected[static_cast<size_t>(i)] = VavodIvMView1->IsSelected(i);
  return selected;
}

void TfrmMain::mnuTIFFPropertiesClick() {
  Doc.PageCommandIdle = false;
  ShowPropertiesDialog();
}

void TfrmMain::ShowPropertiesDialog() {
  QAction* fileMenu = menuBar()->actions().value(0);
  frmProperties->ResetLanguage(mnuTIFFProperties->text(), fileMenu != nullptr ? fileMenu->text() : QString());
  frmMetaData->ResetLanguage();
  ShowTIFFParameters(VavodIvMView1->SelectedImage());
  frmProperties->show();
  frmProperties->raise();
}

void TfrmMain::ShowTIFFParameters(int32_t page) {
  if (frmProperties == nullptr || ResizeBusy || page < 0 || page >= VavodIvMView1->ImageCount() ||
      page >= PageProperties.Count())
    return;
  TfrmProperties& d = *frmProperties;
  PropsDialogReady = false;
  PropertiesPage = PageId(page);
  const TPageProperties& p = PageProperties[page];
  d.ComB2->setCurrentIndex(CompToCombo(p.PageCompression));
  d.ComB3->setCurrentIndex(PhotometryIndexFor(p, d.ComB3->currentIndex()));
  d.E_DPIX->setText(QString::number(p.PageDpiX));
  d.E_DPIY->setText(QString::number(p.PageDpiY));
  // Until a resolution is set, that of a page whose file gave none usable is the default.
  const TIOParamsVals* read = VavodIvMView1->GetMIO().GetParams(page);
  d.L_DPI_Default->setVisible(read != nullptr && read->DpiDefaulted &&
                              p.PageDpiX == IEDefaultDpiX && p.PageDpiY == IEDefaultDpiY);
  d.E4->setText(StoredText(p.PageDocumentName));
  d.E5->setPlainText(StoredText(p.PageDescription));
  d.E6->setText(StoredText(p.PageName));
  ShowIPTC(page);
  d.E2->setText(QString::number(p.PageXPosition));
  d.E3->setText(QString::number(p.PageYPosition));
  // A page that could not be read is as large as its file says (DescribeAsStored), not as the
  // picture standing in for it.
  const TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(page);
  const bool asStored = record != nullptr && VavodIvMView1->GetMIO().LacksOwnImage(page) && record->Width > 0;
  d.E_WH->setText(QString("%1 x %2 %3")
                      .arg(asStored ? record->Width : VavodIvMView1->ImageOriginalWidth(page))
                      .arg(asStored ? record->Height : VavodIvMView1->ImageOriginalHeight(page))
                      .arg(Q(MsgText("IE_pixels"))));
  std::string of = ReplaceAll(ReplaceAll(MsgText("MsgPageOf"), "%n1", std::to_string(page + 1)), "%n2",
                              std::to_string(VavodIvMView1->ImageCount()));
  if (const size_t blank = of.find(' '); blank != std::string::npos) of.erase(0, blank + 1);
  d.E_Pg->setText(Q(of));
  const std::filesystem::path file(Doc.DocFileName);
  d.E_FN->setText(Q(file.filename().string()));
  d.E_Folder->setText(Q(file.parent_path().string()));
  d.E_FSize->setText(Q(FileSizeText(Doc.DocFileName, "-")));
  const QFileInfo info(Q(Doc.DocFileName));
  if (info.isFile() && info.isReadable()) {
    d.E_Created->setText(FileTime(info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime()));
    d.E_Modified->setText(FileTime(info.lastModified()));
  } else {
    d.E_Created->setText("-");
    d.E_Modified->setText("-");
  }
  PropsDialogReady = true;
}

void TfrmMain::ComB2Enter(QObject* sender) {
  const TfrmProperties& d = *frmProperties;
  if (sender == d.ComB2 || sender == d.ComB3) {
    EnteredCompressionIndex = d.ComB2->currentIndex();
    EnteredPhotometricIndex = d.ComB3->currentIndex();
  } else if (sender == d.E_DPIX) {
    EnteredDpiX = d.E_DPIX->text();
  } else if (sender == d.E_DPIY) {
    EnteredDpiY = d.E_DPIY->text();
  }
}

void TfrmMain::DiscardResolutionEdits() {
  if (frmProperties == nullptr) return;
  TfrmProperties& d = *frmProperties;
  if (d.E_DPIX->isModified()) d.E_DPIX->setText(EnteredDpiX);
  if (d.E_DPIY->isModified()) d.E_DPIY->setText(EnteredDpiY);
  d.E_DPIX->setModified(false);
  d.E_DPIY->setModified(false);
}

void TfrmMain::ComboBox2Click(QObject* sender) {
  if (!PropsDialogReady || frmProperties == nullptr) return;
  TfrmProperties& d = *frmProperties;
  const std::vector<bool> selected = SelectedPages();
  // The page the dialog shows takes what is typed, wherever it is now.
  const int32_t c = PageOfId(PropertiesPage);
  const int32_t pageCount = VavodIvMView1->ImageCount();
  if (c < 0 || c >= PageProperties.Count()) return;
  // A page kept as stored takes no change, which its save could not write: the dialog shows it
  // as it is again, and the user is told.
  if (ReadablePages({c}, TPageUse::ChangesPicture).empty()) {
    ShowTIFFParameters(c);
    return;
  }
  const bool list = sender == d.ComB2 || sender == d.ComB3;
  const bool resolution = sender == d.E_DPIX || sender == d.E_DPIY;

  if (resolution) {
    // A resolution must be a whole number above 0; anything else is put back and nothing applied.
    bool putBack = false;
    for (auto [box, entered] : {std::pair{d.E_DPIX, &EnteredDpiX}, std::pair{d.E_DPIY, &EnteredDpiY}}) {
      if (box->isModified() && ResolutionFromText(Utf8(box->text())) == 0) {
        box->setText(*entered);
        putBack = true;
      }
    }
    if (putBack) {
      d.E_DPIX->setModified(false);
      d.E_DPIY->setModified(false);
      return;
    }
  }
  if (sender != d.E_DPIX) DiscardResolutionEdits();

  // The pages whose pictures a save may now change: drawn again as the save will write them.
  std::vector<int32_t> redrawn;
  TEncodingChoice choice{d.ComB2->currentIndex(), d.ComB3->currentIndex()};
  if (list) {
    choice = CombineEncoding(sender == d.ComB2 ? TEncodingSender::Compression : TEncodingSender::Photometry, choice);
    d.ComB2->setCurrentIndex(choice.CompressionIndex);
    d.ComB3->setCurrentIndex(choice.PhotometryIndex);
  }

  if (list || resolution) {
    // A change that is not made puts the lists and the resolution boxes back.
    const auto putDialogBack = [&] {
      PropsDialogReady = false;
      if (list) {
        d.ComB2->setCurrentIndex(EnteredCompressionIndex);
        d.ComB3->setCurrentIndex(EnteredPhotometricIndex);
      }
      DiscardResolutionEdits();
      PropsDialogReady = true;
    };
    bool allPages = false;
    if (pageCount > 1) {
      const char* caption = sender == d.ComB2 ? "IE_Compression" : sender == d.ComB3 ? "IE_Photometric" : "IE_DPI";
      frmApplyTo->setWindowTitle(Q(MsgText(caption)).toUpper());
      frmApplyTo->SetPages(Q(MsgText(caption)), pageCount, VavodIvMView1->MultiSelectedImagesCount());
      if (!frmApplyTo->Ask(*frmApplyTo)) {
        putDialogBack();
        return;
      }
      allPages = frmApplyTo->AllPages();
    }
    // The pages the change reaches besides the current one; those kept as stored are passed over.
    std::string passedOver;
    const std::vector<int32_t> reached =
        pageCount > 1 && (list || sender == d.E_DPIX)
            ? ReadablePages(PagesReached(selected, allPages), TPageUse::ChangesPicture, &passedOver)
            : std::vector<int32_t>{};
    // Then only the pages reached are marked changed, one by one, not the whole document.
    if (!passedOver.empty()) allPages = false;
    std::vector<int32_t> changed = reached;
    if (std::find(changed.begin(), changed.end(), c) == changed.end()) changed.push_back(c);
    std::sort(changed.begin(), changed.end());
    // The encodings and resolutions of every page as they were, for the undo of this change,
    // however many pages the document has; without them nothing changes.
    NewPID();
    const TPropertyBackup backup = WriteProperties2(TempFolder(), PID, PageProperties);
    if (backup.FileName.empty()) {
      putDialogBack();
      ReportPagesNotBackedUp(changed);
      return;
    }
    Temp.push_back(backup.FileName);
    // Its undo gives each page back as its file stores it, when it was so.
    for (const int32_t i : changed) VavodIvMView1->GetMIO().KeepStoredPage(i, EncodingStoredKey(backup.FileName, i));
    History.Append(backup.LogLine);
    // The current page takes the pair and both resolutions; a box without a number gives 72.
    const auto boxResolution = [](QLineEdit* box) {
      const int32_t dpi = ResolutionFromText(Utf8(box->text()));
      if (dpi > 0) return dpi;
      box->setText("72");
      return 72;
    };
    TPageProperties& current = PageProperties[c];
    // A resolution is a tag of the page: setting it leaves the page's encoding as it is (the
    // lists cannot name every encoding, a JPEG page's YCbCr or a grey page, so taking theirs
    // would code the page anew).
    if (list) {
      redrawn.push_back(c);
      ApplyEncoding(current, choice);
    }
    current.PageDpiX = boxResolution(d.E_DPIX);
    current.PageDpiY = boxResolution(d.E_DPIY);
    for (const int32_t i : reached) {
      if (list) {
        ApplyEncoding(PageProperties[i], choice);
        if (i != c) redrawn.push_back(i);
      } else {
        PageProperties[i].PageDpiX = current.PageDpiX;
        PageProperties[i].PageDpiY = current.PageDpiY;
      }
      if (!allPages) SetModifiedMark(true, i);
    }
    if (allPages && !reached.empty()) SetModifiedMark(true, -2);
    if (resolution) {
      d.E_DPIX->setModified(false);
      d.E_DPIY->setModified(false);
    }
    if (!passedOver.empty()) ShowMessage(QMessageBox::Warning, Q(passedOver), QMessageBox::Ok);
  }

  if (const int32_t tag = TfrmProperties::FieldTag(sender); tag > 0) {
    const TPropertyBackup backup = WriteProperties(TempFolder(), PID, tag, c, EnteredFieldText);
    if (!backup.Failed.empty()) {
      // Without its backup the edit is not made: the field shows the text it had again.
      PropsDialogReady = false;
      const QString entered = QString::fromUtf8(EnteredFieldText.data(), static_cast<qsizetype>(EnteredFieldText.size()));
      if (auto* box = qobject_cast<QLineEdit*>(sender)) {
        box->setText(entered);
      } else if (auto* memo = qobject_cast<QPlainTextEdit*>(sender)) {
        memo->setPlainText(entered);
      }
      PropsDialogReady = true;
      ReportPagesNotBackedUp({c});
      return;
    }
    if (!backup.FileName.empty()) {
      Temp.push_back(backup.FileName);
      // Its undo gives the page back as its file stores it, when it was so.
      VavodIvMView1->GetMIO().KeepStoredPage(c, backup.FileName);
      History.Append(backup.LogLine);
    }
  }

  TPageProperties& page = PageProperties[c];
  page.PageXPosition = PositionFromText(Utf8(d.E2->text()));
  page.PageYPosition = PositionFromText(Utf8(d.E3->text()));
  page.PageDocumentName = Utf8(d.E4->text().trimmed());
  page.PageDescription = Utf8(d.E5->toPlainText().trimmed());
  page.PageName = Utf8(d.E6->text().trimmed());
  SetModifiedMark(true, c);
  RedrawAsSaved(redrawn);
}

bool TfrmMain::ShownAsRead(int32_t index) {
  if (!mnuTIFFProperties->isEnabled() || index < 0 || index >= PageProperties.Count()) return true;
  const TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(index);
  if (params == nullptr) return true;
  // Only a colour model the user asked for changes the picture.
  const TPageProperties& page = PageProperties[index];
  const bool opened = static_cast<size_t>(index) < PageCaptions.size() && PageCaptions[static_cast<size_t>(index)].HasOpenedEncoding;
  const TPageCaption* caption = opened ? &PageCaptions[static_cast<size_t>(index)] : nullptr;
  const int32_t photometric = caption != nullptr ? caption->OpenedPhotometric : params->TIFF_PhotometInterpret;
  const int32_t bits = caption != nullptr ? caption->OpenedBits : params->BitsPerSample;
  const int32_t samples = caption != nullptr ? caption->OpenedSamples : params->SamplesPerPixel;
  return page.PagePhotometric == photometric && page.PageBitsPerSample == bits && page.PageSamplesPerPixel == samples;
}

void TfrmMain::ShowAsSaved(int32_t index, TIEBitmap& image) {
  if (ShownAsRead(index)) return;
  const TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(index);
  image.BWConversion = VavodIvMView1->GetMIO().BWConversion;
  TIEBitmap shown;
  if (PageAsSaved(image, PageProperties[index], params->BitsPerSample, shown)) image.Assign(&shown);
}

void TfrmMain::RedrawAsSaved(const std::vector<int32_t>& pages) {
  for (const int32_t page : pages) VavodIvMView1->RedrawThumbnail(page);
  const int32_t current = VavodIvMView1->SelectedImage();
  if (std::find(pages.begin(), pages.end(), current) != pages.end()) ShowPage(current);
}
