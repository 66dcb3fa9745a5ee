// TfrmAboutEd: the bitmap editor's about box: the program's icon, the version line, the
// homepage (a page in the system's language where there is one) and the contact address,
// opened in the desktop's browser or mail program. Only https and mailto links are opened.
#pragma once

#include <QDialog>
#include <QLocale>
#include <QUrl>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class TfrmAboutEd : public QDialog {
  Q_OBJECT

 public:
  // itemCaption: the editor's about item (the caption is it without any "...").
  TfrmAboutEd(QWidget* parent, std::string itemCaption);

  QLabel* Im1 = nullptr;
  QLabel* L1 = nullptr;
  QLabel* L2 = nullptr;
  QLabel* L3 = nullptr;
  QLabel* L4 = nullptr;  // the homepage
  QLabel* L5 = nullptr;
  QLabel* L6 = nullptr;  // the contact address
  QPushButton* btnOK = nullptr;

  // Opens a link in the desktop's program for it; replaceable (tests record the links).
  std::function<bool(const QUrl&)> OpenLink;
  void L4Click();
  void L6Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Opens the link when it is an https or mailto link; false otherwise.
  bool OpenSafeLink(const QUrl& url);

  std::string ItemCaption;
};

// The homepage for a language: its own page for the languages that have one, else the main
// page.
QUrl AboutHomepage(QLocale::Language language);
// The contact address.
QUrl AboutContact();
