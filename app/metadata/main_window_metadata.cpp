// The main window's side of the metadata dialog: opening it from the page properties dialog,
// filling it for the page shown, and storing it into that page with the property backup and the
// "Metadata" undo line, on OK and whenever what the user is typing is stored (a page left, a
// command begun).
#include <QPushButton>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/metadata/metadata_dialog.h"
#include "app/model/messages.h"
#include "app/pages/properties_dialog.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

const std::vector<std::string> kMetaDataBackups = {"_old.dat"};

}  // namespace

void TfrmMain::CreateMetaDataDialog() {
  frmMetaData = new TfrmMetaData(this);
  frmMetaData->OnStore = [this] { return StoreDialogPageMetaData(); };
  // What is being typed is a change of the document, which Save takes (StoreTypedInput); when
  // it is given up, the document is as it was unless something else has changed it meanwhile.
  frmMetaData->OnModified = [this] {
    const bool before = Doc.Modified;
    SetModifiedMark(true, -1);
    ModifiedByTyping = !before;
  };
  frmMetaData->OnGivenUp = [this] {
    if (ModifiedByTyping) SetModifiedMark(false, -1);
  };
  // Closing it brings the page properties dialog back.
  frmMetaData->OnClosed = [this] {
    if (isVisible() && VavodIvMView1->ImageCount() > 0) mnuTIFFPropertiesClick();
  };
  frmProperties->btnMetaData->setEnabled(true);
  frmProperties->OnMetaData = [this] { btnMetaDataClick(); };
  VavodIvMView1->OnImageDeselect = [this](TVavodIvMView&, int32_t index) {
    VavodIvMView1ImageDeselect(index);
  };
}

void TfrmMain::btnMetaDataClick() {
  ShowTIFFParameters(VavodIvMView1->SelectedImage());
  frmMetaData->ResetLanguage();
  frmMetaData->show();
  frmMetaData->raise();
  frmProperties->close();
  Doc.PageCommandIdle = false;
}

void TfrmMain::VavodIvMView1ImageDeselect(int32_t) {
  if (!SelectingPage) StoreRefusedOnLeave = !StoreTypedInput();
  ResetMenu();
}

void TfrmMain::ShowIPTC(int32_t page) {
  if (page < 0 || page >= PageProperties.Count()) return;
  // Changes typed for a page that could not be stored there stay in the dialog, pending and for
  // that page: showing another page does not give them up.
  if (frmMetaData->isVisible() && frmMetaData->Modified) return;
  frmMetaData->Fill(PageProperties[page]);
  MetaDataPage = PageId(page);
}

void TfrmMain::StoreNewMETADATA(int32_t page) {
  frmMetaData->Store(PageProperties[page]);
  SetModifiedMark(true, page);
}

bool TfrmMain::StoreDialogPageMetaData() {
  // What was typed is the page's the dialog was filled for, wherever the page is now.
  const int32_t page = PageOfId(MetaDataPage);
  if (page < 0 || page >= PageProperties.Count()) return false;
  // The page's properties as they were, for the undo of this store; without them nothing is
  // stored, as with every other page command.
  const std::string folder = TempFolder();
  const std::string key = ReserveBackupKey(folder, {page}, kMetaDataBackups, Temp);
  const std::string token = std::to_string(page) + "-" + key;
  if (key.empty() || !WriteInfo(folder, token + "_old.dat", PageProperties)) {
    ReportPagesNotBackedUp({page});
    return false;
  }
  // Its undo gives the page back as its file stores it, when it was so, with the IPTC datasets
  // its record held.
  const std::string backup = InfoBackupName(folder, token);
  VavodIvMView1->GetMIO().KeepStoredPage(page, backup);
  if (const TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(page))
    PageProperties.KeepRecordCaptions(backup, record->IPTC_Info);
  History.Append("Metadata, " + token);
  StoreNewMETADATA(page);
  return true;
}
