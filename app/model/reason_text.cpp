// Reasons in the program's language (see reason_text.h).
#include "app/model/reason_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/model/messages.h"

namespace {

// The message of each kind, in the order of TIEReasonKind (None has none).
constexpr const char* kReasonMessages[] = {
    "",
    "MsgReasonNoTempRoom",
    "MsgReasonNoMemory",
    "MsgReasonTooLarge",
    "MsgReasonPagesUnreadable",
    "MsgReasonPagesKeptStored",
    "MsgReasonFrameUnreadable",
    "MsgReasonPagesUnwritable",
    "MsgReasonPagesTooLargeForIcon",
    "MsgReasonNoDownloadFile",
    "MsgReasonNoVideo",
    "MsgReasonCodecRefused",
    "MsgReasonReadFailed",
    "MsgReasonWriteFailed",
    "MsgReasonDownloadFailed",
    "",  // said by WriteFailureText
    "MsgReasonFileLeftAsItWas",
    "MsgReasonFileKeptAs",
    "MsgReasonNoBackupCopy",
    "MsgReasonPrinterNoPageSize",
    "MsgReasonPrinterNoResolution",
    "MsgReasonNoPrintableArea",
    "MsgReasonPreviewTooSmall",
    "MsgReasonPictureNotDrawn",
};
static_assert(std::size(kReasonMessages) == static_cast<size_t>(TIEReasonKind::PictureNotDrawn) + 1);

// The reason's numbers joined by ", " (its pages), and the first four one by one.
std::string Joined(const TIEReason& reason) {
  std::string list;
  for (const int64_t n : reason.Numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list;
}
std::string Number(const TIEReason& reason, size_t i) {
  return i < reason.Numbers.size() ? std::to_string(reason.Numbers[i]) : std::string();
}
// The reason's i-th number, thousandths of an inch, as inches of up to three digits written with
// the language's decimal separator.
std::string Inches(const TIEReason& reason, size_t i) {
  if (i >= reason.Numbers.size()) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(reason.Numbers[i]) / 1000);
  return ReplaceAll(text, ".", MsgText("MsgDecimalSeparator"));
}

}  // namespace

std::string ReasonText(const TIEReason& reason) {
  const auto kind = static_cast<size_t>(reason.Kind);
  if (reason.Empty() || kind >= std::size(kReasonMessages)) return {};
  if (reason.Kind == TIEReasonKind::FileNotWritten) {
    const int error = reason.Numbers.empty() ? 0 : static_cast<int>(reason.Numbers[0]);
    return WriteFailureText(reason.Subject, error, error != 0 ? std::strerror(error) : reason.Text);
  }
  // A reason that tells what came of a step says why in its own sentence; one that names pages
  // adds why one of them failed after it.
  const bool causeInside = reason.Cause != nullptr && reason.CausePage == 0;
  // A page's size in thousandths of an inch is said in inches.
  const bool inches = reason.Kind == TIEReasonKind::NoPrintableArea;
  std::string text = FillPlaceholders(MsgText(kReasonMessages[kind]),
                                      {{"%n", Joined(reason)},
                                       {"%n1", inches ? Inches(reason, 0) : Number(reason, 0)},
                                       {"%n2", inches ? Inches(reason, 1) : Number(reason, 1)},
                                       {"%n3", Number(reason, 2)},
                                       {"%n4", Number(reason, 3)},
                                       {"%f", reason.Subject},
                                       {"%M", causeInside ? ReasonText(*reason.Cause) : reason.Subject}});
  if (reason.Cause != nullptr && !causeInside)
    text += " " + FillPlaceholders(MsgText("MsgReasonPageCause"),
                                   {{"%n", std::to_string(reason.CausePage)}, {"%M", ReasonText(*reason.Cause)}});
  return text;
}

std::string ReadFailureText(int error) {
  switch (error) {
    case 0: return MsgText("MsgNotAFile");
    case EACCES:
    case EPERM: return MsgText("MsgNoPermission");
    case ENOENT: return MsgText("MsgNoSuchFile");
    default: return ReasonText(IEReadFailure(std::strerror(error)));
  }
}

std::string WriteFailureText(const std::string& folder, int error, const std::string& words) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
    return ReplaceAll(MsgText("MsgReasonNoDiskRoom"), "%f", folder);
  return ReasonText(IEWriteFailure(words));
}

std::string StoreFailureText(const std::string& folder, int error) {
  if (error == 0) return {};
  std::string text = WriteFailureText(folder, error, std::strerror(error));
  // The system's own words end without a full stop; the sentence after them needs one.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}
