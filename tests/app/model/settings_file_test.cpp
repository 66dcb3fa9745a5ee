// The settings file: typed values that tell missing from wrongly typed, texts that survive any
// byte, damaged and unreadable files that are never written over, and several writers at once.
#include "app/model/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;

// Reads in binary so that line breaks compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parses a text held in memory and reads it back by type, so the three answers Ok, WrongType and
// Missing can be told apart without a file on disk.
TEST(SettingsKey, ReadsTellMissingFromWronglyTyped) {
  // The path is not used: this test calls neither Load nor Save.
  TSettingsFile file("unused");
  EXPECT_TRUE(file.Parse(
      "; comment\n"
      "[Software/Orlenby/Kestrava/2.9]\n"
      "Text=\"hello\"\n"
      "Number=int:-42\n"
      "Flag=int:7\n"));
  // The section header parsed above has to match kSettingsKeyPath; for a section that is not there
  // FindKey gives null.
  const TSettingsKey* key = file.FindKey(kSettingsKeyPath);
  ASSERT_NE(key, nullptr);
  std::string text;
  int32_t number = 0;
  bool flag = false;
  EXPECT_EQ(key->ReadString("Text", text), TSettingRead::Ok);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(key->ReadInteger("Number", number), TSettingRead::Ok);
  EXPECT_EQ(number, -42);
  // A flag is stored as an integer, and 7 reads as true just as 1 would.
  EXPECT_EQ(key->ReadBool("Flag", flag), TSettingRead::Ok);
  EXPECT_TRUE(flag);
  // The value is there but of the other type, which is a different answer from Missing for a name
  // that does not exist.
  EXPECT_EQ(key->ReadString("Number", text), TSettingRead::WrongType);
  EXPECT_EQ(key->ReadInteger("Text", number), TSettingRead::WrongType);
  EXPECT_EQ(key->ReadString("Absent", text), TSettingRead::Missing);
  // A refused read leaves the caller's variable alone: number still holds the -42 read before
  // "Text" was tried as an integer. Callers can therefore set a default first and read over it.
  EXPECT_EQ(number, -42);
}

TEST(SettingsKey, TextsKeepEveryByteThroughTheFile) {
  TempDir dir;
  // The folder "Orlenby" does not exist yet; Save has to make it.
  TSettingsFile file(dir / "Orlenby" / "Kestrava.ini");
  // Each text strains another part of the format: outer spaces, quotes and backslashes, the signs
  // that start comments and sections, control characters, UTF-8 and a NUL. The \x41 in the fourth
  // is four characters and must not come back as "A". The last one is given its length, 12, since
  // the constructor would otherwise stop at the NUL after "nul ".
  const std::string texts[] = {"",
                               "plain",
                               "  leading and trailing  ",
                               "quote \" and backslash \\ and \\x41",
                               "key=value; [section] # not a comment",
                               std::string("control \x01\t\r\n\x7f end"),
                               "caf\xc3\xa9 \xe2\x82\xac",
                               std::string("nul \0 inside", 12)};
  TSettingsKey* key = file.OpenKey(kSettingsKeyPath, true);
  // The names T0 to T7 carry the index, by which the loop further down finds the text to compare
  // with.
  for (size_t i = 0; i < std::size(texts); ++i) key->WriteString("T" + std::to_string(i), texts[i]);
  key->WriteInteger("Min", INT32_MIN);
  key->WriteInteger("Max", INT32_MAX);
  ASSERT_TRUE(file.Save());

  // A second object is loaded from disk, so the values compared went through the file and are not
  // those still held in memory.
  TSettingsFile again(file.Path());
  ASSERT_EQ(again.Load(), TSettingsFileState::Read);
  const TSettingsKey* read = again.FindKey(kSettingsKeyPath);
  ASSERT_NE(read, nullptr);
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string value;
    EXPECT_EQ(read->ReadString("T" + std::to_string(i), value), TSettingRead::Ok);
    EXPECT_EQ(value, texts[i]);
  }
  int32_t number = 0;
  EXPECT_EQ(read->ReadInteger("Min", number), TSettingRead::Ok);
  EXPECT_EQ(number, INT32_MIN);
  EXPECT_EQ(read->ReadInteger("Max", number), TSettingRead::Ok);
  EXPECT_EQ(number, INT32_MAX);
  // One line per value: no raw line break or control character reaches the file.
  const std::string stored = ReadText(file.Path());
  // Eight texts and the two integers make ten lines, and three more hold no value: 3 + 8 + 2 = 13.
  // The \r\n inside the sixth text would raise the count if it were written raw.
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 3 + static_cast<long>(std::size(texts)) + 2);
  struct stat st {};
  ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
  // Only the owner may read or write the file. The folder made for it also needs the owner's
  // execute bit to be entered, hence 0700 below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.Path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Writes "Changed" into the key of the file through Update; Update's result.
