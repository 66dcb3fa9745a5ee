// TfrmProperties: the page properties dialog (File Info). It shows the document's file and the
// current page's compression, photometric interpretation, resolution, names, description and
// position; the main window fills it (TfrmMain::ShowTIFFParameters) and applies every change
// (TfrmMain::ComboBox2Click). It is modeless, stays on top and lives for the whole run.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmProperties : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmProperties(QWidget* parent = nullptr);

  // File.
  QGroupBox* GrFile = nullptr;
  QLabel *L_FN = nullptr, *L_Folder = nullptr, *L_Created = nullptr, *L_Modified = nullptr, *L_FSize = nullptr;
  QLineEdit *E_FN = nullptr, *E_Folder = nullptr, *E_Created = nullptr, *E_Modified = nullptr, *E_FSize = nullptr;
  // Page.
  QGroupBox* Gr3TIFF = nullptr;
  QLabel *L_Pg = nullptr, *L_WH = nullptr, *L5 = nullptr, *L7 = nullptr, *L_DPI_X = nullptr, *L_DPI_Y = nullptr;
  // Shown below the resolution while it is the program's default, the file giving none usable.
  QLabel* L_DPI_Default = nullptr;
  QLabel *L12 = nullptr, *L14 = nullptr, *L13 = nullptr, *L8 = nullptr, *L10 = nullptr;
  QLineEdit *E_Pg = nullptr, *E_WH = nullptr;
  QComboBox* ComB2 = nullptr;  // compression
  QComboBox* ComB3 = nullptr;  // photometry
  QLineEdit *E_DPIX = nullptr, *E_DPIY = nullptr;
  QPushButton* btn_SetDPI = nullptr;
  QLineEdit* E4 = nullptr;       // document name
  QLineEdit* E6 = nullptr;       // page name
  QPlainTextEdit* E5 = nullptr;  // description
  QLineEdit *E2 = nullptr, *E3 = nullptr;  // horizontal and vertical position
  QPushButton* btnMetaData = nullptr;  // enabled by the main window once it has the metadata dialog
  QPushButton* btnOK = nullptr;

  // The property tag of a text field (E4 1, E6 2, E5 3, E2 4, E3 5); 0 for any other control.
  static int32_t FieldTag(const QObject* field);

  // Bound by the main window: a control changed (the user's change), a list or resolution box
  // got the focus, a text field got the focus, the dialog closed, the metadata button.
  std::function<void(QObject* sender)> OnChange;
  std::function<void(QObject* sender)> OnListEnter;
  std::function<void(QObject* sender)> OnFieldEnter;
  std::function<void()> OnClosed;
  // "IPTC / DICOM" was clicked.
  std::function<void()> OnMetaData;

  // The texts of the current language.
  void ResetLanguage(const QString& fileInfoCaption, const QString& fileMenuCaption);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};
