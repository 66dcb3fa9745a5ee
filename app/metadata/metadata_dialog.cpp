// The metadata dialog (see metadata_dialog.h).
#include "app/metadata/metadata_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/messages.h"
#include "app/pages/page_properties.h"

namespace {

// Builds a window of metadata controls from two field tables and moves values between those
// controls and a page. Fill puts a page's IPTC texts and the DICOM values of its XMP packet into
// the controls, and Store reads the same controls back through the inverse conversions. Each edit
// ends in FieldChanged, which uses the Modified and Filling flags to report the first change after
// a fill. OK hands over to the OnStore callback, while Cancel, ESC and closing go through reject.
// The constructor must create all controls before ResetLanguage gives them their texts.
QString Msg(const char* name) { return QString::fromStdString(MsgText(name)); }

// The length is passed on, so a text with a zero character inside is converted whole.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

// Controls are created in table order, so entry f of a control array belongs to row f of its
// table. Fill, Store and ResetLanguage rely on this.
TfrmMetaData::TfrmMetaData(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("frmMetaData");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  layout->addWidget(PageControl1);

  std::array<QFormLayout*, 4> forms{};
  // Addresses of the members, so that the loop sets GrIPTC1 to GrDICOM themselves. The field loops
  // below use these members as parents and need them set first.
  std::array<QGroupBox**, 4> groups = {&GrIPTC1, &GrIPTC2, &GrIPTC3, &GrDICOM};
  const char* groupNames[] = {"GrIPTC1", "GrIPTC2", "GrIPTC3", "GrDICOM"};
  for (size_t t = 0; t < groups.size(); ++t) {
    auto* sheet = new QWidget(PageControl1);
    auto* sheetLayout = new QVBoxLayout(sheet);
    QGroupBox* group = new QGroupBox(sheet);
    group->setObjectName(groupNames[t]);
    sheetLayout->addWidget(group);
    forms[t] = new QFormLayout(group);
    *groups[t] = group;
    PageControl1->addTab(sheet, QString());
  }

  const auto changed = [this] { FieldChanged(); };
  // The change signal is connected here for either kind of text control, so a field made through
  // this lambda cannot miss the modified flag.
  const auto text = [&](QWidget* owner, const char* name, bool memo) -> QWidget* {
    if (memo) {
      auto* box = new QPlainTextEdit(owner);
      connect(box, &QPlainTextEdit::textChanged, this, changed);
      box->setObjectName(name);
      return box;
    }
    auto* box = new QLineEdit(owner);
    box->setMaxLength(kMetaDataEditLength);
    connect(box, &QLineEdit::textChanged, this, changed);
    box->setObjectName(name);
    return box;
  };
  // The label is taken by reference to its array slot, because ResetLanguage later writes the
  // captions through these arrays.
  const auto row = [&](size_t form, QWidget* control, QLabel*& label) {
    label = new QLabel(control->parentWidget());
    label->setBuddy(control);
    forms[form]->addRow(label, control);
  };

  for (size_t f = 0; f < kIPTCDialogFields.size(); ++f) {
    const TIPTCDialogField& field = kIPTCDialogFields[f];
    // Tabs count from 1 in the table and forms from 0: Tab 2 (keywords) is form 1. Form 3 is left
    // for DICOM.
    const size_t tab = static_cast<size_t>(field.Tab - 1);
    IPTCControls[f] = text(*groups[tab], field.Control, field.Memo);
    row(tab, IPTCControls[f], IPTCLabels[f]);
  }
  for (size_t f = 0; f < kDICOMDialogFields.size(); ++f) {
    const TDICOMDialogField& field = kDICOMDialogFields[f];
    QWidget* control = nullptr;
    switch (field.Kind) {
      case TDICOMControlKind::Edit:
      case TDICOMControlKind::Memo:
        control = text(GrDICOM, field.Control, field.Kind == TDICOMControlKind::Memo);
        break;
      case TDICOMControlKind::Date: {
        // Dates only; the empty date is the lowest one and reads as no date (its text, in the
        // program's language, is set with the other texts).
        auto* date = new QDateEdit(GrDICOM);
        date->setDisplayFormat("yyyy-MM-dd");
        // The lowest date is the one Qt shows as the special value text, so minimum and empty date
        // must stay the same.
        date->setMinimumDate(EmptyDICOMDate());
        date->setCalendarPopup(true);
        date->setDate(EmptyDICOMDate());
        // Connected after the first setDate, so building the dialog does not count as a change.
        connect(date, &QDateEdit::dateChanged, this, changed);
        date->setObjectName(field.Control);
        control = date;
        break;
      }
      case TDICOMControlKind::Sex:
        CB_PatientSex = new QComboBox(GrDICOM);
        // Three blank entries hold the places; ResetLanguage sets their texts by index and adds
        // none.
        CB_PatientSex->addItems({QString(), QString(), QString()});
        connect(CB_PatientSex, &QComboBox::currentIndexChanged, this, changed);
        CB_PatientSex->setObjectName(field.Control);
        control = CB_PatientSex;
        break;
    }
    DICOMControls[f] = control;
    row(3, control, DICOMLabels[f]);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton(this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(false);
  // With neither button default nor auto-default, Enter in a line edit does not press OK or
  // Cancel.
  btnOK->setAutoDefault(false);
  buttons->addWidget(btnOK);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(false); });
  connect(btnCancel, &QPushButton::clicked, this, &TfrmMetaData::btnCancelClick);
  ResetLanguage();
}

void TfrmMetaData::FieldChanged() {
  // A change made by Fill is not the user's. Once Modified is set, further changes are silent, so
  // typing "abc" calls OnModified once.
  if (Filling || Modified) return;
  Modified = true;
  if (OnModified) OnModified();
}

// Indexes by field where the loops index by table row, so each row of kDICOMDialogFields must
// stand at its field's own number. The cast is unchecked: ask only for fields of kind Date.
QDateEdit* TfrmMetaData::DateEdit(TDICOMField field) const {
  return static_cast<QDateEdit*>(DICOMControls[field]);
}

// Takes text controls only: whatever is not a memo is treated as a line edit without a check.
QString TfrmMetaData::FieldText(const QWidget* control) const {
  if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return memo->toPlainText();
  return static_cast<const QLineEdit*>(control)->text();
}

void TfrmMetaData::SetFieldText(QWidget* control, const QString& text) {
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    memo->setPlainText(text);
  } else {
    // The limit is for typing: a longer text a file brought is shown and kept whole.
    auto* box = static_cast<QLineEdit*>(control);
    // The limit is raised before setText, which would otherwise cut the text. A text of 300
    // characters sets it to 300; the next one of 10 sets it back to 255.
    box->setMaxLength(std::max<int>(kMetaDataEditLength, static_cast<int>(text.size())));
    box->setText(text);
  }
}