bool WriteChange(TSettingsFile& file) {
  return file.Update([](TSettingsFile& f) {
    // With true OpenKey makes the section if it is not there, so this works on an empty file as
    // well, such as the one that takes the place of a damaged one.
    f.OpenKey(kSettingsKeyPath, true)->WriteInteger("Changed", 1);
    return true;
  });
}

// Every case goes through the same steps: Load reports the damage and touches nothing, Update
// moves the file aside and writes a new one, and a fresh object then reads the result.
TEST(SettingsFile, ADamagedFileIsKeptBesideAndTheChangeGoesIntoANewOne) {
  struct Case {
    const char* name;
    std::string contents;
  };
  std::string binary;
  // As 131 is odd, every 256 steps pass through all 256 byte values in a scrambled order (0, 131,
  // 6, ...), so the 4096 bytes hold each value 16 times, NUL and control characters among them.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  const std::string section = "[Software/Orlenby/Kestrava/2.9]\n";
  // These lines are valid by themselves, so a case built on them is damaged only by what it adds.
  const std::string settings = "MailHost=\"smtp.example.org\"\nFNMask=\"$F-Seite-##\"\nMRUD1=\"/docs/a.tif\"\n";
  // In the case past the size limit the padding is one long comment line, so the size alone is at
  // fault. 4294967296 is 2^32, which no 32-bit integer holds; cut to 32 bits it would pass for 0.
  const Case cases[] = {
      {"section header without its ]", "[Software/Orlenby/Kestrava/2.9\n" + settings},
      {"larger than the limit", section + settings + std::string(TSettingsFile::kMaxFileSize, ';')},
      {"binary garbage", binary},
      {"values outside any section", settings + section},
      {"a line without a value", section + settings + "MailUser\n"},
      {"a name with a control character", section + "Mail\x01User=\"x\"\n" + settings},
      {"an unclosed quote", section + "MailUser=\"open\n" + settings},
      {"an unknown escape", section + "MailUser=\"bad \\q\"\n" + settings},
      {"a text longer than any the program writes",
       section + "TxtInit=\"" + std::string(TSettingsFile::kMaxTextLength + 1, 'x') + "\"\n" + settings},
      {"an integer beyond 32 bits", section + "W=int:4294967296\n" + settings},
      {"an integer with letters", section + "W=int:12abc\n" + settings},
      {"an unquoted text", section + "MailUser=hello\n" + settings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path path = dir / "Kestrava.ini";
    // The stream is a temporary and closes at the end of the statement, so the contents are on
    // disk before Load reads them.
    std::ofstream(path, std::ios::binary) << c.contents;
    TSettingsFile file(path);
    EXPECT_EQ(file.Load(), TSettingsFileState::Damaged);
    // One bad line makes the whole file count as damaged: not even the valid settings that stand
    // before it are offered.
    EXPECT_EQ(file.FindKey(kSettingsKeyPath), nullptr);
    // Reading alone changes nothing on disk.
    EXPECT_EQ(ReadText(path), c.contents);

    EXPECT_TRUE(WriteChange(file));
    // The problem is still reported although the update succeeded, so that a caller can tell the
    // user where the old file went.
    EXPECT_EQ(file.Problem().State, TSettingsFileState::Damaged);
    EXPECT_EQ(file.Problem().KeptAs, dir / "Kestrava.ini.bad");
    EXPECT_EQ(ReadText(dir / "Kestrava.ini.bad"), c.contents);
    // The new file holds the change alone, and reads whole.
    TSettingsFile again(path);
    // The lines below use FindKey's result unchecked, so the file has to have been read first.
    ASSERT_EQ(again.Load(), TSettingsFileState::Read);
    int32_t changed = 0;
    std::string host;
    EXPECT_EQ(again.FindKey(kSettingsKeyPath)->ReadInteger("Changed", changed), TSettingRead::Ok);
    // MailHost was readable in several of the damaged files, but nothing is carried over from
    // them.
    EXPECT_EQ(again.FindKey(kSettingsKeyPath)->ReadString("MailHost", host), TSettingRead::Missing);
    // The next change finds nothing wrong.
    EXPECT_TRUE(WriteChange(again));
    // Equal to a problem at its defaults: state Read, no error and no kept file.
    EXPECT_EQ(again.Problem(), TSettingsFile::TProblem{});
  }
}

// Damages the same file several times and checks that every earlier copy keeps its contents, up to
// the point where no name is left.
TEST(SettingsFile, AKeptFileIsNeverReplacedByTheNextOne) {
  TempDir dir;
  const std::filesystem::path path = dir / "Kestrava.ini";
  const std::string first = "[first\n", second = "[second\n", third = "[third\n";
  // Takes the second name in advance. The first copy gets the plain ".bad"; the second has to pass
  // over ".2.bad" and becomes ".3.bad".
  std::ofstream(dir / "Kestrava.ini.2.bad") << third;  // a name in use further on
  TSettingsFile file(path);
  std::ofstream(path) << first;
  EXPECT_TRUE(WriteChange(file));
  // Writes over the good file that the update before has just made, so the next update meets
  // damage again.
  std::ofstream(path) << second;
  EXPECT_TRUE(WriteChange(file));
  EXPECT_EQ(file.Problem().KeptAs, dir / "Kestrava.ini.3.bad");
  EXPECT_EQ(ReadText(dir / "Kestrava.ini.bad"), first);
  EXPECT_EQ(ReadText(dir / "Kestrava.ini.2.bad"), third);
  EXPECT_EQ(ReadText(dir / "Kestrava.ini.3.bad"), second);

  // With every name taken the damaged file stays where it is, unwritten.
  for (int n = 4; n <= TSettingsFile::kMaxKeptFiles; ++n)
    std::ofstream(dir / ("Kestrava.ini." + std::to_string(n) + ".bad")) << n;
  std::ofstream(path) << third;
  // Giving up the change is the rule here: writing would mean losing either the damaged file or
  // one of the copies.
  EXPECT_FALSE(WriteChange(file));
  EXPECT_EQ(file.Problem().State, TSettingsFileState::Damaged);
  EXPECT_TRUE(file.Problem().KeptAs.empty());
  EXPECT_EQ(ReadText(path), third);
}

// Tries a file without read permission, a FIFO, a folder and a path whose folder cannot be made.
// In none of them may the change reach the disk.
TEST(SettingsFile, AFileThatCannotBeReadIsNotWrittenOver) {
  const std::string contents = "[Software/Orlenby/Kestrava/2.9]\nMailHost=\"smtp.example.org\"\n";
  // The change still runs (on no values), nothing is written or renamed, and the problem says
  // why the file could not be read (the system's error number, 0 for what is not a file).
  const auto changeRunsAndNothingIsWritten = [&](const std::filesystem::path& path, int error) {
    TSettingsFile file(path);
    bool ran = false;
    const bool written = file.Update([&](TSettingsFile& f) {
      // Set by the callback, so it stays false if the callback does not run, and also if it is
      // handed a file that already has the key.
      ran = f.FindKey(kSettingsKeyPath) == nullptr;
      f.OpenKey(kSettingsKeyPath, true)->WriteInteger("Changed", 1);
      return true;
    });
    // The checks are joined into one result because AsOtherUser hands back what the function
    // returns. Load is called again after the update and must still say Unreadable.
    return ran && !written && file.Load() == TSettingsFileState::Unreadable &&
           file.Problem().State == TSettingsFileState::Unreadable && file.Problem().KeptAs.empty() &&
           file.Problem().Error == error && !std::filesystem::exists(path.string() + ".bad");
  };

  {
    SCOPED_TRACE("no permission to read");
    TempDir dir;
    const std::filesystem::path folder = dir / "Orlenby";
    const std::filesystem::path path = folder / "Kestrava.ini";
    std::filesystem::create_directory(folder);
    std::ofstream(path) << contents;
    ::chmod(path.c_str(), 0);
    if (::geteuid() == 0) {
      // The superuser reads any file: the file and its folder go to another user, who may
      // write the folder but not read the file.
      ::chmod(dir.path().c_str(), 0755);
      ASSERT_EQ(::chown(folder.c_str(), kestrava::test::kOtherUser, kestrava::test::kOtherGroup), 0);
      ASSERT_EQ(::chown(path.c_str(), kestrava::test::kOtherUser, kestrava::test::kOtherGroup), 0);
      // Mode 0 shuts out the owner as well, so the other user gets EACCES on a file of their own.
      EXPECT_TRUE(kestrava::test::AsOtherUser([&] { return changeRunsAndNothingIsWritten(path, EACCES); }));
    } else {
      EXPECT_TRUE(changeRunsAndNothingIsWritten(path, EACCES));
    }
    ::chmod(path.c_str(), 0600);
    // Readable again since the chmod above, the file must still hold the old text.
    EXPECT_EQ(ReadText(path), contents);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    SCOPED_TRACE("a FIFO in its place");
    TempDir dir;
    // Nobody writes into this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "Kestrava.ini").c_str(), 0600), 0);
    EXPECT_TRUE(changeRunsAndNothingIsWritten(dir / "Kestrava.ini", 0));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "Kestrava.ini"));
  }
  {
    SCOPED_TRACE("a folder in its place");
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_TRUE(changeRunsAndNothingIsWritten(dir / "folder.ini", 0));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
    // Save on its own, without a Load or Update before it, must also refuse to replace a folder.
    EXPECT_FALSE(TSettingsFile(dir / "folder.ini").Save());
  }
  {
    // A settings folder that cannot be made: the values are still read (none), nothing written.
    TempDir dir;
    // A regular file stands where the folder should be. Unlike missing permissions, this stops the
    // superuser too.
    std::ofstream(dir / "not a folder") << "x";
    TSettingsFile blocked(dir / "not a folder" / "Kestrava.ini");
    bool changeRan = false;
    // The callback returns true, as it finds no key, so the false from Update can only come from
    // the write that was not possible.
    EXPECT_FALSE(blocked.Update([&](TSettingsFile& f) {
      changeRan = true;
      return f.FindKey(kSettingsKeyPath) == nullptr;
    }));
    EXPECT_TRUE(changeRan);
  }
}

