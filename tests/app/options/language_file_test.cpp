// Language files: what a file gives, the damaged files that are refused whole, the folder scan
// and the language files the program ships.
#include "app/options/language_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "app/model/messages.h"
#include "tests/support/test_support.h"

namespace {

// The smallest header that is accepted. Tests append one thing to it, so the result can be put
// down to that part.
constexpr std::string_view kHeader = "[Language]\nName=Deutsch\nID=1031\n";

// Binary mode keeps the bytes as given. The parent folder must already exist.
void WriteFile(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(LanguageFile, ReadsHeaderMessagesAndWindowTexts) {
  // The text mixes a byte order mark, a CRLF line, LF lines and both comment signs, all of which
  // the parser has to accept in one file.
  const std::string text = std::string("\xEF\xBB\xBF# comment\r\n") + std::string(kHeader) +
                           "; another comment\n"
                           "[Messages]\n"
                           "MsgReady = Bereit \n"
                           "MsgTwoLines=erste\\nzweite\\\\ \\t.\n"
                           "[frmMain]\n"
                           "mnuOpen.Caption=Ö&ffnen...\n"
                           "btnOpen.Hint=Öffnen|Öffnet ein Dokument\n"
                           "[frmOptions]\n"
                           "CB_ScanType.Items=S/W\\nGraustufen\\nFarbe\n"
                           "E_Empty.Caption=\n";
  std::string error;
  const std::optional<TLanguageFile> file = ParseLanguageFile(text, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->Name, "Deutsch");
  EXPECT_EQ(file->Id, 1031);
  // The blanks around the name and at the end of the value are trimmed.
  EXPECT_EQ(file->Messages.at("MsgReady"), "Bereit");
  // The escapes become a newline, a single backslash and a tab. The blank before the tab is inside
  // the value and stays.
  EXPECT_EQ(file->Messages.at("MsgTwoLines"), "erste\nzweite\\ \t.");
  const auto& main = file->Windows.at("frmMain");
  // The size is asserted before the entries are indexed. They are expected in file order, each
  // name split into object and property at the dot.
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].Object, "mnuOpen");
  EXPECT_EQ(main[0].Property, TLanguageProperty::Caption);
  EXPECT_EQ(main[0].Text, "Ö&ffnen...");
  EXPECT_EQ(main[1].Property, TLanguageProperty::Hint);
  // The bar between the short and the long hint is kept: the parser doesn't split the text.
  EXPECT_EQ(main[1].Text, "Öffnen|Öffnet ein Dokument");
  const auto& options = file->Windows.at("frmOptions");
  EXPECT_EQ(options[0].Property, TLanguageProperty::Items);
  // The list items arrive as one text, separated by newlines.
  EXPECT_EQ(options[0].Text, "S/W\nGraustufen\nFarbe");
  // An entry with nothing after the equals sign is kept as an empty text and not dropped.
  EXPECT_EQ(options[1].Text, "");
}

