// Sending a mail through libcurl's SMTP (see iesmtp.h).
#include "platform/iesmtp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

namespace {

// The port of implicit TLS; any other port must switch to TLS with STARTTLS.
constexpr int32_t kImplicitTlsPort = 465;
// A stalled transfer is one below this many bytes a second for the response time-out.
constexpr long kStallBytesPerSecond = 1;
// Bytes of UTF-8 text in one encoded word of a header, so that the word stays within a line of
// 78 characters.
constexpr size_t kEncodedWordBytes = 45;
// Longest header text written as it stands; longer ones are folded as encoded words.
constexpr size_t kPlainHeaderBytes = 900;
// The shortest password looked for in an error text (a shorter one could match by chance).
constexpr size_t kMinScrubbedPassword = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's characters, so it is valid only as long as they are. Text
// made of nothing but blanks comes back empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Control characters other than the tab (and DEL).
bool HasControl(std::string_view text) {
  // Each byte is made unsigned before the comparison: where char is signed, the bytes of a UTF-8
  // character are negative and would count as control characters. Carriage return and line feed
  // are below 0x20, so this check also rules out line breaks.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f;
  });
}

// A plain address: printable ASCII without blanks, brackets, quotes or list separators, one "@"
// with text on both sides, a domain without empty labels.
bool IsAddress(std::string_view address) {
  // The address is later pasted unescaped between "<" and ">" in headers and in the envelope, so
  // the characters that would end it or start another one are refused here.
  constexpr std::string_view kForbidden = "<>()[]\\,;:\"";
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || kForbidden.find(c) != std::string_view::npos) return false;
  }
  const size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = address.substr(at + 1);
  // A domain needs no dot: "jo@localhost" passes, while "jo@", "jo@.org" and "jo@a..org" fail.
  return !domain.empty() && domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

// The entries of a list, split at commas outside double quotes.
std::vector<std::string_view> ListEntries(std::string_view text) {
  std::vector<std::string_view> entries;
  bool quoted = false;
  size_t start = 0;
  // The loop runs one step past the last character so that the final entry is pushed too; empty
  // text therefore gives one empty entry. An opening quote that is never closed takes the rest of
  // the text into its entry, which IEParseAddressList then refuses for the stray quote.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (text[i] == ',' && !quoted)) {
      entries.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (text[i] == '"') {
      quoted = !quoted;
    }
  }
  return entries;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes become a 24-bit group, read out as four digits of 6 bits. The cast to uint8_t
    // keeps a byte above 0x7f from being sign-extended over the other bits. A short last group is
    // padded: the single byte "M" (0x4d) gives the digits 19 and 16, then two "=", so "TQ==".
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

// UTF-8 text as encoded words of at most kEncodedWordBytes each, never splitting a character,
// folded onto lines of their own.
std::string EncodedWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // 45 bytes are 15 whole groups, so a full word is 60 digits plus 12 characters of framing, 72
    // in all. In a long run of two-byte characters, byte 45 is the second half of one, so the cut
    // moves back to 44. The limit of length > 1 makes each round take at least one byte, even from
    // text that is not valid UTF-8, so the loop ends.
    size_t length = std::min(kEncodedWordBytes, text.size());
    // Back up over continuation bytes, so that the word ends on a character's end.
    while (length < text.size() && length > 1 && (static_cast<uint8_t>(text[length]) & 0xc0) == 0x80) --length;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(0, length)) + "?=";
    text.remove_prefix(length);
  }
  return out;
}

// A header text: as it stands when it is short printable ASCII, else as encoded words.
std::string HeaderText(std::string_view text) {
  // Text with a tab or a UTF-8 character takes the encoded way. 900 bytes plus the field name stay
  // below the 998 characters that a mail line may have.
  if (IsPrintableAscii(text) && text.size() <= kPlainHeaderBytes) return std::string(text);
  return EncodedWords(text);
}

std::string FormatMailbox(const TIEMailbox& mailbox) {
  if (mailbox.Name.empty()) return mailbox.Address;
  std::string name;
  // An ASCII name goes into a quoted string, where a comma or a dot has no meaning of its own;
  // quotes and backslashes are escaped so that they cannot end it. Encoded words are left
  // unquoted, because mail readers do not decode them inside a quoted string.
  if (IsPrintableAscii(mailbox.Name)) {
    name = "\"";
    for (const char c : mailbox.Name) {
      if (c == '"' || c == '\\') name += '\\';
      name += c;
    }
    name += "\"";
  } else {
    name = EncodedWords(mailbox.Name);
  }
  return name + " <" + mailbox.Address + ">";
}