TEST(SettingsFile, FilesThatReadWholeAreNotDamaged) {
  // Edge cases that are still valid: nothing at all, only a comment, only a section of another
  // program, and CRLF line ends with spaces around the name and value and no line break at the
  // end.
  const char* const texts[] = {
      "",
      "; only a comment\n",
      "[Software/Other]\nW=int:5\n",
      "\r\n[Software/Orlenby/Kestrava/2.9]\r\n  W = int:5 \r\n# note\r\nT=\"x\"",
  };
  TempDir dir;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::ofstream(dir / "Kestrava.ini", std::ios::binary) << text;
    TSettingsFile file(dir / "Kestrava.ini");
    EXPECT_EQ(file.Load(), TSettingsFileState::Read);
    EXPECT_TRUE(WriteChange(file));
    EXPECT_EQ(file.Problem().State, TSettingsFileState::Read);
  }
  // All four rounds used the same path, so one look at the end shows that none of them set a file
  // aside.
  EXPECT_FALSE(std::filesystem::exists(dir / "Kestrava.ini.bad"));
  // A file that does not exist counts as read and empty, not as a problem.
  EXPECT_EQ(TSettingsFile(dir / "absent.ini").Load(), TSettingsFileState::Read);
}

TEST(SettingsFile, NothingIsWrittenThatALoadWouldRefuse) {
  TempDir dir;
  TSettingsFile file(dir / "Kestrava.ini");
  TSettingsKey* key = file.OpenKey(kSettingsKeyPath, true);
  // One character over the limit. WriteString reports nothing, and the check below shows that the
  // value was not taken.
  key->WriteString("Long", std::string(TSettingsFile::kMaxTextLength + 1, 'x'));
  EXPECT_FALSE(key->ValueExists("Long"));
  // Texts as long as they may be, more of them than the file may hold.
  const std::string longest(TSettingsFile::kMaxTextLength, 'x');
  // Runs until the texts alone pass the file limit: if that were four times the length of one
  // text, i would go from 0 to 4 and write five.
  for (size_t i = 0; i * longest.size() <= TSettingsFile::kMaxFileSize; ++i)
    key->WriteString("T" + std::to_string(i), longest);
  EXPECT_FALSE(file.Save());
  // The size is refused before a file is made, so no cut-off one is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Kestrava.ini"));
}

