// Downloading through libcurl (see iedownload.h).
#include "platform/iedownload.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/tstream.h"

namespace {

// Redirects followed before giving up.
constexpr long kMaxRedirects = 5;
// A transfer makes progress when it brings another whole percent of the size the server
// announced, or this many bytes (whichever comes first).
constexpr int64_t kProgressStepBytes = 64 * 1024;
// How long the transfer waits on its connection before it looks at the abort flag again.
constexpr int kAbortPollMs = 100;
// The longest extension taken from an FTP file name.
constexpr size_t kMaxRemoteExtension = 10;
// The longest extension a download file gets.
constexpr size_t kMaxSafeExtension = 8;
// The shortest secret looked for in an error text (a shorter one could match by chance).
constexpr size_t kMinScrubbedSecret = 3;

constexpr std::string_view kSchemes[] = {"", "http://", "https://", "ftp://"};
constexpr int32_t kDefaultPorts[] = {0, 80, 443, 21};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct TCurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct TTransfer {
  TStream* Stream = nullptr;
  int64_t Received = 0;
  int64_t MaxBytes = 0;
  bool TooLarge = false;
  bool WriteFailed = false;
  const std::function<void(int32_t)>* Progress = nullptr;
  const std::function<bool()>* Aborted = nullptr;
  bool WasAborted = false;
  bool Stalled = false;
  CURL* Curl = nullptr;
  int32_t LastPercent = -1;
  // Bytes received at the last progress, and when that was.
  int64_t ProgressBytes = 0;
  std::chrono::steady_clock::time_point ProgressTime = std::chrono::steady_clock::now();
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TTransfer*>(user);
  const auto bytes = static_cast<int64_t>(size * count);
  if (t.Received + bytes > t.MaxBytes) {
    t.TooLarge = true;
    return 0;
  }
  if (t.Stream->Write(data, bytes) != bytes) {
    t.WriteFailed = true;
    return 0;
  }
  t.Received += bytes;
  curl_off_t expected = -1;
  if (curl_easy_getinfo(t.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK) expected = -1;
  const int64_t step = expected > 0 ? std::clamp<int64_t>(expected / 100, 1, kProgressStepBytes) : kProgressStepBytes;
  if (t.Received - t.ProgressBytes >= step) {
    t.ProgressBytes = t.Received;
    t.ProgressTime = std::chrono::steady_clock::now();
  }
  if (t.Progress != nullptr && *t.Progress && expected > 0) {
    const auto percent = static_cast<int32_t>(std::min<int64_t>(100, t.Received * 100 / expected));
    if (percent != t.LastPercent) {
      t.LastPercent = percent;
      (*t.Progress)(percent);
    }
  }
  return static_cast<size_t>(bytes);
}

// Runs the transfer, looking at the abort flag every kAbortPollMs also while the server sends
// nothing, and giving it up once it has made no progress for stallSeconds.
CURLcode Perform(CURL* curl, TTransfer& t, int32_t stallSeconds) {
  struct TMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  const std::unique_ptr<CURLM, TMultiCleanup> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
  const auto stall = std::chrono::seconds(std::max(stallSeconds, 1));
  CURLcode code = CURLE_OK;
  for (int running = 1; running != 0;) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      for (CURLMsg* message = curl_multi_info_read(multi.get(), &left); message != nullptr;
           message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      }
      break;
    }
    if (t.Aborted != nullptr && *t.Aborted && (*t.Aborted)()) {
      t.WasAborted = true;
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (std::chrono::steady_clock::now() - t.ProgressTime >= stall) {
      t.Stalled = true;
      code = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kAbortPollMs, nullptr);
  }
  curl_multi_remove_handle(multi.get(), curl);
  return code;
}

// Removes every occurrence of the secrets from text.
std::string Scrubbed(std::string text, std::initializer_list<const std::string*> secrets) {
  for (const std::string* secret : secrets) {
    if (secret->size() < kMinScrubbedSecret) continue;
    for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at))
      text.replace(at, secret->size(), "***");
  }
  return text;
}

