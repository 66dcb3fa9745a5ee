// The two dialogs of scanning: the choice of a scanner from the devices found, and the dialog
// over an open scanner's own options, built from the options the device describes (shown
// before a scan while "ScanDialog" is on).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QScrollArea;
class TIEAcquireDevice;
struct TIEAcquireError;
struct TIEAcquireSource;

// The list of scanners; the current one selected. Its result is the chosen row.
class TScanSourceDialog : public QDialog {
  Q_OBJECT

 public:
  TScanSourceDialog(const std::vector<TIEAcquireSource>& sources, int32_t current, QWidget* parent = nullptr);
  // The chosen device's index in the list; -1 when none is chosen.
  int32_t Chosen() const;

  QListWidget* LB_Sources = nullptr;
  QDialogButtonBox* Buttons = nullptr;
};

// One control per option the device shows, grouped as the device groups them: a check box for
// a flag, a list for a word list or a string list, a number box for a range or a free number, a
// text box for a free text, a button for a button. Each change goes to the device at once; the
// controls are then built again, since one option may switch others on or off. An option the
// device refuses shows why. Arrays (gamma tables) are left as the device has them.
class TScanOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  TScanOptionsDialog(TIEAcquireDevice& device, QWidget* parent = nullptr);
  // The control of an option by its name (its object name), nullptr when it has none.
  QWidget* Control(const std::string& name) const;

  QLabel* L_Error = nullptr;  // what the device said about the last value it refused
  QDialogButtonBox* Buttons = nullptr;  // Scan and Cancel

 private:
  // Builds the controls from the device's options as they are now.
  void Build();
  // After a control changed: the value went to the device (error says why, when it was
  // refused, in the program's language); rebuilt later.
  void Changed(const TIEAcquireError& error);

  TIEAcquireDevice& Device;
  QScrollArea* Area = nullptr;
};