// A header of mailboxes, folded after each comma.
std::string MailboxHeader(std::string_view field, const std::vector<TIEMailbox>& mailboxes) {
  std::string header(field);
  header += ": ";
  for (size_t i = 0; i < mailboxes.size(); ++i) {
    // A line break followed by a space continues the same header. Without that space the next
    // mailbox would be read as a new header.
    if (i > 0) header += ",\r\n ";
    header += FormatMailbox(mailboxes[i]);
  }
  return header;
}

std::string DateHeader() {
  // The names come from fixed tables because the mail format wants English ones, whatever the
  // locale of the process. tm_wday counts from Sunday as 0 and tm_mon from January as 0, which is
  // the order of the tables.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string MessageIdHeader(const std::string& from) {
  std::random_device seed;
  // Two 32-bit draws fill the 64-bit seed. The random number and the time together keep the
  // identifiers of separate mails apart.
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 | seed());
  char id[40];
  std::snprintf(id, sizeof id, "%016llx.%08llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(std::time(nullptr)));
  // The domain of the sender is taken over with its "@". The address must hold one, or substr
  // would throw; IESendMail passes only an address that IEParseAddressList has checked.
  return "Message-ID: <" + std::string(id) + from.substr(from.find('@')) + ">";
}

// A host name or an address of digits, or an IPv6 address in brackets: nothing that could
// change the meaning of the address built from it.
bool IsHostName(std::string_view host) {
  // The brackets are needed for IPv6 because its colons would otherwise run into the port: "[::1]"
  // and port 465 make "[::1]:465". Outside brackets a colon, slash or "@" is refused, since each
  // would split the URL elsewhere.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    return std::all_of(host.begin(), host.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

std::string AttachmentType(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  // The extension is lowered so that "SCAN.TIF" is matched as well. The lambda takes an unsigned
  // char because std::tolower is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".tif" || extension == ".tiff") return "image/tiff";
  if (extension == ".pdf") return "application/pdf";
  return "application/octet-stream";
}

bool Readable(const std::string& file) {
  // O_NONBLOCK keeps the open from waiting when the path is a named pipe without a writer. A
  // directory can be opened for reading too, so success here is not enough and the file type is
  // checked afterwards.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return std::filesystem::is_regular_file(file);
}

std::string WithoutPassword(std::string text, const std::string& password) {
  if (password.size() < kMinScrubbedPassword) return text;
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at))
    text.replace(at, password.size(), "***");
  return text;
}

// The size of the message as sent: its headers, the text (quoted-printable, taken at its own
// size) and the attachments in base64 lines of 76 characters. libcurl does not tell the size
// of an SMTP upload, so the progress is measured against this.
int64_t MessageSize(const TIEMailMessage& message, const std::vector<std::string>& headers) {
  constexpr int64_t kPartOverhead = 200;  // boundary and part headers
  int64_t size = kPartOverhead + static_cast<int64_t>(message.Text.size());
  for (const std::string& header : headers) size += static_cast<int64_t>(header.size()) + 2;
  for (const std::string& file : message.Attachments) {
    std::error_code ec;
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file, ec));
    // Every 3 bytes begun cost 4 digits, and every 76 digits begun cost a line end of 2. A file of
    // 100 bytes gives 136 digits on 2 lines, so 136 + 4 + 200 = 340. A file whose size cannot be
    // read counts with its overhead alone.
    const int64_t encoded = ec ? 0 : (bytes + 2) / 3 * 4;
    size += kPartOverhead + encoded + (encoded + 75) / 76 * 2;
  }
  return size;
}

// The state that IESendMail hands to Progress through curl's user pointer. It borrows the callback
// and the flag, so both must outlive the transfer. LastSent starts at -1 so that a first report of
// 0 bytes still gets through.
struct TTransfer {
  const std::function<void(int64_t, int64_t)>* Progress;
  const std::atomic<bool>* Aborting;
  int64_t Total = 0;
  curl_off_t LastSent = -1;
};

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<TTransfer*>(user);
  // A result other than 0 makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // IESendMail turns into Aborted. The flag is looked at before the callback, so no progress is
  // reported once it is seen set.
  if (transfer->Aborting != nullptr && transfer->Aborting->load()) return 1;
  // Curl calls this repeatedly even when nothing has moved, so an unchanged count is not passed
  // on. As Total is an estimate, the larger of it and sent is reported and the count never exceeds
  // its total.
  if (*transfer->Progress && sent != transfer->LastSent) {
    transfer->LastSent = sent;
    (*transfer->Progress)(sent, std::max<int64_t>(transfer->Total, sent));
  }
  return 0;
}

