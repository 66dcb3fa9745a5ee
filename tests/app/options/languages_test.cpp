// The language list and the current language, the start language, the locale record and the
// pages that follow the language.
#include "app/options/languages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/model/messages.h"
#include "app/model/settings_file.h"
#include "tests/support/test_support.h"

namespace {

// Binary mode writes the bytes as given, line ends included. The temporary stream is destroyed at
// the end of the statement, so the file is closed before a test scans the folder.
void WriteFile(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

class LanguageManagerTest : public ::testing::Test {
 protected:
  // The message table reached through Messages() outlives each test's own manager, so a German or
  // edited text left in it would show up in the next test.
  ~LanguageManagerTest() override { Messages().SetTranslations({}); }
  kestrava::test::TempDir Dir;
};

TEST_F(LanguageManagerTest, ListsEnglishFirstAndSwitchesTheMessages) {
  WriteFile(Dir / "deutsch.lng", "[Language]\nName=Deutsch\nID=1031\n[Messages]\nmsgready=Bereit\n");
  TLanguageManager manager;
  manager.Scan(Dir.path());
  const std::vector<TLanguageEntry> entries = manager.Entries();
  // One entry comes from the file and one is the built-in English, which is told apart by its
  // empty file name.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "English");
  EXPECT_EQ(entries[0].Id, 1033);
  EXPECT_EQ(entries[0].FileName, "");
  EXPECT_EQ(entries[1].FileName, "deutsch.lng");

  manager.SetCurrent(1031);
  EXPECT_EQ(manager.CurrentId(), 1031);
  ASSERT_NE(manager.CurrentFile(), nullptr);
  // Message names are found without regard to case.
  EXPECT_EQ(MsgText("MsgReady"), "Bereit");
  // The file translates a single message, so this one must still come from the built-in texts.
  EXPECT_EQ(MsgText("MsgWait"), "Please wait...");
  // A language without a file falls back to the built-in English, messages included.
  manager.SetCurrent(1036);
  EXPECT_EQ(manager.CurrentId(), 1033);
  EXPECT_EQ(manager.CurrentFile(), nullptr);
  EXPECT_EQ(MsgText("MsgReady"), "Ready");
}

TEST_F(LanguageManagerTest, AnEnglishFileCarriesTheEnglishTexts) {
  WriteFile(Dir / "english.lng", "[Language]\nName=English (edited)\nID=1033\n[Messages]\nMsgReady=Done\n");
  TLanguageManager manager;
  manager.Scan(Dir.path());
  const std::vector<TLanguageEntry> entries = manager.Entries();
  // A file with the ID 1033 takes the place of the built-in English entry instead of adding a
  // second one, so the count stays at one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "English (edited)");
  EXPECT_EQ(entries[0].FileName, "english.lng");
  // SetCurrent is not called here: English is current already, so Scan alone has to bring in the
  // texts of its file.
  EXPECT_EQ(MsgText("MsgReady"), "Done");
}

TEST(StartLanguage, FromTheUserKeyElseTheSystemKey) {
  // One row of stored values and the expected outcome. An empty optional leaves the value out of
  // its key. A name has two fields where it can be stored as a number or as text, so that the
  // wrong type can be tried too.
  struct Case {
    const char* What;
    std::optional<int32_t> UserLanguage;
    std::optional<std::string> UserLanguageText;  // stored with the wrong type
    std::optional<std::string> StrLanguage;
    std::optional<int32_t> StrLanguageNumber;  // stored with the wrong type
    int32_t Id;
    // Whether the start language is to be written to the user's settings, which the rows expect
    // just where it was taken from a valid StrLanguage.
    bool Write;
  };
  // The user's number wins over the system text, as the row with 1031 and "xxx1036" shows. From
  // "LNG1031" the first three characters are skipped and the next four give 1031. A value that is
  // present but unusable gives 0, not 1033; only when nothing is stored is the result 1033 itself.
  const Case cases[] = {
      {"nothing stored", {}, {}, {}, {}, 1033, false},
      {"user language", 1031, {}, "xxx1036", {}, 1031, false},
      {"user language of the wrong type", {}, "1031", {}, {}, 0, false},
      {"system language in characters 4 to 7", {}, {}, "LNG1031", {}, 1031, true},
      {"system language with more after it", {}, {}, "abc1036xyz", {}, 1036, true},
      {"system language too short", {}, {}, "LNG103", {}, 0, false},
      {"system language not a number", {}, {}, "LNG10a1", {}, 0, false},
      {"system language zero", {}, {}, "LNG0000", {}, 0, false},
      {"system language of the wrong type", {}, {}, {}, 1031, 0, false},
  };
  for (const Case& c : cases) {
    // Both keys are made anew for each row, so no value of an earlier row is left in them.
    TSettingsKey user, system;
    if (c.UserLanguage) user.WriteInteger("Language", *c.UserLanguage);
    if (c.UserLanguageText) user.WriteString("Language", *c.UserLanguageText);
    if (c.StrLanguage) system.WriteString("StrLanguage", *c.StrLanguage);
    if (c.StrLanguageNumber) system.WriteInteger("StrLanguage", *c.StrLanguageNumber);
    const TStartLanguage start = StartLanguage(&user, &system);
    EXPECT_EQ(start.Id, c.Id) << c.What;
    EXPECT_EQ(start.WriteLanguage, c.Write) << c.What;
  }
  // Without a system key, or without the user's key.
  TSettingsKey empty;
  // A null key counts as one that stores nothing, for the system's key and the user's alike.
  EXPECT_EQ(StartLanguage(&empty, nullptr).Id, 1033);
  EXPECT_EQ(StartLanguage(nullptr, nullptr).Id, 1033);
}

TEST(LocaleRecord, PrimaryAndSubLanguageFromTheIdentifier) {
  struct Case {
    int32_t Id;
    // The identifier, the primary language and the sub-language, in this order.
    TLocaleRecord Locale;
  };
  // The primary language is the low ten bits and the sub-language the six above them: 2055 is
  // 0x0807, which gives 7 and 2. Bits above the low word stay in the identifier but do not count
  // for the split, so 0x00010407 gives 7 and 1 as 1031 does. An empty low word counts as English,
  // 9 and 1, and an identifier of 0 becomes 1033 as well.
  const Case cases[] = {
      {0, {1033, 9, 1}},          {1033, {1033, 9, 1}},     {1031, {1031, 7, 1}},
      {2055, {2055, 7, 2}},       {1049, {1049, 25, 1}},    {0x00020000, {0x00020000, 9, 1}},
      {0x00010407, {0x00010407, 7, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleFor(c.Id), c.Locale) << c.Id;
}

TEST(HelpPages, TopicsHomePagesAndFixedTexts) {
  EXPECT_EQ(HelpTopicFile(0), "index.html");
  EXPECT_EQ(HelpTopicFile(4), "email.html");
  EXPECT_EQ(HelpTopicFile(5), "general.html");
  // A number without a topic of its own falls back to the index page.
  EXPECT_EQ(HelpTopicFile(99), "index.html");
  // The argument is the primary language, not the whole identifier: 7 stands for 1031 and 2055
  // alike.
  EXPECT_EQ(HomePageName(7), "index-de.html");
  EXPECT_EQ(HomePageName(25), "index-ru.html");
  EXPECT_EQ(HomePageName(5), "index-cz.html");
  EXPECT_EQ(HomePageName(9), "index.html");

  kestrava::test::TempDir dir;
  std::filesystem::create_directory(dir / "help");
  WriteFile(dir / "help" / "index-de.html", "<p>");
  EXPECT_EQ(AboutHomePage(dir.path(), 7), dir / "help" / "index-de.html");
  // A language whose page the help set lacks gets the English contents.
  EXPECT_EQ(AboutHomePage(dir.path(), 12), dir / "help" / "index.html");

  for (const char* name : {"mnuToPDF", "popLoad", "ss_BMP_1sel", "mp_PDF_2all", "sp_TIFF_1sel", "mnuOCR_en_ann",
                           "mnuOCR_barcode_pg", "mnuOCR_pg", "CH_IPTC"})
    EXPECT_TRUE(IsFixedMainWindowText(name)) << name;
  // These are the near misses of the list above: mnuOCR_en is translated while mnuOCR_en_ann is
  // fixed, so the beginning of a name alone does not decide.
  for (const char* name : {"mnuOpen", "mnuOCR_en", "mnuOCR_main", "mnuPages", "mnuSave"})
    EXPECT_FALSE(IsFixedMainWindowText(name)) << name;
}

}  // namespace
