// The page properties dialog (see properties_dialog.h).
#include "app/pages/properties_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/model/messages.h"
#include "app/pages/property_rules.h"

namespace {

// Longest texts the name boxes take.
constexpr int kDocumentNameLength = 255;
constexpr int kPageNameLength = 255;

// The colon is added here, so the message texts must come without one. Group titles and the button
// text read MsgText directly for that reason.
QString Label(const char* name) { return QString::fromStdString(MsgText(name)) + ":"; }

// A read-only box still takes the focus and lets its text be selected and copied, so it can appear
// in the focus filter below. The parent owns it.
QLineEdit* ReadOnlyBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  return box;
}

// An empty box passes the pattern, and there is no limit on the number of digits, so whoever reads
// the text must cope with both empty and overflowing input. The validator is a child of the box
// and is freed with it.
QLineEdit* NumberBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // Digits only: no letters and no minus sign reach the box.
  box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), box));
  return box;
}

}  // namespace

// Builds the controls in display order and leaves the labels and group titles without text, so
// ResetLanguage has to run before the dialog is readable. The callbacks may be bound later,
// because each handler tests its callback at the moment it fires.
TfrmProperties::TfrmProperties(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("frmProperties");
  setModal(false);
  auto* layout = new QVBoxLayout(this);

  GrFile = new QGroupBox(this);
  GrFile->setObjectName("GrFile");
  auto* file = new QFormLayout(GrFile);
  // Takes the member pointers by reference and fills them, so the fields are usable from outside
  // once the row exists.
  const auto fileRow = [&](QLabel*& label, QLineEdit*& box, const char* labelName, const char* boxName) {
    label = new QLabel(GrFile);
    label->setObjectName(labelName);
    box = ReadOnlyBox(GrFile, boxName);
    file->addRow(label, box);
  };
  fileRow(L_FN, E_FN, "L_FN", "E_FN");
  fileRow(L_Folder, E_Folder, "L_Folder", "E_Folder");
  fileRow(L_FSize, E_FSize, "L_FSize", "E_FSize");
  fileRow(L_Created, E_Created, "L_Created", "E_Created");
  fileRow(L_Modified, E_Modified, "L_Modified", "E_Modified");
  layout->addWidget(GrFile);

  Gr3TIFF = new QGroupBox(this);
  Gr3TIFF->setObjectName("Gr3TIFF");
  auto* page = new QFormLayout(Gr3TIFF);
  // Stores the new label in the member and also returns it, which lets each addRow call create its
  // label in place.
  const auto label = [&](QLabel*& l, const char* name) {
    l = new QLabel(Gr3TIFF);
    l->setObjectName(name);
    return l;
  };
  E_Pg = ReadOnlyBox(Gr3TIFF, "E_Pg");
  page->addRow(label(L_Pg, "L_Pg"), E_Pg);
  E_WH = ReadOnlyBox(Gr3TIFF, "E_WH");
  page->addRow(label(L_WH, "L_WH"), E_WH);
  ComB2 = new QComboBox(Gr3TIFF);
  ComB2->setObjectName("ComB2");
  // The list index of an entry is its index in kCompressionEntries. CombineEncoding and
  // ApplyEncoding work on these indices, so the list must be neither sorted nor filtered.
  for (const char* entry : kCompressionEntries) ComB2->addItem(entry);
  page->addRow(label(L5, "L5"), ComB2);
  ComB3 = new QComboBox(Gr3TIFF);
  ComB3->setObjectName("ComB3");
  // Here too the list index equals the table index: entry 5 is piRGB and row 5 of
  // kPhotometryEntries.
  for (const TPhotometryEntry& entry : kPhotometryEntries) ComB3->addItem(entry.Caption);
  page->addRow(label(L7, "L7"), ComB3);
  E_DPIX = NumberBox(Gr3TIFF, "E_DPIX");
  page->addRow(label(L_DPI_X, "L_DPI_X"), E_DPIX);
  E_DPIY = NumberBox(Gr3TIFF, "E_DPIY");
  auto* dpiRow = new QHBoxLayout;
  dpiRow->addWidget(E_DPIY);
  btn_SetDPI = new QPushButton(Gr3TIFF);
  btn_SetDPI->setObjectName("btn_SetDPI");
  dpiRow->addWidget(btn_SetDPI);
  page->addRow(label(L_DPI_Y, "L_DPI_Y"), dpiRow);
  L_DPI_Default = label(L_DPI_Default, "L_DPI_Default");
  L_DPI_Default->setWordWrap(true);
  // Hidden from the start; nothing in this class shows it again, so the code that fills the dialog
  // decides when it appears.
  L_DPI_Default->hide();
  page->addRow(L_DPI_Default);
  E4 = new QLineEdit(Gr3TIFF);
  E4->setObjectName("E4");
  E4->setMaxLength(kDocumentNameLength);
  page->addRow(label(L12, "L12"), E4);
  E6 = new QLineEdit(Gr3TIFF);
  E6->setObjectName("E6");
  E6->setMaxLength(kPageNameLength);
  page->addRow(label(L14, "L14"), E6);
  E5 = new QPlainTextEdit(Gr3TIFF);
  E5->setObjectName("E5");
  E5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  page->addRow(label(L13, "L13"), E5);
  E2 = NumberBox(Gr3TIFF, "E2");
  page->addRow(label(L8, "L8"), E2);
  E3 = NumberBox(Gr3TIFF, "E3");
  page->addRow(label(L10, "L10"), E3);
  layout->addWidget(Gr3TIFF);

  auto* buttons = new QHBoxLayout;
  btnMetaData = new QPushButton("IPTC / DICOM", this);
  btnMetaData->setObjectName("btnMetaData");
  btnMetaData->setEnabled(false);
  connect(btnMetaData, &QPushButton::clicked, this, [this] {
    if (OnMetaData) OnMetaData();
  });
  buttons->addWidget(btnMetaData);
  buttons->addStretch();
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  buttons->addWidget(btnOK);
  layout->addLayout(buttons);
  // Closing only hides the dialog, since delete-on-close is not set here. The hide then reaches
  // hideEvent, which reports OnClosed.
  connect(btnOK, &QPushButton::clicked, this, &QDialog::close);

  // The user's changes only: filling the dialog fires nothing.
  const auto changed = [this](QObject* sender) {
    if (OnChange) OnChange(sender);
  };
  // The activated signal comes from a user's pick and not from setCurrentIndex. It also comes when
  // the user picks the entry already shown, so OnChange can arrive with an unchanged value.
  connect(ComB2, &QComboBox::activated, this, [=, this] { changed(ComB2); });
  connect(ComB3, &QComboBox::activated, this, [=, this] { changed(ComB3); });
  // The textEdited signal comes with each edit the user makes, not once at the end, and setText
  // does not raise it. Typing 120 into E2 therefore calls OnChange three times, with 1, 12 and
  // 120.
  for (QLineEdit* box : {E4, E6, E2, E3})
    connect(box, &QLineEdit::textEdited, this, [=] { changed(box); });
  connect(E5, &QPlainTextEdit::textChanged, this, [=, this] { changed(E5); });
  connect(btn_SetDPI, &QPushButton::clicked, this, [=, this] {
    // Typing sets a box's modified flag and setText clears it, so a click without an edit since
    // the last fill does nothing. E_DPIX is the sender even when only E_DPIY was edited; the
    // receiver has to read both boxes.
    if (E_DPIX->isModified() || E_DPIY->isModified()) changed(E_DPIX);
  });
  // Only the controls listed here report focus. E_Folder, E_FSize, E_Modified and E_WH are left
  // out, so entering them calls neither focus callback.
  for (QWidget* field : std::initializer_list<QWidget*>{ComB2, ComB3, E_DPIX, E_DPIY, E_Pg, E4, E6, E5, E2, E3, E_FN,
                                                        E_Created})
    field->installEventFilter(this);
}