// The host with its port as a URL writes them; an IPv6 address in brackets.
std::string HostAndPort(const TIEURLParts& parts) {
  const bool ipv6 = parts.Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + parts.Host + "]" : parts.Host) + ":" + std::to_string(parts.Port);
}

// What stopped a download, in English, with its figures and the library's words.
std::string EnglishText(TIEDownloadProblem problem, const int64_t (&figures)[2],
                        const std::string& detail) {
  switch (problem) {
    case TIEDownloadProblem::None:
      return {};
    case TIEDownloadProblem::NotAnAddress:
      return "The address is not an http, https or ftp address.";
    case TIEDownloadProblem::NoFile:
      return "The address names no file after the server.";
    case TIEDownloadProblem::UserWithoutPassword:
      return "The address gives a user without a password.";
    case TIEDownloadProblem::BadServer:
      return "The address's server is not written correctly.";
    case TIEDownloadProblem::NoServer:
      return "The address names no server.";
    case TIEDownloadProblem::NotStarted:
      return "The download could not be started.";
    case TIEDownloadProblem::Aborted:
      return "The download was aborted.";
    case TIEDownloadProblem::Stalled:
      return "The download made no progress for " + std::to_string(figures[0]) +
             " seconds and was given up.";
    case TIEDownloadProblem::TooLarge:
      return "The file at the address is larger than " + std::to_string(figures[0]) + " bytes.";
    case TIEDownloadProblem::NotStored:
      return "The downloaded bytes could not be stored.";
    case TIEDownloadProblem::Redirected:
      return "The server sent the download elsewhere, where it is not followed.";
    case TIEDownloadProblem::Failed:
      return "The download failed: " + detail;
    case TIEDownloadProblem::ServerAnswered:
      return "The server answered " + std::to_string(figures[0]) + ".";
    case TIEDownloadProblem::CutShort:
      return "The server sent " + std::to_string(figures[0]) + " of " + std::to_string(figures[1]) +
             " bytes.";
  }
  return {};
}

TIEDownloadProblem SplitURL(std::string_view address, TIEURLParts& parts) {
  parts = {};
  const int32_t kind = IEGetURLType(address);
  if (kind == 0) {
    return TIEDownloadProblem::NotAnAddress;
  }
  std::string_view rest = address.substr(kSchemes[kind].size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return TIEDownloadProblem::NoFile;
  }
  std::string_view host = rest.substr(0, slash);
  parts.Path = std::string(rest.substr(slash));
  // The last "@" ends the credentials: a password may hold "@" itself.
  const size_t at = host.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = host.substr(0, at);
    const size_t colon = credentials.find(':');
    if (colon == std::string_view::npos) {
      return TIEDownloadProblem::UserWithoutPassword;
    }
    parts.User = std::string(credentials.substr(0, colon));
    parts.Password = std::string(credentials.substr(colon + 1));
    host = host.substr(at + 1);
  }
  parts.Port = kDefaultPorts[kind];
  std::string_view portText;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) {
      return TIEDownloadProblem::BadServer;
    }
    if (close + 1 < host.size() && host[close + 1] == ':') portText = host.substr(close + 2);
    host = host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    portText = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  int32_t port = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (!portText.empty() && error == std::errc() && end == portText.data() + portText.size() && port >= 1 &&
      port <= 65535)
    parts.Port = port;
  if (host.empty()) {
    return TIEDownloadProblem::NoServer;
  }
  parts.Host = std::string(host);
  parts.Kind = kind;
  return TIEDownloadProblem::None;
}

}  // namespace

int32_t IEGetURLType(std::string_view text) {
  const std::string start = Lower(text.substr(0, 8));
  for (int32_t kind = 1; kind <= 3; ++kind) {
    if (start.rfind(kSchemes[kind], 0) == 0) return kind;
  }
  return 0;
}

bool IESplitURL(std::string_view address, TIEURLParts& parts, std::string& why) {
  const TIEDownloadProblem problem = SplitURL(address, parts);
  why = EnglishText(problem, {0, 0}, {});
  return problem == TIEDownloadProblem::None;
}

