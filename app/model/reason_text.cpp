// Reasons in the program's language (see reason_text.h).
#include "app/model/reason_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/model/messages.h"
#include "platform/iedownload.h"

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
    "MsgReasonTempFolderFull",
    "MsgReasonOutOfMemory",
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

// What stopped a download (its problem, figures and the library's words) from the table.
std::string DownloadProblemText(const TIEReason& reason) {
  // The message of each problem, in the order of TIEDownloadProblem (None has none).
  static constexpr const char* kProblems[] = {
      "",
      "MsgDownloadNotAnAddress",
      "MsgDownloadNoFile",
      "MsgDownloadUserWithoutPassword",
      "MsgDownloadBadServer",
      "MsgDownloadNoServer",
      "MsgDownloadNotStarted",
      "MsgAborted",
      "MsgDownloadStalled",
      "MsgDownloadTooLarge",
      "MsgDownloadNotStored",
      "MsgDownloadRedirected",
      "MsgDownloadFailed",
      "MsgDownloadServerAnswered",
      "MsgDownloadCutShort",
  };
  static_assert(std::size(kProblems) == static_cast<size_t>(TIEDownloadProblem::CutShort) + 1);
  const auto problem = static_cast<size_t>(reason.Numbers[0]);
  if (problem == 0 || problem >= std::size(kProblems)) return reason.Text;
  return FillPlaceholders(MsgText(kProblems[problem]), {{"%n1", Number(reason, 1)},
                                                        {"%n2", Number(reason, 2)},
                                                        {"%n", Number(reason, 1)},
                                                        {"%M", reason.Subject}});
}

}  // namespace

std::string ReasonText(const TIEReason& reason) {
  const auto kind = static_cast<size_t>(reason.Kind);
  if (reason.Empty() || kind >= std::size(kReasonMessages)) return {};
  // A read or a write the system refused is said by its cause.
  const int error = reason.Numbers.empty() ? 0 : static_cast<int>(reason.Numbers[0]);
  if (reason.Kind == TIEReasonKind::FileNotWritten)
    return WriteFailureText(reason.Subject, error, error != 0 ? std::strerror(error) : reason.Text);
  if (reason.Kind == TIEReasonKind::WriteFailed && error != 0)
    return WriteFailureText({}, error, std::strerror(error));
  if (reason.Kind == TIEReasonKind::ReadFailed && error != 0) return ReadFailureText(error);
  if (reason.Kind == TIEReasonKind::DownloadFailed && error != 0)
    return ReplaceAll(MsgText("MsgReasonDownloadFailed"), "%M", DownloadProblemText(reason));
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

namespace {

// The causes of a failed write a user can mend, each with the folder when it is known and
// without it.
struct TWriteCause {
  int Error;
  const char* InFolder;
  const char* Alone;
};
constexpr TWriteCause kWriteCauses[] = {
    {ENOSPC, "MsgReasonDiskFull", "MsgDiskFull"},
    {EDQUOT, "MsgReasonQuotaFull", "MsgQuotaFull"},
    {EFBIG, "MsgReasonFileTooLarge", "MsgFileTooLarge"},
    {ENOENT, "MsgFolderMissing", nullptr},
    {ENOTDIR, "MsgFolderMissing", nullptr},
    {EACCES, "MsgPermissions", nullptr},
    {EPERM, "MsgPermissions", nullptr},
    {ENOMEM, "MsgReasonOutOfMemory", "MsgReasonOutOfMemory"},
};

const TWriteCause* WriteCause(int error) {
  for (const TWriteCause& cause : kWriteCauses)
    if (cause.Error == error) return &cause;
  return nullptr;
}

}  // namespace

std::string WriteFailureText(const std::string& folder, int error, const std::string& words) {
  if (const TWriteCause* cause = WriteCause(error)) {
    if (!folder.empty()) return ReplaceAll(MsgText(cause->InFolder), "%f", folder);
    if (cause->Alone != nullptr) return MsgText(cause->Alone);
  }
  if (folder.empty()) return ReasonText(IEWriteFailure(words));
  if (words.empty()) return ReplaceAll(MsgText("MsgReasonNotWrittenIn"), "%f", folder);
  return FillPlaceholders(MsgText("MsgReasonFolderNotWritten"), {{"%f", folder}, {"%M", words}});
}

std::string StoreFailureText(const std::string& folder, int error) {
  if (error == 0) return {};
  // The sentence before this cause names the folder already: the cause names it again only
  // where it has no words without it (the folder gone, no permission).
  const TWriteCause* cause = WriteCause(error);
  const bool folderNeeded = cause != nullptr && cause->Alone == nullptr;
  std::string text = WriteFailureText(folderNeeded ? folder : std::string(), error, std::strerror(error));
  // The system's own words end without a full stop; the sentence after them needs one.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}
