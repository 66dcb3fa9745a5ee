// The address book file and the mail dialog's rules without a window: the book read in every
// encoding it may come in and written back whole as UTF-8 lines; a book that exists but cannot
// be read is never replaced; which addresses join the book, which typed text may be added, how
// an entry joins a field, and when Send is offered.
#include "app/mail/address_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::ReadFileBytes;
using kestrava::test::TempDir;
using kestrava::test::WriteFileBytes;

std::vector<unsigned char> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(AddressBookFile, ReadInEveryEncodingItMayComeIn) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"CR LF lines", "a@x.org\r\nb@y.org\r\n", {"a@x.org", "b@y.org"}},
      {"LF lines, no end", "a@x.org\nb@y.org", {"a@x.org", "b@y.org"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBFj\xC3\xBCrgen@x.org\r\n", {"j\xC3\xBCrgen@x.org"}},
      {"UTF-8 without a mark", "j\xC3\xBCrgen@x.org\r\n", {"j\xC3\xBCrgen@x.org"}},
      {"Windows-1252 bytes", "j\xFCrgen@x.org\r\n", {"j\xC3\xBCrgen@x.org"}},
      {"UTF-16 little-endian", std::string("\xFF\xFE" "a\0@\0\xFC\0\r\0\n\0", 12), {"a@\xC3\xBC"}},
      {"UTF-16 big-endian", std::string("\xFE\xFF" "\0a\0@\0\xFC\0\r\0\n", 12), {"a@\xC3\xBC"}},
      {"an empty line inside stays", "a@x.org\r\n\r\nb@y.org\r\n", {"a@x.org", "", "b@y.org"}},
      {"empty file", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "my_emails.txt";
    WriteFileBytes(file, Bytes(c.bytes));
    const TAddressBookFile book = ReadAddressBook(file.string());
    EXPECT_EQ(book.Entries, c.entries);
    EXPECT_TRUE(book.Writable);
  }
}

TEST(AddressBookFile, MissingGivesAnEmptyBookAndUnreadableOnesAreNotWrittenBack) {
  TempDir dir;
  const TAddressBookFile missing = ReadAddressBook((dir / "none.txt").string());
  EXPECT_TRUE(missing.Entries.empty());
  EXPECT_TRUE(missing.Writable);

  // A book too large to be one, a folder in its place and a link to nothing: read as empty,
  // and what is there must survive the dialog's write at close.
  const fs::path large = dir / "large.txt";
  WriteFileBytes(large, std::vector<unsigned char>(static_cast<size_t>(kMaxAddressBookBytes) + 1, 'a'));
  fs::create_directories(dir / "folder.txt");
  fs::create_symlink(dir / "gone.txt", dir / "dangling.txt");
  for (const char* name : {"large.txt", "folder.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    const TAddressBookFile book = ReadAddressBook((dir / name).string());
    EXPECT_TRUE(book.Entries.empty());
    EXPECT_FALSE(book.Writable);
    // Only a book too large says so: the others are no books.
    EXPECT_EQ(book.TooLong, std::string(name) == "large.txt");
  }

  // A link to the user's book elsewhere is read, and a write replaces the book it leads to.
  WriteFileBytes(dir / "target.txt", Bytes("a@x.org\r\n"));
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  const TAddressBookFile linked = ReadAddressBook((dir / "link.txt").string());
  EXPECT_EQ(linked.Entries, std::vector<std::string>{"a@x.org"});
  EXPECT_TRUE(linked.Writable);
  ASSERT_TRUE(WriteAddressBook((dir / "link.txt").string(), {"a@x.org", "b@x.org"}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "target.txt"), Bytes("a@x.org\r\nb@x.org\r\n"));
}

TEST(AddressBookFile, WrittenWholeAsUtf8LinesInPlaceOfTheOldFile) {
  TempDir dir;
  const fs::path file = dir / "my_emails.txt";
  WriteFileBytes(file, Bytes("old@x.org\r\nlonger.than.the.new.book@example.org\r\n"));
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(WriteAddressBook(file.string(), {"j\xC3\xBCrgen@x.org", "bad\r\nMAIL FROM:<x>", "b@y.org"}));
  // No byte-order mark, CR LF after each line, the entry with a line break left out.
  EXPECT_EQ(ReadFileBytes(file), Bytes("j\xC3\xBCrgen@x.org\r\nb@y.org\r\n"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadAddressBook(file.string()).Entries, (std::vector<std::string>{"j\xC3\xBCrgen@x.org", "b@y.org"}));

  ASSERT_TRUE(WriteAddressBook(file.string(), {}));
  EXPECT_TRUE(ReadFileBytes(file).empty());
  EXPECT_FALSE(WriteAddressBook((dir / "no-such-folder" / "my_emails.txt").string(), {"a@x.org"}));
}

TEST(AddressBookRules, UsedAddressesJoinTheBookOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;  // To, Cc, Bcc
    std::vector<std::string> book;    // afterwards, from {"known@x.org"}
  };
  const Case cases[] = {
      {"a new address", {"new@x.org", "", ""}, {"known@x.org", "new@x.org"}},
      {"an address already there", {"known@x.org", "", ""}, {"known@x.org"}},
      {"trimmed first", {"  new@x.org ", "", ""}, {"known@x.org", "new@x.org"}},
      {"two addresses in a field", {"a@x.org, b@x.org", "", ""}, {"known@x.org"}},
      {"every field, the same one once", {"a@x.org", "c@x.org", "a@x.org"}, {"known@x.org", "a@x.org", "c@x.org"}},
      {"blank fields", {" ", "", ""}, {"known@x.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> book = {"known@x.org"};
    AddUsedAddresses(book, c.fields);
    EXPECT_EQ(book, c.book);
  }
}

TEST(AddressBookRules, TypedTextThatMayBeAdded) {
  const std::vector<std::string> book = {"known@x.org"};
  struct Case {
    const char* text;
    bool allowed;
  };
  for (const Case c : {Case{"new@x.org", true}, Case{"  new@x.org  ", true}, Case{"a@", true},
                       Case{"@x.org", false}, Case{"  @x.org", false}, Case{"no-at-sign", false},
                       Case{"known@x.org", false}, Case{"", false}}) {
    EXPECT_EQ(CanAddAddress(book, c.text), c.allowed) << c.text;
  }
  EXPECT_EQ(AppendAddress("", "a@x.org"), "a@x.org");
  EXPECT_EQ(AppendAddress("  ", "a@x.org"), "a@x.org");
  EXPECT_EQ(AppendAddress("b@y.org", "a@x.org"), "b@y.org, a@x.org");
}

TEST(AddressBookRules, SendIsOfferedForASubjectAnAddressAndAServer) {
  struct Case {
    const char* name;
    const char *subject, *to, *host, *port;
    bool allowed;
  };
  const Case cases[] = {
      {"all there", "Scans", "a@x.org", "mail.x.org", "465", true},
      {"text after the @ only", "Scans", "@x.org", "mail.x.org", "465", true},
      {"the @ last", "Scans", "a@", "mail.x.org", "465", false},
      {"the @ last before blanks", "Scans", " a@  ", "mail.x.org", "465", false},
      {"no @", "Scans", "a.x.org", "mail.x.org", "465", false},
      {"blank subject", "  ", "a@x.org", "mail.x.org", "465", false},
      {"no host", "Scans", "a@x.org", " ", "465", false},
      {"no port", "Scans", "a@x.org", "mail.x.org", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MailSendAllowed(c.subject, c.to, c.host, c.port), c.allowed) << c.name;
  }
}

}  // namespace
