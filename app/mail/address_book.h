// The rules of the mail dialog and its address book that need no window: the book file
// "my_emails.txt" (one address a line), which used addresses join the book, which typed text
// may be added, how an entry joins an address field, and when Send is offered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The name of the address book in the user's documents folder.
inline constexpr const char* kAddressBookName = "my_emails.txt";
// The largest book read: anything larger is no address book (and is left as it is).
inline constexpr int64_t kMaxAddressBookBytes = int64_t{4} << 20;
// The most lines a book is read with: a list of more addresses is no book to pick from, and
// showing it would keep the dialog busy for a long time.
inline constexpr int32_t kMaxAddressBookLines = 100000;

struct TAddressBookFile {
  std::vector<std::string> Entries;
  // The file may be written back: it was read, or there was none. A book that exists but
  // could not be read is never replaced by the empty list shown for it.
  bool Writable = true;
  // The book has more than kMaxAddressBookLines lines or kMaxAddressBookBytes bytes (it was
  // not read).
  bool TooLong = false;
};

// Reads the book whole: a byte-order mark selects UTF-8 or UTF-16 (either order); without one
// the text is UTF-8, or Windows-1252 when it is not valid UTF-8. Lines end with CR LF or LF.
// A missing file gives an empty, writable book; an unreadable, oversized or too long one an
// empty book that is not written back.
TAddressBookFile ReadAddressBook(const std::string& file);

// Writes the entries as UTF-8 lines ended by CR LF, without a byte-order mark, through a new
// file that replaces the old one only when complete. Entries holding a line break are left out.
// False when the file could not be written.
bool WriteAddressBook(const std::string& file, const std::vector<std::string>& entries);

// Text without blanks (spaces, tabs, line breaks) at either end.
std::string TrimAddressText(std::string_view text);

// The addresses typed into the To, Cc and Bcc fields join the book: each trimmed field that is
// not empty, holds no comma and equals no entry (exactly) is appended.
void AddUsedAddresses(std::vector<std::string>& book, const std::vector<std::string>& fields);

// The text typed into the book's "Add" field may be added: trimmed, its first "@" is at the
// second character or later, and it equals no entry.
bool CanAddAddress(const std::vector<std::string>& book, std::string_view text);

// An entry put into an address field: after ", " when the field (trimmed) is not empty, else as
// the field's text.
std::string AppendAddress(std::string_view field, std::string_view entry);

// Send is offered when the trimmed subject is not empty, the To field holds an "@" that is not
// the last character of the trimmed field, and the trimmed host and port are not empty.
bool MailSendAllowed(std::string_view subject, std::string_view to, std::string_view host, std::string_view port);