// Threads raise one counter through the file. If two of them read the same count, both would write
// the same sum and one step would be lost, so Update has to shut out the others from its read to
// its write.
TEST(SettingsFile, ConcurrentUpdatesAreNotLost) {
  TempDir dir;
  const std::filesystem::path path = dir / "Orlenby" / "Kestrava.ini";
  constexpr int kWriters = 4, kUpdates = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&path, w] {
      for (int i = 0; i < kUpdates; ++i) {
        // A new object for every round, so the writers share nothing in memory and can only meet
        // in the file.
        TSettingsFile file(path);
        file.Update([&](TSettingsFile& f) {
          TSettingsKey* key = f.OpenKey(kSettingsKeyPath, true);
          int32_t count = 0;
          // The result is ignored on purpose: in the very first update "Count" is missing, the
          // read leaves count at 0, and 1 is written.
          key->ReadInteger("Count", count);
          key->WriteInteger("Count", count + 1);
          key->WriteInteger("Writer" + std::to_string(w), i + 1);
          return true;
        });
      }
    });
  }
  // Every writer has to be done before the total is read.
  for (std::thread& t : writers) t.join();
  TSettingsFile file(path);
  ASSERT_EQ(file.Load(), TSettingsFileState::Read);
  int32_t count = 0;
  ASSERT_EQ(file.FindKey(kSettingsKeyPath)->ReadInteger("Count", count), TSettingRead::Ok);
  // 4 writers with 25 updates each make 100; a lower number means lost updates.
  EXPECT_EQ(count, kWriters * kUpdates);
}

TEST(SettingsFile, DefaultPathFollowsTheConfigFolder) {
  {
    // The inner block ends this setting before the next one is made.
    ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(TSettingsFile::DefaultPath(), "/somewhere/config/Orlenby/Kestrava.ini");
  }
  // A relative XDG_CONFIG_HOME is passed over, and the path falls back to .config under HOME.
  ScopedEnv config("XDG_CONFIG_HOME", "relative");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(TSettingsFile::DefaultPath(), "/home/someone/.config/Orlenby/Kestrava.ini");
}

}  // namespace
