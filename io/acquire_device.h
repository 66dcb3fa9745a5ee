// Scanners through SANE: the list of devices, one open device with its options, and the reading
// of its pages into images. This is what the multi-page component's acquisition drives
// (vavodivmio_acquire.cpp); the program's own dialogs (app/acquire/) show the list and the
// options.
//
// The SANE library is started when the first device list or device needs it and stopped when
// the last of them is gone, so that each acquisition reads the configuration as it then is
// (SANE_CONFIG_DIR included).
//
// A page is read whole or not at all: sizes beyond IEAcquireMemoryLimit, a layout SANE does not
// define, a device error (a jam, an open cover) or a cancel in the middle of a page give no
// image. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TIEBitmap;
class TIESaneSession;

// Bytes one scanned page may take (as the page readers' limit on decoded images).
inline int64_t IEAcquireMemoryLimit = int64_t{2} << 30;

// One device as SANE lists it.
struct TIEAcquireSource {
  std::string Name;  // what opens it ("test:0")
  std::string Vendor, Model, Type;
  // "Vendor Model (name)", for lists shown to the user.
  std::string DisplayName() const;
};

// The devices SANE finds now (network devices included); empty when there are none or SANE
// cannot be started.
std::vector<TIEAcquireSource> IEListAcquireSources();

enum class TIEAcquireOptionType : uint8_t { Bool, Int, Fixed, String, Button, Group };
enum class TIEAcquireConstraint : uint8_t { None, Range, WordList, StringList };

// One option of a device, with its current value.
struct TIEAcquireOption {
  int32_t Index = 0;
  std::string Name, Title, Description;
  TIEAcquireOptionType Type = TIEAcquireOptionType::Int;
  int32_t Unit = 0;   // SANE's unit code (0 none, 1 pixel, 2 bit, 3 mm, 4 dpi, 5 percent, 6 us)
  int32_t Count = 1;  // values in the option (more than 1: an array, such as a gamma table)
  bool Active = false;
  bool Settable = false;
  bool Advanced = false;
  TIEAcquireConstraint Constraint = TIEAcquireConstraint::None;
  double Min = 0, Max = 0, Quant = 0;  // a range (Quant 0: any value)
  std::vector<double> Words;           // a word list
  std::vector<std::string> Strings;    // a string list
  // The current value (the first of an array): Number for Int and Fixed, Flag for Bool, Text
  // for String; nothing for inactive options and buttons.
  double Number = 0;
  bool Flag = false;
  std::string Text;
};

// Why a scan did not start or ended early, or why an option did not take a value, for the
// caller to say in its own language: what happened, the device's status code where it gave one
// (a SANE_Status; 0 where it gave none), the device or option it concerns and the value refused.
// Text says the same in English.
enum class TIEAcquireProblem : uint8_t {
  None,
  NoLibrary,        // the scanner library could not be started
  NoScanner,        // no device was found
  NotOpened,        // the device Subject could not be opened (Status)
  SettingRefused,   // the device refused the value given to the option Subject (Status)
  NoSuchOption,     // the device has no option Subject
  OptionKind,       // the option Subject takes no value of the kind given (a group takes none)
  OptionInactive,   // the option Subject is not in use now
  OptionFixed,      // the option Subject cannot be set
  NotANumber,       // the value given to the option Subject is not a number
  NotYesOrNo,       // the value given to the flag Subject is neither yes nor no
  ValueTooLong,     // the value given to the option Subject is longer than the option takes
  ValueNotOffered,  // the option Subject does not offer the value Value
  DeviceFailed,     // the device failed while it scanned (Status)
  PageUnreadable,   // the device sent a page in a form, or of a layout, that cannot be read
  PageTooLarge,     // the page is larger than IEAcquireMemoryLimit
  NoRoom,           // no room for the page in memory or on the temporary disk
  NotStored,        // the page strip (or the image) could not store the page read (in
                    // the folder Subject, for the system's reason Error)
  Stopped,          // the scan was cancelled
  Failed,           // anything else: a handler failed
};
struct TIEAcquireError {
  TIEAcquireError() = default;
  TIEAcquireError(TIEAcquireProblem problem, int32_t status, std::string subject, std::string text,
                  std::string value = {}, int32_t error = 0)
      : Problem(problem),
        Status(status),
        Subject(std::move(subject)),
        Text(std::move(text)),
        Value(std::move(value)),
        Error(error) {}

  TIEAcquireProblem Problem = TIEAcquireProblem::None;
  int32_t Status = 0;
  std::string Subject;
  std::string Text;
  std::string Value;
  // For a page not stored: the system's error number of the store that could not take it (its
  // folder is Subject); 0 when not known.
  int32_t Error = 0;
};

