// The address book file and the mail dialog's rules (see address_book.h).
#include "app/mail/address_book.h"

#include <algorithm>
#include <filesystem>

#include "app/model/regular_file.h"
#include "io/iefilereplace.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"
#include "platform/utf16.h"

namespace {

// Reads the address book into memory, writes it back, and decides what may join it or an address
// field. Reading goes from bytes through BookText, which settles the encoding, to a list with one
// entry a line. The rules then work on that list, comparing trimmed text, so blanks around typed
// text make no new entry. A caller must check Writable before writing, since WriteAddressBook sees
// only the entries and cannot tell that a book was not read.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A well-formed UTF-8 sequence throughout (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      length = 2, value = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3, value = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4, value = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before its missing bytes are
    // read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      value = value << 6 | (next & 0x3f);
    }
    // Indexed by sequence length, the least value that needs that many bytes. C0 80 has length 2
    // and value 0, below 0x80, so it is refused as overlong.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

std::string Utf16Text(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd last byte is dropped, as it makes no whole unit.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  return Utf16ToUtf8(units);
}

// The book's text as UTF-8, by its byte-order mark.
std::string BookText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16Text(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16Text(bytes.substr(2), true);
  return IsUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes);
}

}  // namespace

TAddressBookFile ReadAddressBook(const std::string& file) {
  TAddressBookFile book;
  std::error_code ec;
  // The status of the link itself is taken, so a link whose target is gone still counts as
  // existing. Resolving it then fails and the book becomes unwritable, instead of passing for a
  // missing one.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return book;
  // A link leads to the user's book elsewhere, which the write replaces too.
  const std::string resolved = std::filesystem::canonical(file, ec).string();
  std::string bytes;
  if (ec || !ReadRegularFile(resolved, kMaxAddressBookBytes, bytes)) {
    book.Writable = false;
    // This call sets ec anew, so a size that cannot be had leaves TooLong false and the book
    // merely unreadable.
    const auto size = std::filesystem::file_size(resolved, ec);
    book.TooLong = !ec && size > static_cast<uintmax_t>(kMaxAddressBookBytes);
    return book;
  }
  const std::string text = BookText(bytes);
  // A last line without a line feed counts too: "a\nb" and "a\nb\n" both give 2. Counting first
  // avoids building a list that would be thrown away.
  if (std::count(text.begin(), text.end(), '\n') + (text.ends_with('\n') ? 0 : 1) > kMaxAddressBookLines) {
    book.Writable = false;
    book.TooLong = true;
    return book;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    book.Entries.push_back(std::move(line));
    // After a final line feed start equals the size, so no empty entry follows it; empty lines
    // elsewhere are kept as empty entries.
    start = end + 1;
  }
  return book;
}

bool WriteAddressBook(const std::string& file, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    // Written out, such an entry would come back as two or more entries.
    if (entry.find_first_of("\r\n") != std::string::npos) continue;
    text += entry;
    text += "\r\n";
  }
  try {
    return IEWriteFileReplacing(file, [&](TStream& stream) {
      // With no entries the write is skipped and still counts as success; a short write counts as
      // failure.
      return text.empty() || stream.Write(text.data(), static_cast<int64_t>(text.size())) ==
                                 static_cast<int64_t>(text.size());
    });
  } catch (const std::exception&) {
    return false;
  }
}

std::string TrimAddressText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void AddUsedAddresses(std::vector<std::string>& book, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    const std::string address = TrimAddressText(field);
    if (address.empty() || address.find(',') != std::string::npos) continue;
    // The book grows during the loop, so an address repeated in a later field is added once. The
    // comparison is case-sensitive.
    if (std::find(book.begin(), book.end(), address) == book.end()) book.push_back(address);
  }
}

bool CanAddAddress(const std::vector<std::string>& book, std::string_view text) {
  const std::string address = TrimAddressText(text);
  const size_t at = address.find('@');
  return at != std::string::npos && at >= 1 && std::find(book.begin(), book.end(), address) == book.end();
}

std::string AppendAddress(std::string_view field, std::string_view entry) {
  // A field of blanks alone is replaced by the entry; any other keeps its own blanks before the
  // comma.
  if (TrimAddressText(field).empty()) return std::string(entry);
  return std::string(field) + ", " + std::string(entry);
}

bool MailSendAllowed(std::string_view subject, std::string_view to, std::string_view host, std::string_view port) {
  const std::string address = TrimAddressText(to);
  const size_t at = address.find('@');
  // Only the first "@" is tested: "a@" has it at 1 with size 2 and is refused, while "@b" passes
  // here though CanAddAddress refuses it.
  return !TrimAddressText(subject).empty() && at != std::string::npos && at + 1 != address.size() &&
         !TrimAddressText(host).empty() && !TrimAddressText(port).empty();
}
