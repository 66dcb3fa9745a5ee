// Local mail servers for the mail tests (aiosmtpd run by tests/support/mail_server.py): each
// keeps what reaches it in a folder of its own, the messages and the steps the client got to;
// certificates made by openssl for the test; a received message taken apart by Python's mail
// parser.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/local_server.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

inline const std::string kMailPython = "/usr/bin/python3";
inline std::string MailServerScript() { return (SourceDir() / "tests/support/mail_server.py").string(); }

// A self-signed certificate valid for names (openssl subjectAltName entries such as
// "DNS:localhost,IP:127.0.0.1") as folder/name.pem with its key folder/name.key. False when
// openssl failed.
inline bool MakeCertificate(const std::filesystem::path& folder, const std::string& name, const std::string& names) {
  return RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  (folder / (name + ".key")).string(), "-out", (folder / (name + ".pem")).string(), "-days", "1",
                  "-subj", "/CN=" + name, "-addext", "subjectAltName=" + names},
                 nullptr, ToolOutput::StdoutAndStderr) == 0;
}

class MailServer {
 public:
  // mode: smtps, starttls, plain or silent; certificate: the stem MakeCertificate made in the
  // same folder (empty for none); with a user, the server asks for that login.
  MailServer(const std::filesystem::path& certificates, const std::string& mode, const std::string& certificate,
             const std::string& user = {}, const std::string& password = {}) {
    std::vector<std::string> argv = {kMailPython, MailServerScript(), mode, Box.path().string()};
    if (!certificate.empty()) {
      argv.insert(argv.end(), {"--cert", (certificates / (certificate + ".pem")).string(), "--key",
                               (certificates / (certificate + ".key")).string()});
    }
    if (!user.empty()) argv.insert(argv.end(), {"--user", user, "--password", password});
    Server = std::make_unique<LocalServer>(argv);
  }

  int port() const { return Server->port(); }
  // The steps the client reached, one a line (EHLO, AUTH <user> <tls|clear>, MAIL, RCPT <to>, DATA).
  std::string Commands() const { return ReadText(Box / "commands.log"); }
  // The n-th message received (from 1), as sent.
  std::filesystem::path Message(int n) const { return Box / ("message-" + std::to_string(n) + ".eml"); }
  // Takes message n apart into folder: headers.txt, text.txt and the attachments by name.
  bool Unpack(int n, const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    return RunTool({kMailPython, MailServerScript(), "unpack", Message(n).string(), folder.string()}, nullptr,
                   ToolOutput::StdoutAndStderr) == 0;
  }

  static std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir Box;
  std::unique_ptr<LocalServer> Server;
};

}  // namespace kestrava::test