struct TCurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TMimeCleanup {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct TListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A curl list that owns its strings; false when the library had no memory.
bool Append(std::unique_ptr<curl_slist, TListCleanup>& list, const std::string& text) {
  // Curl copies the text and returns the head of the lengthened list. On failure it returns null
  // and the old list stays valid, still owned by list.
  curl_slist* longer = curl_slist_append(list.get(), text.c_str());
  if (longer == nullptr) return false;
  // The old head is part of the longer list, so ownership is given up before the new head is
  // taken; a plain reset would free nodes still in use.
  list.release();
  list.reset(longer);
  return true;
}

// What curl's failure means for the user.
std::string FailureText(CURLcode code, const char* details, const TIESmtpServer& server) {
  const std::string where = server.Host + ":" + std::to_string(server.Port);
  // Curl's own message for this transfer is the more precise one; the general text of the code
  // stands in when the buffer was left empty.
  const std::string detail = details[0] != 0 ? details : curl_easy_strerror(code);
  switch (code) {
    case CURLE_USE_SSL_FAILED:
      return "The mail server " + where + " offers no encryption (STARTTLS); nothing was sent.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return "The certificate of the mail server " + where + " could not be verified; nothing was sent. (" + detail + ")";
    case CURLE_SSL_CONNECT_ERROR:
      return "No secure connection to the mail server " + where + " could be made; nothing was sent. (" + detail + ")";
    case CURLE_LOGIN_DENIED:
      return "The mail server " + where + " refused the user name or password.";
    case CURLE_OPERATION_TIMEDOUT:
      return "The mail server " + where + " did not answer in time. (" + detail + ")";
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return "No connection to the mail server " + where + ". (" + detail + ")";
    default:
      return "The mail could not be sent: " + detail;
  }
}

}  // namespace

bool IEParseAddressList(std::string_view text, std::vector<TIEMailbox>& mailboxes, std::string& error) {
  // On failure the list keeps the mailboxes read before the bad entry, so it is of use only after
  // true. Empty text succeeds with no mailboxes; whether a list may be empty is for the caller to
  // decide.
  mailboxes.clear();
  if (HasLineBreak(text)) {
    error = "An address list may not hold a line break.";
    return false;
  }
  for (const std::string_view raw : ListEntries(text)) {
    const std::string_view entry = Trimmed(raw);
    if (entry.empty()) continue;
    TIEMailbox mailbox;
    const size_t open = entry.rfind('<');
    std::string_view name;
    if (entry.back() == '>' && open != std::string_view::npos) {
      name = Trimmed(entry.substr(0, open));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      mailbox.Address = std::string(entry.substr(open + 1, entry.size() - open - 2));
    } else {
      mailbox.Address = std::string(entry);
    }
    if (!IsAddress(mailbox.Address) || HasControl(name) || name.find('"') != std::string_view::npos) {
      error = "\"" + std::string(entry) + "\" is not an e-mail address.";
      return false;
    }
    mailbox.Name = std::string(name);
    mailboxes.push_back(std::move(mailbox));
  }
  return true;
}

