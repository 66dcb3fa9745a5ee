// Opening an image from a web or FTP address the user gave (typed into the open dialog, on the
// command line, or dropped): its bytes are downloaded off the window thread (ESC aborts, the
// progress bar shows how far it got) straight into a new private file, which stops at the
// download's size cap or the temporary disk's reserve without holding the body in memory; the
// file is then named with the extension of the format its bytes hold (else the server's word
// for it, made safe) and opens as a converted document: a new TIFF document named after the
// address's file. Names read from files, the recent-file list or
// another instance's hand-over are never fetched.
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "io/iodetect.h"
#include "io/ioregistry.h"
#include "platform/iedownload.h"
#include "platform/tstream.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// How often the progress bar takes the download's percentage.
constexpr int kDownloadProgressMs = 50;

// The address as it may be shown: without the user and password it may hold (all before the
// last "@" of the part before the path).
std::string ShownAddress(const std::string& address) {
  const size_t start = address.find("://");
  if (start == std::string::npos) return address;
  const size_t path = address.find('/', start + 3);
  const size_t at = address.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at == std::string::npos || at < start) return address;
  return address.substr(0, start + 3) + address.substr(at + 1);
}

// The file name the address ends in ("download" when it ends in none), made safe for a name.
std::string AddressFileName(const std::string& address) {
  TIEURLParts parts;
  std::string why;
  std::string name = IESplitURL(address, parts, why) ? parts.Path.substr(parts.Path.rfind('/') + 1) : std::string();
  name = name.substr(0, name.find_first_of("?#"));
  std::string safe;
  for (const char c : name) safe += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  if (safe.empty() || safe == "." || safe == "..") safe = "download";
  return safe;
}

}  // namespace

bool TfrmMain::OpenAddress(const std::string& address) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return false;
  const std::string shown = ShownAddress(address);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  RzStatusPane1->setText(Q(MsgText("MsgESC")));
  // The body goes into a private file as it comes.
  const std::string partial = IECreateTempFile("download", IETempPath());
  if (partial.empty()) return CouldNotOpen(shown, ReasonText({TIEReasonKind::NoDownloadFile, {}, {}, {}, nullptr, 0}));
  Temp.push_back(partial);
  std::unique_ptr<TIETemporaryFileStream> bytes;
  try {
    bytes = std::make_unique<TIETemporaryFileStream>(IETempPath(), partial, true);
  } catch (const std::exception& e) {
    return CouldNotOpen(shown, ReasonText(IEWriteFailure(e)));
  }
  TIEDownloadResult result;
  // The progress bar follows the download: the worker notes the percentage (when the server
  // tells the size), the window thread shows it while it waits.
  std::atomic<int32_t> percent{0};
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  QTimer progress;
  connect(&progress, &QTimer::timeout, this, [&] { ProgressBar1->setValue(percent.load()); });
  progress.start(kDownloadProgressMs);
  WatchEscape();
  bool finished = false;
  {
    // The window goes on during the download: no other open, change or close meanwhile.
    const TBusyMark busy(*this);
    finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) {
      result = IEDownloadURL(
          address, *bytes, DownloadOptions, [&percent](int32_t done) { percent = std::clamp(done, 0, 100); },
          [&cancel] { return cancel.load(); });
    });
  }
  progress.stop();
  ProgressBar1->hide();
  RzStatusPane1->clear();
  const bool noRoom = bytes->RefusedForDisk();
  const auto dropPartial = [&] {
    bytes.reset();
    std::error_code ec;
    std::filesystem::remove(partial, ec);
  };
  if (!finished || result.Aborted) {
    dropPartial();
    return CouldNotOpen(shown, MsgText("MsgAborted"));
  }
  if (!result.Ok) {
    dropPartial();
    return CouldNotOpen(shown, noRoom ? ReplaceAll(MsgText("MsgDownloadNoRoom"), "%f", IETempPath())
                                      : ReasonText(IEDownloadFailure(result)));
  }
  bytes->Seek(0, soBeginning);
  const TIOFileType type = IEDetectStreamFormat(*bytes);
  bytes.reset();
  const std::string extension = IESafeExtension(type != ioUnknown ? IEGetExtension(type, 0) : result.ContentText);
  // The file opens by the name its format gives it (the open tells some formats by their
  // extension): a fresh name, which the downloaded file takes.
  const std::string file = IECreateTempFile("download", IETempPath(), extension);
  std::error_code renamed;
  if (!file.empty()) std::filesystem::rename(partial, file, renamed);
  if (file.empty() || renamed) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    return CouldNotOpen(shown, ReasonText({TIEReasonKind::NoDownloadFile, {}, {}, {}, nullptr, 0}));
  }
  Temp.push_back(file);
  // A new document named after the address's file, in the last folder.
  Doc.ConvertedSource = true;
  Doc.SourceFileName = (std::filesystem::path(Doc.LastDir) / AddressFileName(address)).string();
  return OpenFileEx(file);
}
