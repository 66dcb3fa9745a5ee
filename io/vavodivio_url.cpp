// Loading one image from a web or FTP address: the bytes are downloaded into a private
// temporary file with no name (so that a body of any length costs no memory, and a download
// stops at the temporary disk's reserve) and read from there by content (see vavodivio.h).
#include <exception>
#include <memory>

#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "io/vavodivio.h"
#include "platform/iedownload.h"
#include "platform/tstream.h"

void TVavodIvIO::LoadFromURL(const std::string& address) {
  if (HandOff([this, address] { LoadFromURL(address); })) return;
  Aborting = false;
  TIEDownloadOptions options;
  options.ProxyAddress = ProxyAddress;
  options.ProxyUser = ProxyUser;
  options.ProxyPassword = ProxyPassword;
  options.CertificateAuthorities = DownloadCertificateAuthorities;
  std::unique_ptr<TIETemporaryFileStream> file;
  try {
    file = std::make_unique<TIETemporaryFileStream>(IETempPath(), "URL");
  } catch (const std::exception&) {
    DownloadError = "No temporary file could be made for the download.";
    Aborting = true;
    DoFinishWork();
    return;
  }
  const TIEDownloadResult result = IEDownloadURL(
      address, *file, options, [this](int32_t percent) { DoProgress(percent); }, [this] { return Aborting; });
  DownloadError = file->RefusedForDisk() ? "The temporary folder " + IETempPath() + " has no room for the download."
                                         : result.Error;
  if (!result.Ok) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  file->Seek(0, soBeginning);
  LoadFromStream(*file);
}