TEST(LanguageFile, DamagedFilesAreRefusedWhole) {
  using namespace std::string_literals;
  const std::string header(kHeader);
  struct Case {
    const char* What;
    std::string Text;
  };
  // Where the header itself isn't the subject, a valid one stands first, so the refusal comes from
  // the part added. The NUL case needs the s suffix, because a plain literal would end at the NUL
  // byte. Literals such as "\x07" "b" are split because a hex escape would swallow the following
  // hex digit. The long line passes the limit because its name is added to a value of the full
  // length.
  const Case cases[] = {
      {"empty", ""},
      {"no header", "[Messages]\nMsgReady=Bereit\n"},
      {"header after a section", "[Messages]\nMsgReady=x\n" + header},
      {"header twice", header + header},
      {"no name", "[Language]\nID=1031\n"},
      {"no identifier", "[Language]\nName=Deutsch\n"},
      {"identifier not a number", "[Language]\nName=Deutsch\nID=10x31\n"},
      {"identifier zero", "[Language]\nName=Deutsch\nID=0\n"},
      {"identifier negative", "[Language]\nName=Deutsch\nID=-1031\n"},
      {"identifier beyond 32 bits", "[Language]\nName=Deutsch\nID=99999999999\n"},
      {"entry before any section", "MsgReady=Bereit\n" + header},
      {"line without =", header + "[Messages]\nMsgReady Bereit\n"},
      {"bad section line", header + "[frm Main]\n"},
      {"unclosed section", header + "[frmMain\n"},
      {"message name with blanks", header + "[Messages]\nMsg Ready=x\n"},
      {"window text without property", header + "[frmMain]\nmnuOpen=x\n"},
      {"unknown property", header + "[frmMain]\nmnuOpen.Font=x\n"},
      {"unknown escape", header + "[Messages]\nMsgReady=a\\qb\n"},
      {"escape at the end", header + "[Messages]\nMsgReady=ab\\\n"},
      {"NUL byte", header + "[Messages]\nMsgReady=a\0b\n"s},
      {"control character", header + "[Messages]\nMsgReady=a\x07" "b\n"},
      {"Latin-1 byte", header + "[Messages]\nMsgReady=Gr\xFC\xDF" "e\n"},
      {"overlong UTF-8", header + "[Messages]\nMsgReady=\xC0\xAF\n"},
      {"UTF-8 surrogate", header + "[Messages]\nMsgReady=\xED\xA0\x80\n"},
      {"UTF-8 cut short", header + "[Messages]\nMsgReady=\xE2\x82"},
      {"UTF-8 beyond U+10FFFF", header + "[Messages]\nMsgReady=\xF4\x90\x80\x80\n"},
      {"line too long", header + "[Messages]\nMsgReady=" + std::string(kMaxLanguageLineLength, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseLanguageFile(c.Text, &error)) << c.What;
    // A refusal must come with a message, since the caller has no other way to say what is wrong.
    EXPECT_FALSE(error.empty()) << c.What;
  }
}

TEST(LanguageFile, CountsAndSizesAreBounded) {
  // The header's two lines count as entries.
  std::string many = std::string(kHeader) + "[Messages]\n";
  // Starting at 2 gives kMaxLanguageEntries - 1 messages, which with the two header entries makes
  // one more than allowed.
  for (size_t i = 2; i <= kMaxLanguageEntries; ++i) many += "M" + std::to_string(i) + "=x\n";
  EXPECT_FALSE(ParseLanguageFile(many));
  // The same number less one is taken.
  many.erase(many.rfind("M"));
  // The last entry was cut from its M onwards; the digits and the x behind it contain no other M.
  // What remains is exactly the limit, so the bound itself is still accepted.
  EXPECT_TRUE(ParseLanguageFile(many));
  // Comments count towards the size, so a file can't pass the limit by holding few entries.
  EXPECT_FALSE(ParseLanguageFile(std::string(kHeader) + "#" + std::string(kMaxLanguageFileSize, 'x')));
}

TEST(LanguageFile, HostileFilesOnDiskAreSkipped) {
  kestrava::test::TempDir dir;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string binary(64 * 1024, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  WriteFile(dir / "binary.lng", binary);
  // One line of a megabyte, and a file beyond the size limit of valid entries.
  WriteFile(dir / "hugeline.lng", std::string(kHeader) + "[Messages]\nMsgReady=" + std::string(1 << 20, 'x'));
  // Each entry is valid and about a thousand bytes long, well below a megabyte line, so it is the
  // total size that matters here.
  std::string big = std::string(kHeader) + "[Messages]\n";
  while (big.size() <= kMaxLanguageFileSize) big += "MsgReady=" + std::string(1000, 'x') + "\n";
  WriteFile(dir / "big.lng", big);
  WriteFile(dir / "latin1.lng", std::string(kHeader) + "[Messages]\nMsgReady=Gr\xFC\xDF" "e\n");
  // A folder can carry the extension too and must be refused like a file that can't be read.
  // missing.lng is never created.
  std::filesystem::create_directory(dir / "folder.lng");
  for (const char* name : {"binary.lng", "hugeline.lng", "big.lng", "latin1.lng", "folder.lng", "missing.lng"}) {
    std::string error;
    EXPECT_FALSE(LoadLanguageFile(dir / name, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // The scan passes over each of them without giving up, so one bad file doesn't stop the others
  // from being offered.
  EXPECT_TRUE(ScanLanguageFiles(dir.path()).empty());
}

TEST(LanguageFile, ScanTakesTheFolderOnlyInNameOrderAndOneFilePerLanguage) {
  kestrava::test::TempDir dir;
  // Both deutsch files have the identifier 1031. b_deutsch.lng is written first, so creation order
  // can't be what makes a_deutsch.lng win.
  WriteFile(dir / "b_deutsch.lng", kHeader);
  WriteFile(dir / "a_deutsch.lng", "[Language]\nName=Deutsch (A)\nID=1031\n");
  WriteFile(dir / "francais.lng", "[Language]\nName=Français\nID=1036\n");
  // This one lacks its identifier, the next has another extension and the last lies in a
  // subfolder. Each would add a third language if it were taken.
  WriteFile(dir / "broken.lng", "[Language]\nName=Broken\n");
  WriteFile(dir / "notes.txt", "[Language]\nName=Text\nID=1040\n");
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub" / "italiano.lng", "[Language]\nName=Italiano\nID=1040\n");
  const std::vector<TLanguageFile> files = ScanLanguageFiles(dir.path());
  // By name the order is a_deutsch, b_deutsch, broken, francais. The second repeats an identifier
  // and the third is refused, which leaves two.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, "Deutsch (A)");
  EXPECT_EQ(files[0].FileName, "a_deutsch.lng");
  EXPECT_EQ(files[1].Id, 1036);
  EXPECT_EQ(files[1].FileName, "francais.lng");
}

// The shipped files load, and every message they translate is one the program has.
TEST(LanguageFile, ShippedFilesLoadAndNameKnownMessages) {
  // The files are read from the source tree, so the test checks what is shipped and not a copy
  // from an earlier build.
  const std::filesystem::path folder = kestrava::test::SourceDir() / "resources" / "lang";
  std::set<std::string> known;
  for (const TMessage& message : BuiltInMessages()) known.insert(std::string(message.Name));
  std::set<int32_t> ids;
  // The names are listed by hand: a new language file is tested only once it is added here and its
  // identifier below.
  for (const char* name : {"english.lng", "deutsch.lng"}) {
    std::string error;
    const std::optional<TLanguageFile> file = LoadLanguageFile(folder / name, &error);
    // Stops before the file is used, because reading through an empty optional is undefined.
    ASSERT_TRUE(file) << name << ": " << error;
    ids.insert(file->Id);
    // A misspelt message name would load without an error and never be shown, so each is looked up
    // among the built-in ones. Messages without a translation are allowed.
    for (const auto& [message, text] : file->Messages) EXPECT_TRUE(known.count(message)) << name << ": " << message;
  }
  EXPECT_EQ(ids, (std::set<int32_t>{1031, 1033}));
}

}  // namespace