std::string IESafeExtension(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (out.size() == kMaxSafeExtension) break;
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

TIEDownloadResult IEDownloadURL(const std::string& address, TStream& stream, const TIEDownloadOptions& options,
                                const std::function<void(int32_t percent)>& progress,
                                const std::function<bool()>& aborted) {
  TIEDownloadResult result;
  TIEURLParts parts;
  // The problem and its figures, said in English too.
  const auto fail = [&result](TIEDownloadProblem problem, int64_t first = 0, int64_t second = 0) {
    result.Problem = problem;
    result.Figures[0] = first;
    result.Figures[1] = second;
    result.Error = EnglishText(problem, result.Figures, result.Detail);
    return result;
  };
  if (const TIEDownloadProblem problem = SplitURL(address, parts);
      problem != TIEDownloadProblem::None)
    return fail(problem);
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  if (!curl) return fail(TIEDownloadProblem::NotStarted);
  CURL* c = curl.get();
  // The credentials travel as options, never inside the URL, so that no message of the library
  // can show them.
  const std::string url = std::string(kSchemes[parts.Kind]) + HostAndPort(parts) + parts.Path;
  const char* protocols = parts.Kind == 1 ? "http" : parts.Kind == 2 ? "https" : "ftp";
  // From http a redirect may go to https; from https only to https; FTP has none.
  const char* redirects = parts.Kind == 1 ? "http,https" : protocols;
  char errors[CURL_ERROR_SIZE] = {};
  TTransfer transfer;
  transfer.Stream = &stream;
  transfer.MaxBytes = std::max<int64_t>(options.MaxBytes, 0);
  transfer.Progress = &progress;
  transfer.Aborted = &aborted;
  transfer.Curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, parts.Kind == 3 ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.CertificateAuthorities.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, options.CertificateAuthorities.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, options.ProxyAddress.c_str());
  if (!options.ProxyAddress.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, options.ProxyUser.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, options.ProxyPassword.c_str());
  } else if (!parts.User.empty() || !parts.Password.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, parts.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, parts.Password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Kestrava");
  if (parts.Kind == 3) curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.MaxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.ConnectTimeoutSeconds));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.TimeoutSeconds));
  const CURLcode code = Perform(c, transfer, options.StallSeconds);

  if (parts.Kind == 3) {
    const size_t slash = parts.Path.rfind('/');
    const std::string name = parts.Path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) result.ContentText = Lower(name.substr(dot + 1, kMaxRemoteExtension));
  } else {
    const char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
      const std::string_view text(type);
      const size_t slash = text.find('/');
      if (slash != std::string_view::npos) {
        std::string_view subtype = text.substr(slash + 1);
        subtype = subtype.substr(0, subtype.find_first_of("; \t"));
        result.ContentText = std::string(subtype);
      }
    }
  }

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t expected = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
  if (transfer.WasAborted || code == CURLE_ABORTED_BY_CALLBACK) {
    result.Aborted = true;
    fail(TIEDownloadProblem::Aborted);
  } else if (transfer.Stalled) {
    fail(TIEDownloadProblem::Stalled, std::max(options.StallSeconds, 1));
  } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    fail(TIEDownloadProblem::TooLarge, transfer.MaxBytes);
  } else if (transfer.WriteFailed) {
    fail(TIEDownloadProblem::NotStored);
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_TOO_MANY_REDIRECTS) {
    fail(TIEDownloadProblem::Redirected);
  } else if (code != CURLE_OK) {
    result.Detail = Scrubbed(errors[0] != 0 ? errors : curl_easy_strerror(code),
                             {&parts.Password, &options.ProxyPassword});
    fail(TIEDownloadProblem::Failed);
  } else if (parts.Kind != 3 && (status < 200 || status > 299)) {
    fail(TIEDownloadProblem::ServerAnswered, status);
  } else if (expected >= 0 && transfer.Received < expected) {
    fail(TIEDownloadProblem::CutShort, transfer.Received, expected);
  } else {
    result.Ok = true;
  }
  result.Error = Scrubbed(result.Error, {&parts.Password, &options.ProxyPassword});
  return result;
}
