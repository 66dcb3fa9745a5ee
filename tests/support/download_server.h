// Local download servers for the download tests (tests/support/download_server.py): HTTP and
// HTTPS (with a certificate made by the test) over a folder, with paths that answer 404, cut
// the body short, redirect, send too much, hold back the second half of a file, answer nothing
// or trickle a byte at a time; and an FTP server with a login (python3-pyftpdlib).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/local_server.h"
#include "tests/support/mail_server.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

inline std::string DownloadServerScript() { return (SourceDir() / "tests/support/download_server.py").string(); }

// True when Debian's python3 has pyftpdlib (the HTTP servers need only the standard library).
inline bool HaveFtpServer() {
  return RunTool({kMailPython, "-c", "import pyftpdlib"}, nullptr, ToolOutput::StdoutAndStderr) == 0;
}

class DownloadServer {
 public:
  // mode http or https (certificate: the stem MakeCertificate made in certificates), or ftp
  // (with user and password).
  DownloadServer(const std::string& mode, const std::filesystem::path& folder,
                 const std::filesystem::path& certificates = {}, const std::string& certificate = {},
                 const std::vector<std::string>& extra = {})
      : Server(Arguments(mode, folder, certificates, certificate, extra)) {}

  int port() const { return Server.port(); }

 private:
  static std::vector<std::string> Arguments(const std::string& mode, const std::filesystem::path& folder,
                                            const std::filesystem::path& certificates,
                                            const std::string& certificate, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {kMailPython, DownloadServerScript(), mode, folder.string()};
    if (!certificate.empty())
      argv.insert(argv.end(), {"--cert", (certificates / (certificate + ".pem")).string(), "--key",
                               (certificates / (certificate + ".key")).string()});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  LocalServer Server;
};

}  // namespace kestrava::test
