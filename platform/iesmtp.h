// Sending a mail with attachments to an SMTP server. The connection is always encrypted: with
// implicit TLS from the first byte, else by STARTTLS, which the server must offer (it is left
// before the login when it does not). The server's certificate and name are checked, so that neither
// the password nor the message goes to anybody else. Subject and addresses are checked before
// any connection: a line break in them would let the text write headers or commands of its own.
// Error texts never hold the password.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One mailbox of an address list: "user@example.org" or "Name <user@example.org>".
struct TIEMailbox {
  std::string Name;     // may be empty
  std::string Address;  // local part "@" domain
};

// Splits a comma-separated address list into its mailboxes, each checked: empty entries are
// skipped; an entry that is no address (no "@" with text on both sides, blanks, control
// characters, brackets or quotes inside the address, a line break anywhere) fails with error
// naming it.
bool IEParseAddressList(std::string_view text, std::vector<TIEMailbox>& mailboxes, std::string& error);

struct TIEMailMessage {
  std::string From;     // one mailbox
  std::string ReplyTo;  // a list, may be empty
  std::string To, Cc, Bcc;  // lists; Bcc goes to the server only, never into the headers
  std::string Subject;      // UTF-8, one line
  std::string Text;         // UTF-8
  std::vector<std::string> Attachments;  // files, sent under their own names
};

struct TIESmtpServer {
  std::string Host;
  int32_t Port = 465;
  // TLS from the first byte; else STARTTLS, which the server must offer.
  bool ImplicitTls = true;
  std::string User;      // no login when empty
  std::string Password;
  // A bundle of certificate authorities to trust in place of the system's; empty for the system.
  std::string CertificateAuthorities;
  // Giving up on a server that does not connect, or does not answer, for this long.
  int32_t ConnectTimeoutSeconds = 10;
  int32_t ResponseTimeoutSeconds = 10;
};

struct TIESmtpResult {
  bool Ok = false;
  bool Aborted = false;  // the abort flag stopped it
  std::string Error;     // what went wrong, never with the password
};

// The port of a port text: a whole number from 1 to 65535, else 465.
int32_t IESmtpPort(std::string_view text);
// The port speaks TLS from the first byte (465); any other port starts with STARTTLS.
bool IESmtpImplicitTls(int32_t port);

// Sends message through server. progress (may be empty) receives the bytes of the message
// sent so far and their total; the send stops, failing, as soon as *aborting (may be null) is
// set. Runs on any thread; nothing is sent when a check fails.
TIESmtpResult IESendMail(const TIESmtpServer& server, const TIEMailMessage& message,
                         const std::function<void(int64_t sent, int64_t total)>& progress = {},
                         const std::atomic<bool>* aborting = nullptr);
