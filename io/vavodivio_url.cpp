// Loading one image from a web or FTP address: the bytes are downloaded into memory and read
// from there by content (see vavodivio.h).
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
  TMemoryStream stream;
  const TIEDownloadResult result = IEDownloadURL(
      address, stream, options, [this](int32_t percent) { DoProgress(percent); }, [this] { return Aborting; });
  DownloadError = result.Error;
  if (!result.Ok) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  stream.Seek(0, soBeginning);
  LoadFromStream(stream);
}