// How a page read ended.
enum class TIEAcquireRead : uint8_t {
  Page,         // a whole page is in the image
  NoMorePages,  // the feeder is empty (or nothing was there to scan)
  Cancelled,    // the cancel flag stopped it; a page begun is dropped
  Failed,       // the device or the data failed; a page begun is dropped (the error says why)
};

class TIEAcquireDevice {
 public:
  // Opens a device by its name; nullptr, with error saying why, when it cannot be opened.
  static std::unique_ptr<TIEAcquireDevice> Open(const std::string& name, TIEAcquireError& error);
  // Ends a scan under way and closes the device.
  ~TIEAcquireDevice();
  TIEAcquireDevice(const TIEAcquireDevice&) = delete;
  TIEAcquireDevice& operator=(const TIEAcquireDevice&) = delete;

  const std::string& Name() const { return DeviceName; }

  // Every option as the device describes it now (setting one may change the others).
  std::vector<TIEAcquireOption> Options();
  std::optional<TIEAcquireOption> Option(const std::string& name);

  // Setting an option by the kind the device gives it: a number to an Int (rounded) or a Fixed
  // option, the nearest value its constraint allows and every element of an array; a text to
  // a String option (one of its list, when it has one); a flag to a Bool option; a press of a
  // Button. False, with error saying why, when the option is missing, inactive, not settable,
  // of another kind, or the device refuses the value.
  bool SetNumber(const std::string& name, double value, TIEAcquireError& error);
  bool SetText(const std::string& name, const std::string& value, TIEAcquireError& error);
  bool SetFlag(const std::string& name, bool value, TIEAcquireError& error);
  bool Press(const std::string& name, TIEAcquireError& error);
  // The same by a value written as scanimage takes it on its command line ("yes"/"no" for
  // flags, a number, a text).
  bool SetFromText(const std::string& name, const std::string& value, TIEAcquireError& error);

  // The device's source is a document feeder, which gives pages until it is empty; any other
  // source gives one page per scan.
  bool FeederSelected();
  // The resolution the next page is scanned at (dots per inch; 0 when the device has no
  // resolution option).
  int32_t ResolutionX();
  int32_t ResolutionY();

  // Scans one page into image: 1-bit, 8- and 16-bit grey, 24- and 48-bit colour as the device
  // sends it. progress (when set) gets the percentage of the page's rows read. cancel is looked
  // at between reads.
  TIEAcquireRead ReadPage(TIEBitmap& image, const std::atomic<bool>& cancel,
                          const std::function<void(int32_t percent)>& progress, TIEAcquireError& error);
  // Ends a scan: the device is ready for another one.
  void EndScan();

 private:
  TIEAcquireDevice() = default;
  // The option's descriptor index, -1 when the device has no such option.
  int32_t IndexOf(const std::string& name);
  bool SetWords(const TIEAcquireOption& option, double value, TIEAcquireError& error);
  // The value with the option's constraint applied: the nearest allowed.
  static double Constrained(const TIEAcquireOption& option, double value);
  int32_t Resolution(const char* axis);

  std::shared_ptr<TIESaneSession> Session;
  void* Handle = nullptr;
  std::string DeviceName;
  bool Scanning = false;
};

// The scanner settings of the multi-page component's acquisition: which device, whether the
// program's dialog over its options is shown, and what is set when it is not.
struct TIETWainParams {
  // The device scanned from; empty: the first one found.
  std::string SelectedSource;
  // The devices as last listed (FillSourceList), for choosing one by index.
  std::vector<TIEAcquireSource> Sources;
  // Shows the dialog before scanning; else the values below are set.
  bool VisibleDialog = true;
  // 0 keeps what the device has.
  double XResolution = 0, YResolution = 0;
  // 0 black and white, 1 grey, 2 colour; -1 keeps what the device has.
  int32_t PixelType = -1;
  // The program's dialog over an open device's options: false when the user cancelled. Unset:
  // the device's options are used as they are.
  std::function<bool(TIEAcquireDevice& device)> OnShowDialog;
  // The program's choice of a device from the list: the chosen index, or -1 when the user
  // cancelled. Unset: no device can be chosen.
  std::function<int32_t(const std::vector<TIEAcquireSource>& sources, int32_t current)> OnSelectSource;

  // Lists the devices again into Sources; their number.
  int32_t FillSourceList();
  int32_t SourceCount() const { return static_cast<int32_t>(Sources.size()); }
  // The index of SelectedSource in Sources, -1 when it is not there.
  int32_t SelectedSourceIndex() const;
  // Makes Sources[index] the selected source; false outside the list.
  bool SelectSourceByIndex(int32_t index);
  // Sets mode, depth and resolution on the device by PixelType and the resolutions. A value the
  // device does not offer is left as the device has it; false (error) when the device refused.
  bool ApplyTo(TIEAcquireDevice& device, TIEAcquireError& error) const;
};
