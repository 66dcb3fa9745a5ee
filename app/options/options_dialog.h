// TfrmOptions: the options dialog, made once with the main window. A tree of nine pages on the
// left and one group box per page on the right; the controls keep the names of the settings'
// editors. The main window fills it, shows it and takes the values back on OK
// (TfrmMain::mnuOptionsClick); the dialog itself keeps the controls that depend on each other
// in line (compression and colour model, the enabled boxes, the example thumbnail).
#pragma once

#include <QDialog>
#include <QPushButton>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/tcolor.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TVavodIvMView;

// A colour panel: a button showing its colour.
class TColorPanel;

class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOptions(QWidget* parent);

  // The pages in tree order, their group boxes and help contexts.
  static constexpr int kPageCount = 9;
  enum TPage : int32_t {
    pgGeneral = 0, pgAnnotations, pgBitmapEditor, pgLanguage, pgEMail, pgSaving, pgMainToolbar, pgScanning,
    pgThumbnails
  };

  QTreeWidget* TreeView1 = nullptr;
  QStackedWidget* Pages = nullptr;
  std::array<QGroupBox*, kPageCount> Groups{};
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  // The page last shown; the dialog opens on it.
  int32_t Tag = 0;

  // General.
  QCheckBox *DCX = nullptr, *TIF = nullptr, *TIFF = nullptr, *PDF = nullptr, *MDI = nullptr;
  QCheckBox *CHB_1Copy = nullptr, *CHB_Exclusive = nullptr, *CHB_ReadOnlyForUsers = nullptr, *CHB_DPI = nullptr;
  QCheckBox *CHB_WarningRO = nullptr, *CHB_WarningNew = nullptr, *CHB_NetFolder = nullptr;
  // Annotations.
  std::array<TColorPanel*, 8> colA{};
  QSpinBox *AE1 = nullptr, *AE2 = nullptr, *AE4 = nullptr, *AE5 = nullptr, *AE6 = nullptr;
  QLineEdit* Jam_StampFolder = nullptr;
  // Bitmap editor.
  QComboBox* CB_Zoom = nullptr;
  QCheckBox* CB_ExternalBMP = nullptr;
  QLabel* L_ExeFN = nullptr;
  QLineEdit* E_ExeFN = nullptr;
  QPushButton* btnSelEXE = nullptr;
  QCheckBox* CB_IEConvert = nullptr;
  QLabel* L_Ext = nullptr;
  // Change language.
  QTreeWidget* LangBox = nullptr;
  QLineEdit* E_EditLng = nullptr;
  QPushButton* btnEditLng = nullptr;
  // E-mail.
  QRadioButton *RB_SMTP = nullptr, *RB_ExtMail = nullptr;
  QLineEdit *E_host = nullptr, *E_Port = nullptr, *E_user = nullptr, *E_Password = nullptr, *E_From = nullptr,
            *E_ReplyTo = nullptr;
  QLabel* L_Password = nullptr;  // where the password is kept
  // File saving.
  QCheckBox* CHB_UseSaveAsFolder = nullptr;
  QLineEdit* JamSaveAsPath = nullptr;
  QCheckBox *CHB_Backup = nullptr, *CHB_ForceCompression = nullptr;
  QComboBox *ComB2 = nullptr, *ComB3 = nullptr;
  QLabel *L_ComB2 = nullptr, *L_ComB3 = nullptr, *L_DefaultCompression = nullptr;
  QCheckBox *CHB_CopyAnnToImg = nullptr, *CHB_RemoveAnn = nullptr;
  // Main tool bar.
  QLabel* LBL_ShowHideButtons = nullptr;
  QTreeWidget* LV1 = nullptr;
  // Scanning.
  QRadioButton *RB_Dialog = nullptr, *RB_Quick = nullptr, *RB_Before = nullptr, *RB_After = nullptr;
  QComboBox *CB_ScanType = nullptr, *CB_ScanDPI = nullptr;
  QComboBox *CB_DefBWCompression = nullptr, *CB_DefColorCompression = nullptr, *CB_DefGrayCompression = nullptr;
  QLabel *L_ScanType = nullptr, *L_ScanDPI = nullptr, *Label25 = nullptr, *Label24 = nullptr;
  // Thumbnails.
  TColorPanel *colBackgr = nullptr, *colCell = nullptr, *colFileBackgr = nullptr, *colSelected = nullptr,
              *colRow = nullptr, *colFN = nullptr;
  QSpinBox* E1 = nullptr;
  TVavodIvMView* ThExample = nullptr;

  // What the dialog asks of its surroundings; the main window sets them, tests replace them.
  // The colour chooser: the chosen colour, nothing when cancelled.
  std::function<std::optional<TColor>(TColor current)> ChooseColor;
  // The program chooser (any executable file): the chosen file, empty when cancelled.
  std::function<std::string(const std::string& current)> ChooseProgram;
  // Opens a language file for editing.
  std::function<void(const std::string& file)> EditFile;
  // Shows or hides the main tool bar's button of that number (1..17); the number of visible
  // numbered buttons.
  std::function<void(int32_t tag, bool visible)> ShowToolbarButton;
  std::function<int32_t()> VisibleToolbarButtons;

  // The page of index: shown, its help context set, remembered in Tag.
  void TreeView1Change(int32_t page);
  // The enabled states that follow a box.
  void CB_ExternalBMPClick();
  void CHB_UseSaveAsFolderClick();
  void CHB_ForceCompressionClick();
  void RB_ExtMailClick();
  void RB_DialogClick();
  // Keeps compression and colour model compatible after a change of sender (ComB2 or ComB3).
  void ComB2Change(QComboBox* sender);
  void DrawTExample();
  void btnSelEXEClick();
  // The language list from the languages and the current one, then the Edit button.
  void SetLangBox(const std::string& programFolder);
  void SetEdButton();
  void btnEditLngClick();
  // The main tool bar's rows: caption, number and check of each numbered button.
  struct TToolbarRow {
    QString Caption;
    int32_t Tag = 0;
    bool Visible = true;
  };
  void SetToolbarRows(const std::vector<TToolbarRow>& rows);
  void LV1ItemChecked(QTreeWidgetItem* item);
  // The captions built from messages (each showing).
  void SetCaptions(const QString& editCommand, const QString& insertBefore, const QString& insertAfter,
                   const QString& copyAnnotations);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateGeneral();
  void CreateAnnotations();
  void CreateBitmapEditor();
  void CreateLanguage();
  void CreateEMail();
  void CreateSaving();
  void CreateMainToolbar();
  void CreateScanning();
  void CreateThumbnails();
  // The group box of a page, added to the pages.
  QGroupBox* Page(TPage page, const char* name);
  TColorPanel* Panel(QWidget* parent, const char* name);
  std::string ProgramFolder;
  bool FillingRows = false;
  QFormLayout* MailForm = nullptr;
};

class TColorPanel : public QPushButton {
  Q_OBJECT

 public:
  explicit TColorPanel(QWidget* parent);
  TColor Color() const { return Value; }
  void SetColor(TColor color);

 private:
  TColor Value = 0;
};
