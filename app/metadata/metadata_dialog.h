// TfrmMetaData: the "IPTC / DICOM" dialog. It shows and edits the metadata of the page selected
// in the page strip: twenty IPTC texts on three tabs and the fourteen DICOM fields of the page's
// XMP packet on the fourth. It is modeless, stays on top of the main window and lives for the
// whole run; the main window fills it on every page selection (TfrmMain::ShowIPTC) and stores
// it into a page (TfrmMain::StoreNewMETADATA) on OK and when the user leaves a page with
// changes pending.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

#include "app/metadata/metadata_fields.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
struct TPageProperties;

class TfrmMetaData : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMetaData(QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  // The group box of each tab: three IPTC tabs, then DICOM.
  QGroupBox *GrIPTC1 = nullptr, *GrIPTC2 = nullptr, *GrIPTC3 = nullptr, *GrDICOM = nullptr;
  // The controls of kIPTCDialogFields and kDICOMDialogFields, in those tables' order: a
  // QLineEdit (at most kMetaDataEditLength characters) or a QPlainTextEdit for the texts, a
  // QDateEdit for the dates and a QComboBox for the patient's sex; each named as its table says.
  std::array<QWidget*, 20> IPTCControls{};
  std::array<QLabel*, 20> IPTCLabels{};
  std::array<QWidget*, kDICOMFieldCount> DICOMControls{};
  std::array<QLabel*, kDICOMFieldCount> DICOMLabels{};
  QComboBox* CB_PatientSex = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // Set by any change of a field, cleared by filling, OK, Cancel and showing.
  bool Modified = false;

  // The controls take a page's texts and the DICOM fields of its packet; the modified flag is
  // cleared.
  void Fill(const TPageProperties& page);
  // The page takes the controls: the IPTC texts as they stand (memo lines ended by CR LF), and
  // the DICOM fields stored into its packet when one of them is not what the packet gave it.
  void Store(TPageProperties& page) const;
  // The DICOM values the controls give back for a packet filled into them and left untouched.
  static TDICOMValues ShownDICOMValues(const std::string& packet);

  // OK: when modified, OnStore stores the dialog into the selected page (false when it could
  // not: no page is selected or its backup could not be written; then nothing else happens and
  // the dialog stays modified); the flag is cleared and, unless the main window asked (leaving
  // a page), the dialog closes.
  void btnOKClick(bool fromMainWindow);
  // Cancel: the edits are given up (the flag is cleared, so leaving the page stores nothing).
  void btnCancelClick();

  // Bound by the main window: store into the page the dialog shows (false when nothing was
  // stored); the first change since the dialog was filled (the user has begun to type); the
  // changes were given up (Cancel, ESC, the close box); the dialog was closed.
  std::function<bool()> OnStore;
  std::function<void()> OnModified;
  std::function<void()> OnGivenUp;
  std::function<void()> OnClosed;

  // The captions, labels, tab captions, the patient-sex list and the buttons in the current
  // language.
  void ResetLanguage();

  // Every field (edits, memos, date edits, the patient-sex list) takes input or not: a document
  // that may not be changed, or one that a command is working on, shows its metadata only.
  void SetFieldsEnabled(bool enabled);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void reject() override;

 private:
  // A field changed: the modified flag is set, and OnModified told when it was clear (not
  // while the dialog is being filled).
  void FieldChanged();
  bool Filling = false;
  QDateEdit* DateEdit(TDICOMField field) const;
  QString FieldText(const QWidget* control) const;
  void SetFieldText(QWidget* control, const QString& text);
};
