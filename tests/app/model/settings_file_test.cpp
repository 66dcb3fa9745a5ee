// The settings file: typed values that tell missing from wrongly typed, texts that survive any
// byte, hostile files, and several writers at once.
#include "app/model/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "tests/support/test_support.h"

namespace {

using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsKey, ReadsTellMissingFromWronglyTyped) {
  TSettingsFile file("unused");
  file.Parse(
      "[Software/Orlenby/Kestrava/2.9]\n"
      "Text=\"hello\"\n"
      "Number=int:-42\n"
      "Flag=int:7\n"
      "Huge=int:4294967296\n"
      "Broken=int:12abc\n"
      "Unquoted=hello\n");
  const TSettingsKey* key = file.FindKey(kSettingsKeyPath);
  ASSERT_NE(key, nullptr);
  std::string text;
  int32_t number = 0;
  bool flag = false;
  EXPECT_EQ(key->ReadString("Text", text), TSettingRead::Ok);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(key->ReadInteger("Number", number), TSettingRead::Ok);
  EXPECT_EQ(number, -42);
  EXPECT_EQ(key->ReadBool("Flag", flag), TSettingRead::Ok);
  EXPECT_TRUE(flag);
  EXPECT_EQ(key->ReadString("Number", text), TSettingRead::WrongType);
  EXPECT_EQ(key->ReadInteger("Text", number), TSettingRead::WrongType);
  for (const char* bad : {"Huge", "Broken", "Unquoted"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(key->ReadInteger(bad, number), TSettingRead::WrongType);
    EXPECT_EQ(key->ReadString(bad, text), TSettingRead::WrongType);
  }
  EXPECT_EQ(key->ReadString("Absent", text), TSettingRead::Missing);
  EXPECT_EQ(number, -42);
}

TEST(SettingsKey, TextsKeepEveryByteThroughTheFile) {
  TempDir dir;
  TSettingsFile file(dir / "Orlenby" / "Kestrava.ini");
  const std::string texts[] = {"",
                               "plain",
                               "  leading and trailing  ",
                               "quote \" and backslash \\ and \\x41",
                               "key=value; [section] # not a comment",
                               std::string("control \x01\t\r\n\x7f end"),
                               "caf\xc3\xa9 \xe2\x82\xac",
                               std::string("nul \0 inside", 12)};
  TSettingsKey* key = file.OpenKey(kSettingsKeyPath, true);
  for (size_t i = 0; i < std::size(texts); ++i) key->WriteString("T" + std::to_string(i), texts[i]);
  key->WriteInteger("Min", INT32_MIN);
  key->WriteInteger("Max", INT32_MAX);
  ASSERT_TRUE(file.Save());

  TSettingsFile again(file.Path());
  ASSERT_TRUE(again.Load());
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
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 3 + static_cast<long>(std::size(texts)) + 2);
  struct stat st {};
  ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.Path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SettingsFile, HostileFilesGiveNoValuesAndNoCrash) {
  struct Case {
    const char* name;
    std::string contents;
  };
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  const Case cases[] = {
      {"binary garbage", binary},
      {"values outside any section", "W=int:5\nLastDir=\"x\"\n"},
      {"other section only", "[Software/Other]\nW=int:5\n"},
      {"broken section header", "[Software/Orlenby/Kestrava/2.9\nW=int:5\n"},
      {"broken quotes and escapes", "[Software/Orlenby/Kestrava/2.9]\nA=\"open\nB=\"bad \\q escape\"\nC=\"\\x4\"\n"},
      {"too long a text", "[Software/Orlenby/Kestrava/2.9]\nA=\"" + std::string(100000, 'x') + "\"\n"},
      {"too big a file", "[Software/Orlenby/Kestrava/2.9]\n" + std::string(2 << 20, ';')},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / "Kestrava.ini";
    std::ofstream(path, std::ios::binary) << c.contents;
    TSettingsFile file(path);
    EXPECT_TRUE(file.Load());
    const TSettingsKey* key = file.FindKey(kSettingsKeyPath);
    int32_t number = 0;
    std::string text;
    if (key != nullptr) {
      EXPECT_NE(key->ReadInteger("W", number), TSettingRead::Ok);
      for (const char* name : {"A", "B", "C"}) EXPECT_NE(key->ReadString(name, text), TSettingRead::Ok);
    }
  }
  // A settings folder that cannot be made: the values are still read (none), nothing written.
  std::ofstream(dir / "not a folder") << "x";
  TSettingsFile blocked(dir / "not a folder" / "Kestrava.ini");
  bool changeRan = false;
  EXPECT_FALSE(blocked.Update([&](TSettingsFile& f) {
    changeRan = true;
    return f.FindKey(kSettingsKeyPath) == nullptr;
  }));
  EXPECT_TRUE(changeRan);
  // A folder where the file should be cannot be read and is not replaced.
  std::filesystem::create_directory(dir / "folder.ini");
  TSettingsFile folder(dir / "folder.ini");
  EXPECT_FALSE(folder.Load());
  EXPECT_FALSE(folder.Save());
}

TEST(SettingsFile, ConcurrentUpdatesAreNotLost) {
  TempDir dir;
  const std::filesystem::path path = dir / "Orlenby" / "Kestrava.ini";
  constexpr int kWriters = 4, kUpdates = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&path, w] {
      for (int i = 0; i < kUpdates; ++i) {
        TSettingsFile file(path);
        file.Update([&](TSettingsFile& f) {
          TSettingsKey* key = f.OpenKey(kSettingsKeyPath, true);
          int32_t count = 0;
          key->ReadInteger("Count", count);
          key->WriteInteger("Count", count + 1);
          key->WriteInteger("Writer" + std::to_string(w), i + 1);
          return true;
        });
      }
    });
  }
  for (std::thread& t : writers) t.join();
  TSettingsFile file(path);
  ASSERT_TRUE(file.Load());
  int32_t count = 0;
  ASSERT_EQ(file.FindKey(kSettingsKeyPath)->ReadInteger("Count", count), TSettingRead::Ok);
  EXPECT_EQ(count, kWriters * kUpdates);
}

TEST(SettingsFile, DefaultPathFollowsTheConfigFolder) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(TSettingsFile::DefaultPath(), "/somewhere/config/Orlenby/Kestrava.ini");
  }
  ScopedEnv config("XDG_CONFIG_HOME", "relative");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(TSettingsFile::DefaultPath(), "/home/someone/.config/Orlenby/Kestrava.ini");
}

}  // namespace