int32_t IESmtpPort(std::string_view text) {
  text = Trimmed(text);
  int32_t port = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number: "587" gives 587, while an empty text, "25x", "0" and "70000"
  // all give 465. from_chars skips no blanks itself, hence the trimming above.
  if (failure != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return kImplicitTlsPort;
  return port;
}

bool IESmtpImplicitTls(int32_t port) { return port == kImplicitTlsPort; }

TIESmtpResult IESendMail(const TIESmtpServer& server, const TIEMailMessage& message,
                         const std::function<void(int64_t, int64_t)>& progress, const std::atomic<bool>* aborting) {
  TIESmtpResult result;
  // All checks down to the attachments come before curl is touched, so a failed one returns with
  // Ok false and no connection made.
  if (!IsHostName(server.Host) || server.Port < 1 || server.Port > 65535) {
    result.Error = "\"" + server.Host + ":" + std::to_string(server.Port) + "\" is not the address of a mail server.";
    return result;
  }
  if (HasControl(message.Subject) || HasControl(server.User)) {
    result.Error = "The subject and the user name may not hold a line break or another control character.";
    return result;
  }
  std::vector<TIEMailbox> from, replyTo, to, cc, bcc;
  // Each pair ties a list to the text it is read from. The first bad text ends the send, with the
  // parser's message already in result.Error.
  for (const auto& [list, text] : {std::pair{&from, &message.From}, std::pair{&replyTo, &message.ReplyTo},
                                   std::pair{&to, &message.To}, std::pair{&cc, &message.Cc}, std::pair{&bcc, &message.Bcc}}) {
    if (!IEParseAddressList(*text, *list, result.Error)) return result;
  }
  if (from.size() != 1) {
    result.Error = "The sender's address must be one e-mail address.";
    return result;
  }
  // The three lists count together: a mail with Bcc recipients alone is accepted.
  if (to.empty() && cc.empty() && bcc.empty()) {
    result.Error = "The mail has no recipient.";
    return result;
  }
  for (const std::string& file : message.Attachments) {
    if (!Readable(file)) {
      result.Error = "The attachment \"" + file + "\" cannot be read.";
      return result;
    }
  }

  // Curl's global set-up must happen once per process, and sends may start on several threads at
  // the same time; call_once makes the later ones wait until the first has finished it.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  const std::unique_ptr<curl_mime, TMimeCleanup> mime(curl ? curl_mime_init(curl.get()) : nullptr);
  // Curl keeps only pointers to these lists and does not copy them, so they must live until the
  // transfer has ended.
  std::unique_ptr<curl_slist, TListCleanup> recipients, headers;
  bool built = curl != nullptr && mime != nullptr;
  // The recipients of all three lists go into the envelope, which decides who gets the mail. The
  // headers below name only To and Cc, which keeps the Bcc addresses out of the message. Once
  // built is false, the remaining calls are skipped.
  for (const std::vector<TIEMailbox>* list : {&to, &cc, &bcc}) {
    for (const TIEMailbox& mailbox : *list) built = built && Append(recipients, "<" + mailbox.Address + ">");
  }
  std::vector<std::string> headerTexts = {DateHeader(), MailboxHeader("From", from)};
  if (!to.empty()) headerTexts.push_back(MailboxHeader("To", to));
  if (!cc.empty()) headerTexts.push_back(MailboxHeader("Cc", cc));
  if (!replyTo.empty()) headerTexts.push_back(MailboxHeader("Reply-To", replyTo));
  headerTexts.push_back("Subject: " + HeaderText(message.Subject));
  headerTexts.push_back(MessageIdHeader(from.front().Address));
  headerTexts.push_back("MIME-Version: 1.0");
  for (const std::string& header : headerTexts) built = built && Append(headers, header);
  if (built) {
    // The length is passed along, so the text is not cut at a zero byte. Quoted-printable turns
    // UTF-8 into plain ASCII with short lines, which any mail server accepts.
    curl_mimepart* text = curl_mime_addpart(mime.get());
    built = text != nullptr && curl_mime_data(text, message.Text.data(), message.Text.size()) == CURLE_OK &&
            curl_mime_type(text, "text/plain; charset=UTF-8") == CURLE_OK &&
            curl_mime_encoder(text, "quoted-printable") == CURLE_OK;
  }
  for (const std::string& file : message.Attachments) {
    // After an earlier failure part is null, which keeps built false for the remaining files. Curl
    // reads the contents only while sending, so the files must stay in place until then. The name
    // sent is the last part of the path, without its directories.
    curl_mimepart* part = built ? curl_mime_addpart(mime.get()) : nullptr;
    built = part != nullptr && curl_mime_filedata(part, file.c_str()) == CURLE_OK &&
            curl_mime_filename(part, std::filesystem::path(file).filename().c_str()) == CURLE_OK &&
            curl_mime_type(part, AttachmentType(file).c_str()) == CURLE_OK &&
            curl_mime_encoder(part, "base64") == CURLE_OK;
  }
  if (!built) {
    result.Error = "The mail could not be put together.";
    return result;
  }

  CURL* c = curl.get();
  // ImplicitTls alone selects the scheme; the port is not consulted, so a caller has to set the
  // two to match, for which IESmtpImplicitTls gives the answer.
  const std::string url =
      std::string(server.ImplicitTls ? "smtps://" : "smtp://") + server.Host + ":" + std::to_string(server.Port);
  const std::string sender = "<" + from.front().Address + ">";
  TTransfer transfer{&progress, aborting, MessageSize(message, headerTexts)};
  // Zeroed, so that FailureText can tell by the first character whether curl wrote a message.
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names this host. VERIFYPEER alone would accept a
  // valid certificate issued for some other server.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server.CertificateAuthorities.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.CertificateAuthorities.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  if (!server.User.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, server.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.Password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  // Curl may otherwise use signals for its time-outs, which does not work in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.ConnectTimeoutSeconds));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(server.ResponseTimeoutSeconds));
  // There is no limit on the whole transfer, so a large attachment may take its time as long as
  // bytes keep moving. These two options end a transfer that stalls, and the response time-out
  // above covers waiting for a reply.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.ResponseTimeoutSeconds));
  // Curl leaves its progress calls off by default. Without this line neither the progress nor the
  // abort flag would work, as Progress handles both.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  // Blocks until the mail is handed over, fails or is stopped; during this call curl runs Progress
  // on the same thread.
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    result.Ok = true;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.Aborted = true;
    result.Error = "The mail was not sent: the transfer was stopped.";
  } else {
    result.Error = WithoutPassword(FailureText(code, errors, server), server.Password);
  }
  return result;
}
