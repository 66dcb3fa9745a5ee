// The main window's open and save dialogs: Qt's own file dialog (not the desktop's, so that
// it can carry a preview) with the program's file-type filters, a preview of the chosen
// picture and, for multi-page files, a page chooser. Each dialog centres itself over its
// parent when shown.
#pragma once

#include <QFileDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/files/dialog_filters.h"

class QLabel;
class QPushButton;
class QScrollBar;

class TVavodIvDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit TVavodIvDialog(QWidget* parent, AcceptMode mode);

  // Replaces the filter list (the selected entry is left to the caller).
  void SetFilters(const std::vector<TFileFilter>& filters);
  // The selected filter entry, 1-based as the program counts them; 0 when none.
  int32_t FilterIndex() const;
  void SetFilterIndex(int32_t index);

  std::function<void()> OnShow;
  // Pictures read for the preview get square pixels when their resolutions differ (the
  // setting "DPI", as the document's pages).
  bool AutoAdjustDPI = true;

 protected:
  void showEvent(QShowEvent* event) override;
  // The selected filter entry as the program gave it; nullptr when none is selected.
  const TFileFilter* SelectedFilter() const;

 private:
  std::vector<TFileFilter> Filters;
  std::vector<std::string> QtFilters;
};

// An open dialog with a preview; the page chooser appears for files of two pages or more.
class TOpenVavodIvDialog : public TVavodIvDialog {
  Q_OBJECT

 public:
  explicit TOpenVavodIvDialog(QWidget* parent);

  // Pages of the file now selected (0 for none or an unreadable file) and the page shown.
  int32_t FrameCount() const { return Frames; }
  int32_t SelectedFrame() const;
  void SetSelectedFrame(int32_t frame);
  // The file whose preview is shown.
  const std::string& PreviewedFile() const { return Previewed; }
  // The http, https or ftp address typed as the file name when the dialog was accepted with
  // one ("" otherwise): the dialog takes it without looking for a file of that name.
  const std::string& ChosenAddress() const { return Address; }

  std::function<void()> OnSelectionChange;
  std::function<void()> OnClose;

  // Reads the file's page count and shows its first page (what a selection change does).
  void Preview(const std::string& file);

 public slots:
  void accept() override;

 protected:
  void done(int result) override;

 private:
  void ShowFrame(int32_t frame);

  QLabel* PreviewPicture = nullptr;
  QLabel* PreviewText = nullptr;
  QScrollBar* FrameBar = nullptr;
  std::string Previewed;
  std::string Address;
  int32_t Frames = 0;
};

// A save dialog. A name typed without extension gets the chosen filter's first one before
// anything else is decided; the dialog then asks before replacing a file, and refuses (saying
// why, and staying open) a name that Refusal refuses, a name whose folder does not exist and,
// while NoReadOnlyReturn is set, a file that is read-only or that another window of the program
// holds open for editing.
class TSaveVavodIvDialog : public TVavodIvDialog {
  Q_OBJECT

 public:
  explicit TSaveVavodIvDialog(QWidget* parent);

  bool NoReadOnlyReturn = true;
  // "Advanced...": the options of the format of the selected filter entry, given as its first
  // extension (".tif"); the button shows while OnAdvanced is set, and is greyed while the
  // selected entry's format has no options that its save takes (OffersOptions of the extension
  // false; every format has them while it is not set).
  QPushButton* btnAdvanced = nullptr;
  std::function<void(const std::string& extension)> OnAdvanced;
  std::function<bool(const std::string& extension)> OffersOptions;
  // Why the name (with its extension) is not taken; "" when it is, and while not set.
  std::function<std::string(const std::string& file)> Refusal;
  // Says why a name was refused; a warning box by default (the main window routes it
  // through its own message boxes).
  std::function<void(const QString& text)> ShowWarning;
  // The file is held open for editing elsewhere: by default any edit lock on it; the main
  // window leaves out its own document's.
  std::function<bool(const std::string& file)> HeldElsewhere;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The first extension of the selected filter entry ("*.jpg;*.jpeg" gives ".jpg"); "" when
  // none is selected.
  std::string SelectedExtension() const;
  // Advanced... shown and usable as the handlers and the selected entry say.
  void ShowAdvanced();
};