void TfrmMetaData::Fill(const TPageProperties& page) {
  // Setting a control emits its change signal at once, so the flag must be up before the first
  // control is touched and down only after the last.
  Filling = true;
  for (size_t f = 0; f < kIPTCDialogFields.size(); ++f) {
    const TIPTCDialogField& field = kIPTCDialogFields[f];
    const std::string& stored = page.*field.Text;
    SetFieldText(IPTCControls[f], FromUtf8(field.Memo ? StoredTextToMemo(stored) : stored));
  }
  const TDICOMValues values = ReadDICOMValues(page.PageXMP);
  for (size_t f = 0; f < kDICOMDialogFields.size(); ++f) {
    const TDICOMDialogField& field = kDICOMDialogFields[f];
    const std::string& value = values[field.Field];
    switch (field.Kind) {
      case TDICOMControlKind::Edit:
        SetFieldText(DICOMControls[f], FromUtf8(value));
        break;
      case TDICOMControlKind::Memo:
        SetFieldText(DICOMControls[f], FromUtf8(StoredTextToMemo(value)));
        break;
      case TDICOMControlKind::Date:
        DateEdit(field.Field)->setDate(DICOMDateFromText(value));
        break;
      case TDICOMControlKind::Sex:
        CB_PatientSex->setCurrentIndex(PatientSexIndex(value));
        break;
    }
  }
  Filling = false;
  Modified = false;
}

// The IPTC texts are assigned whether changed or not; the DICOM values are first collected and
// then compared as a set. One difference sends all of them to the merge, in the form the controls
// give.
void TfrmMetaData::Store(TPageProperties& page) const {
  for (size_t f = 0; f < kIPTCDialogFields.size(); ++f) {
    const TIPTCDialogField& field = kIPTCDialogFields[f];
    const std::string shown = Utf8(FieldText(IPTCControls[f]));
    page.*field.Text = field.Memo ? MemoTextToStored(shown) : shown;
  }
  TDICOMValues values;
  for (size_t f = 0; f < kDICOMDialogFields.size(); ++f) {
    const TDICOMDialogField& field = kDICOMDialogFields[f];
    switch (field.Kind) {
      case TDICOMControlKind::Edit:
        values[field.Field] = Utf8(FieldText(DICOMControls[f]));
        break;
      case TDICOMControlKind::Memo:
        values[field.Field] = MemoTextToStored(Utf8(FieldText(DICOMControls[f])));
        break;
      case TDICOMControlKind::Date:
        values[field.Field] = DICOMDateText(DateEdit(field.Field)->date());
        break;
      case TDICOMControlKind::Sex:
        values[field.Field] = PatientSexValue(CB_PatientSex->currentIndex());
        break;
    }
  }
  // The packet changes only for a field whose value changed: a title typed alone gives a page
  // without a packet none, and leaves another program's packet as it was.
  if (values != ShownDICOMValues(page.PageXMP)) page.PageXMP = MergeDICOMIntoPacket(page.PageXMP, values);
}

