// TfrmAbout: the about box, made for one showing: the program's icon, its name and version in
// the current language, and two links to local pages of the help set (its contents in the
// current language when the help has them, and the contact page).
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  // menuCaption: the caption of the item that opened the box; primaryLanguage: that of the
  // current locale record.
  TfrmAbout(QWidget* parent, const QString& menuCaption, std::filesystem::path programFolder, int32_t primaryLanguage);

  QLabel* Im1 = nullptr;
  QLabel* L1 = nullptr;  // name and version
  QLabel* L3 = nullptr;  // "Homepage:"
  QLabel* L4 = nullptr;  // its link
  QLabel* L5 = nullptr;  // "E-mail:"
  QLabel* L6 = nullptr;  // its link
  QPushButton* btnOK = nullptr;

  // Opens a page (the program passes it to xdg-open; tests record it).
  std::function<void(const std::string& page)> OpenPage;

  void L4Click();
  void L6Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  QString MenuCaption;
  std::filesystem::path ProgramFolder;
  int32_t PrimaryLanguage;
};
