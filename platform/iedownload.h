// Downloading the bytes of a web or FTP address (http, https, ftp) with libcurl, for the
// loaders that open an image from an address the user gave.
//
// A download succeeds only when it is whole: an HTTP status other than 2xx, fewer bytes than
// the server announced, more than the size cap, a stall (no progress for a while, also when a
// few bytes still trickle in), the time cap or the abort flag all fail it; the abort flag is
// looked at every tenth of a second, also while the server sends nothing. Certificates and host
// names of https servers are checked (against the system's authorities, or a bundle given); a
// redirect may go from http to https but never from https to http, nor to any other protocol.
// User and password may be written in the address ("ftp://user:pass@host/..."): they go to the
// server only, and no error text, log or progress report holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TStream;

// Kinds of address: 0 none, 1 "http://", 2 "https://", 3 "ftp://" (the scheme in any case).
int32_t IEGetURLType(std::string_view text);

// An address taken apart: the scheme's kind, the user and password (empty when the address has
// none), the host, the port (the scheme's own for none or one that is not a number from 1 to
// 65535) and the path from the first "/" after the host on.
struct TIEURLParts {
  int32_t Kind = 0;
  std::string User;
  std::string Password;
  std::string Host;
  int32_t Port = 0;
  std::string Path;
};

// What stopped a download, for the program to say in its own language (the result's Error says
// it in English), with the figures it names.
enum class TIEDownloadProblem : uint8_t {
  None,
  NotAnAddress,         // not an http, https or ftp address
  NoFile,               // no "/" after the server
  UserWithoutPassword,  // a user (before the last "@" of the server part) without ":" and a
                        // password
  BadServer,            // a server written in "[" without its "]"
  NoServer,             // no server at all
  NotStarted,           // the download library could not start
  Aborted,              // the abort flag stopped it
  Stalled,              // Figures[0]: the seconds without progress
  TooLarge,             // Figures[0]: the most bytes a download may bring
  NotStored,            // the bytes received could not be stored
  Redirected,           // the server sent the download where it is not followed
  Failed,               // Detail: the download library's words
  ServerAnswered,       // Figures[0]: the server's HTTP status
  CutShort,  // Figures[0]: the bytes received, Figures[1]: the bytes the server announced
};

// False, with why (in English), for an address of no known kind, one without a "/" after the
// host, a credentials part (before the last "@" of the host part) without a ":" between user and
// password, or an empty host.
bool IESplitURL(std::string_view address, TIEURLParts& parts, std::string& why);

struct TIEDownloadOptions {
  // A proxy server ("host:port"): the connection goes through it with the proxy's user and
  // password, and the address's own user and password are not sent. Empty: a direct connection
  // (proxies named in the environment are not used either).
  std::string ProxyAddress;
  std::string ProxyUser;
  std::string ProxyPassword;
  // A bundle of certificate authorities to trust in place of the system's; empty for the system.
  std::string CertificateAuthorities;
  // The most bytes a download may bring.
  int64_t MaxBytes = int64_t{1} << 30;
  // Giving up on a server that does not connect in this time, on a transfer that takes longer
  // than the whole time, or that makes no progress for the stall time: progress is another
  // whole percent of the size the server announced, or another 64 KB.
  int32_t ConnectTimeoutSeconds = 20;
  int32_t TimeoutSeconds = 600;
  int32_t StallSeconds = 60;
};

struct TIEDownloadResult {
  bool Ok = false;
  bool Aborted = false;  // the abort flag stopped it
  // What went wrong, with its figures and the library's words where they tell it; Error says the
  // same in English. Neither ever holds the user or password.
  TIEDownloadProblem Problem = TIEDownloadProblem::None;
  int64_t Figures[2] = {0, 0};
  std::string Detail;
  std::string Error;
  // HTTP: the part of the response's content type after the "/" ("jpeg" for image/jpeg), ""
  // without one; FTP: the lower-case extension of the remote file without its dot (at most 10
  // characters).
  std::string ContentText;
};

// Appends the resource's bytes to stream. progress (may be empty) receives the percentage done
// when the size is known; aborted (may be empty) is asked as the transfer goes on and stops it
// when true. A failed download may leave part of the bytes in the stream. Runs on any thread.
TIEDownloadResult IEDownloadURL(const std::string& address, TStream& stream, const TIEDownloadOptions& options,
                                const std::function<void(int32_t percent)>& progress = {},
                                const std::function<bool()>& aborted = {});

// An extension made safe for a file name: the letters and digits of text in lower case, at most
// 8 of them; "" when none remain.
std::string IESafeExtension(std::string_view text);
