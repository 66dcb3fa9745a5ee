// The rules of scanning that need no window (see scan_rules.h).
#include "app/acquire/scan_rules.h"

#include <iterator>

#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/model/settings.h"
#include "io/acquire_device.h"

namespace {

// The message of each problem, in the order of TIEAcquireProblem (None has none).
constexpr const char* kProblemMessages[] = {
    "",
    "MsgScanNoLibrary",
    "MsgScanNoScanner",
    "MsgScanNotOpened",
    "MsgScanSettingRefused",
    "MsgScanNoSuchOption",
    "MsgScanOptionKind",
    "MsgScanOptionInactive",
    "MsgScanOptionFixed",
    "MsgScanNotANumber",
    "MsgScanNotYesOrNo",
    "MsgScanValueTooLong",
    "MsgScanValueNotOffered",
    "MsgScanDeviceFailed",
    "MsgScanPageUnreadable",
    "MsgScanPageTooLarge",
    "MsgScanNoRoom",
    "MsgScanNotStored",
    "MsgScanUserStopped",
    "MsgScanFailed",
};
// Ties the table's length to the enum: a new problem added before Failed without its message stops
// the build. The order is not checked, so a new entry must stand at the same position as its
// enumerator.
static_assert(std::size(kProblemMessages) == static_cast<size_t>(TIEAcquireProblem::Failed) + 1);

// The text of a device's status (SANE_Status 1 to 11: "MsgSaneStatus1" ...).
constexpr int32_t kKnownStatuses = 11;
std::string StatusText(int32_t status) {
  // Status 5 gives the key "MsgSaneStatus5"; 0, negative values and anything above 11 take the
  // general text with the number put in for "%n".
  if (status >= 1 && status <= kKnownStatuses) return MsgText("MsgSaneStatus" + std::to_string(status));
  return ReplaceAll(MsgText("MsgSaneStatusOther"), "%n", std::to_string(status));
}

}  // namespace

int32_t FindScanSource(const std::vector<TIEAcquireSource>& sources, const std::string& name) {
  int32_t found = -1;
  // An empty remembered name must not match a device that itself reports an empty name.
  if (name.empty()) return found;
  // The loop runs on after a match, so of two devices with the same name the later one wins.
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i].Name == name) found = static_cast<int32_t>(i);
  return found;
}

void ApplyScanSettings(const TSettings& settings, TIETWainParams& params) {
  params.VisibleDialog = settings.ScanDialog;
  // With the dialog on, the resolution and pixel type in params stay as the caller had them.
  if (settings.ScanDialog) return;
  params.XResolution = params.YResolution = settings.ScanDPI;
  params.PixelType = settings.ScanType;
}

std::string ScanProblemText(const TIEAcquireError& error) {
  const auto problem = static_cast<size_t>(error.Problem);
  // The size_t cast turns a negative value into a huge one, so this single bound check covers both
  // ends of the table.
  if (error.Problem == TIEAcquireProblem::None || problem >= std::size(kProblemMessages)) return {};
  if (error.Problem == TIEAcquireProblem::NotStored) {
    // The folder of the strip's store, and why it could not take the page.
    const std::string cause = StoreFailureText(error.Subject, error.Error);
    // The placeholder includes the blank before "%M": an empty cause removes that blank too, and a
    // cause that is there brings its own back.
    return FillPlaceholders(MsgText(kProblemMessages[problem]),
                            {{"%f", error.Subject}, {" %M", cause.empty() ? cause : " " + cause}});
  }
  return FillPlaceholders(MsgText(kProblemMessages[problem]),
                          {{"%f", error.Subject}, {"%f1", error.Value}, {"%M", StatusText(error.Status)}});
}

TScanOptionValues ScanOptionValues(TIEAcquireDevice& device) {
  TScanOptionValues values;
  for (const TIEAcquireOption& option : device.Options()) {
    // The name is the key by which RestoreScanOptions finds the option again, so a nameless one is
    // of no use. Arrays (Count above 1) are left out because only one flag, text or number is put
    // back per option.
    if (option.Name.empty() || !option.Active || !option.Settable || option.Count > 1) continue;
    if (option.Type == TIEAcquireOptionType::Button || option.Type == TIEAcquireOptionType::Group) continue;
    values.push_back(option);
  }
  return values;
}

void RestoreScanOptions(TIEAcquireDevice& device, const TScanOptionValues& values) {
  for (const TIEAcquireOption& value : values) {
    // A fresh error for each value, never looked at: a refused option does not keep the later ones
    // from being set.
    TIEAcquireError error;
    switch (value.Type) {
      case TIEAcquireOptionType::Bool:
        device.SetFlag(value.Name, value.Flag, error);
        break;
      case TIEAcquireOptionType::String:
        device.SetText(value.Name, value.Text, error);
        break;
      // Buttons and groups were left out by ScanOptionValues, so what arrives here is set through
      // its Number.
      default:
        device.SetNumber(value.Name, value.Number, error);
        break;
    }
  }
}

TIEPixelFormat ScannedPixelFormat(int32_t bitsPerSample, int32_t samplesPerPixel) {
  if (samplesPerPixel == 1) {
    if (bitsPerSample == 1) return ie1g;
    if (bitsPerSample == 8) return ie8g;
    if (bitsPerSample == 16) return ie16g;
  }
  // Three samples of 16 bits give ieRGB48 and three of 8 bits ie24RGB. A single sample of a depth
  // not listed above, such as 4 bits, also ends here as ie24RGB.
  return bitsPerSample == 16 ? ieRGB48 : ie24RGB;
}

void SetScannedPageProperties(TIEPixelFormat format, const TDefaultCompressions& defaults, TPageProperties& page) {
  // The colour defaults come first because the default branch below adds nothing; the grey and
  // black-and-white cases then overwrite what differs.
  SetDefColorCompr(page, defaults);
  switch (format) {
    case ie1g:
      page.PageCompression = GetDefCompression(pkBlackAndWhite, defaults);
      page.PagePhotometric = ioTIFF_BLACKISZERO;
      page.PageSamplesPerPixel = 1;
      page.PageBitsPerSample = 1;
      break;
    case ie8p:
    case ie8g:
    case ie16g:
      page.PageCompression = GetDefCompression(pkGray, defaults);
      page.PagePhotometric = ioTIFF_RGBPALETTE;
      page.PageSamplesPerPixel = 1;
      page.PageBitsPerSample = format == ie16g ? 16 : 8;
      break;
    default:
      break;
  }
}

void OpenPropertiesAt(TPagePropertyList& pages, int32_t count, int32_t index) {
  pages.SetArray(count);
  // Runs from the top down so that each record is copied before it is overwritten. With count 5
  // and index 2 it copies 3 to 4, then 2 to 3, and record 2 keeps its values. The test k > 0 keeps
  // a negative index from reading record -1. count already includes the new page.
  for (int32_t k = count - 1; k > index && k > 0; --k) pages.CopyTIFFParams(k - 1, k, true);
}
