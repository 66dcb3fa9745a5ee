// TfrmMailWhat: the hand-over to the desktop's mail program. The user chooses the whole file or
// the selected pages; OK makes the attachment files (the progress bar follows the pages) and
// starts the mail program ("xdg-email") with one "--attach" and the file for each, as an
// argument list, so that no name is read by a shell. The user writes and sends the mail there.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

class TfrmMailWhat : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMailWhat(QWidget* parent);

  QGroupBox* Gr1 = nullptr;
  QRadioButton* RB1 = nullptr;  // "Whole file"
  QRadioButton* RB2 = nullptr;  // "Selected pages only"
  QPushButton* btnSend = nullptr;  // "OK"
  QPushButton* btnCancel = nullptr;
  QProgressBar* RzPr1 = nullptr;  // hidden until OK

  // The attachment choice preselected when shown: 0 the whole file, 1 the selected pages.
  int32_t AttachmentChoice = 0;
  // Makes the attachment files; step reports each page made (n from 1 of count). False (with
  // error set) when one could not be made, or with no error when the maker has already said why.
  std::function<bool(bool selectedPages, const std::function<void(int32_t n, int32_t count)>& step,
                     std::vector<std::string>& files, std::string& error)>
      MakeAttachments;
  // Starts the mail program with the arguments; false (with error set) when it did not start.
  std::function<bool(const std::vector<std::string>& arguments, std::string& error)> StartMailProgram;
  // Shows an error with the caption "Kestrava".
  std::function<void(const QString& text)> ShowError;

  // Makes the attachments and hands them to the mail program; the dialog then closes with OK.
  void btnSendClick();

 protected:
  void showEvent(QShowEvent* event) override;
};