// The match is on the object names given in the constructor, so renaming a control there silently
// turns its tag into 0. The tags do not follow the digits in the names: E5 gives 3, while E3 gives
// 5. A null field has an empty name and also gives 0.
int32_t TfrmProperties::FieldTag(const QObject* field) {
  const QString name = field != nullptr ? field->objectName() : QString();
  if (name == "E4") return 1;
  if (name == "E6") return 2;
  if (name == "E5") return 3;
  if (name == "E2") return 4;
  if (name == "E3") return 5;
  return 0;
}

// Sees the events of the listed controls before they do. It only observes: the event goes on to
// the base class, whose result is returned, because returning true here would keep the control
// from handling its own focus change.
bool TfrmProperties::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // The two resolution boxes are reported together with the lists although they are line edits;
    // FieldTag gives 0 for all four. The read-only boxes in the filter go to OnFieldEnter, also
    // with tag 0, so that callback must accept a control without a tag.
    if (watched == ComB2 || watched == ComB3 || watched == E_DPIX || watched == E_DPIY) {
      if (OnListEnter) OnListEnter(watched);
    } else if (OnFieldEnter) {
      OnFieldEnter(watched);
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Hooking the hide rather than the OK button covers the title bar, Escape and a plain hide() as
// well. The base class runs first, so OnClosed is called after its handling is done.
void TfrmProperties::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (OnClosed) OnClosed();
}

// Replaces captions only, so it can be called again on a language change without touching the
// values in the boxes or the list entries.
void TfrmProperties::ResetLanguage(const QString& fileInfoCaption, const QString& fileMenuCaption) {
  // The caption comes in menu form, so the mnemonic mark and the dots are removed: "File &Info..."
  // becomes " File Info". The copy is needed because remove changes the string in place. Every
  // full stop goes, not just trailing ones.
  setWindowTitle(" " + QString(fileInfoCaption).remove('.').remove('&'));
  Gr3TIFF->setTitle(" " + QString::fromStdString(MsgText("MsgPage")) + " ");
  GrFile->setTitle(" " + QString(fileMenuCaption).remove('&') + " ");
  L_Pg->setText(Label("MsgPage"));
  L_WH->setText(QString::fromStdString(MsgText("IE_Width") + " x " + MsgText("IE_Height")) + ":");
  L_FN->setText(Label("IE_FileName"));
  L_Folder->setText(Label("IE_Directory"));
  L_Created->setText(Label("IE_Created"));
  L_Modified->setText(Label("IE_Modified"));
  L_FSize->setText(Label("IE_FileSize"));
  L5->setText(Label("IE_Compression"));
  L7->setText(Label("IE_Photometric"));
  L12->setText(Label("IE_DocumentName"));
  L13->setText(Label("IE_Description"));
  L14->setText(Label("IE_PageName"));
  L8->setText(Label("IE_HorizPosition"));
  L10->setText(Label("IE_VertPosition"));
  L_DPI_X->setText(Label("Prop_DPIX"));
  L_DPI_Y->setText(Label("Prop_DPIY"));
  btn_SetDPI->setText(QString::fromStdString(MsgText("Prop_Set_DPI")));
  L_DPI_Default->setText(QString::fromStdString(MsgText("Prop_DPIDefault")));
}