// Runs each value through the conversions of Fill and then of Store, without controls. Comparing
// with the raw packet would report changes nobody made: "2020-05-01T10:00" comes back as
// "2020-05-01", and a missing date as "N/A". A conversion changed in Fill or Store must be changed
// here too.
TDICOMValues TfrmMetaData::ShownDICOMValues(const std::string& packet) {
  TDICOMValues values = ReadDICOMValues(packet);
  for (const TDICOMDialogField& field : kDICOMDialogFields) {
    std::string& value = values[field.Field];
    switch (field.Kind) {
      case TDICOMControlKind::Edit:
        break;
      case TDICOMControlKind::Memo:
        value = MemoTextToStored(StoredTextToMemo(value));
        break;
      case TDICOMControlKind::Date:
        value = DICOMDateText(DICOMDateFromText(value));
        break;
      case TDICOMControlKind::Sex:
        // A value other than the two known ones selects entry 0 and comes back empty.
        value = PatientSexValue(PatientSexIndex(value));
        break;
    }
  }
  return values;
}

void TfrmMetaData::btnOKClick(bool fromMainWindow) {
  // An OnStore that is not bound counts as a failed store. Without changes OnStore is not called
  // and OK just closes.
  if (Modified && !(OnStore && OnStore())) return;
  // Must come before close(): closing a visible QDialog runs reject(), which would report the
  // stored edits as given up.
  Modified = false;
  if (!fromMainWindow) close();
}

void TfrmMetaData::btnCancelClick() { reject(); }

// Cancel, ESC and the close box alike.
void TfrmMetaData::reject() {
  // The flag is remembered and cleared first, so OnGivenUp already finds the dialog unmodified and
  // may refill it.
  const bool givenUp = Modified;
  Modified = false;
  if (givenUp && OnGivenUp) OnGivenUp();
  // Hides the dialog, which leads to hideEvent, so OnClosed comes after OnGivenUp.
  QDialog::reject();
}

// Only the flag is reset; the controls keep what they hold.
void TfrmMetaData::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Modified = false;
}

// Tied to hiding rather than to a button, so OnClosed is called whichever way the dialog goes
// away.
void TfrmMetaData::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (OnClosed) OnClosed();
}

// Can run again at any time: it changes captions only, and field contents and the selected sex
// stay.
void TfrmMetaData::ResetLanguage() {
  setWindowTitle("IPTC / DICOM");
  PageControl1->setTabText(0, Msg("IPTC_Description"));
  PageControl1->setTabText(1, Msg("IPTC_Keywords") + "/" + Msg("IPTC_Categories"));
  PageControl1->setTabText(2, Msg("IPTC_Origin"));
  PageControl1->setTabText(3, "DICOM");
  for (size_t f = 0; f < kIPTCDialogFields.size(); ++f)
    IPTCLabels[f]->setText(Msg(kIPTCDialogFields[f].Label) + ":");
  for (size_t f = 0; f < kDICOMDialogFields.size(); ++f)
    DICOMLabels[f]->setText(Msg(kDICOMDialogFields[f].Label) + ":");
  // The order of the entries is fixed by PatientSexIndex and PatientSexValue: 0 none, 1 male, 2
  // female.
  CB_PatientSex->setItemText(0, "(" + Msg("DICOM_Select") + ")");
  CB_PatientSex->setItemText(1, Msg("DICOM_Male"));
  CB_PatientSex->setItemText(2, Msg("DICOM_Female"));
  // What the date fields show for no date; the packet holds "N/A" whatever the language.
  for (size_t f = 0; f < kDICOMDialogFields.size(); ++f) {
    // The cast gives null for the other kinds of control, which picks out the date fields.
    if (auto* date = qobject_cast<QDateEdit*>(DICOMControls[f])) date->setSpecialValueText(Msg("DICOM_NoDate"));
  }
  btnOK->setText(Msg("IE_OK"));
  btnCancel->setText(Msg("IE_Cancel"));
}

// The buttons and tabs are left alone, so the user can still page through the tabs and close the
// dialog. Fill also works on disabled controls.
void TfrmMetaData::SetFieldsEnabled(bool enabled) {
  for (QWidget* control : IPTCControls)
    if (control != nullptr) control->setEnabled(enabled);
  for (QWidget* control : DICOMControls)
    if (control != nullptr) control->setEnabled(enabled);
}
