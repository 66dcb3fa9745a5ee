// The settings rules: the first start, the reading classes with their bad-value rules, a round
// trip of every typed value, the mail password, the command-line modes, the recent-file list
// and the window placement.
#include "app/model/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <variant>

#include "app/model/secret_store.h"
#include "app/model/settings_file.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// A secret store in memory that can be switched off.
class TMemorySecrets : public TSecretStore {
 public:
  // While this is false, Store fails and Lookup finds nothing, but the map keeps its entries, so a
  // test that flips the switch must clear them itself.
  bool On = true;
  std::map<std::string, std::string> Secrets;
  bool Available() override { return On; }
  bool Store(const std::string& name, const std::string& secret) override {
    if (!On) return false;
    // An empty secret erases the entry, so the map never holds empty passwords and its size counts
    // the real ones.
    if (secret.empty()) {
      Secrets.erase(name);
    } else {
      Secrets[name] = secret;
    }
    return true;
  }
  std::optional<std::string> Lookup(const std::string& name) override {
    // The contains test has to come before the index below, because operator[] would insert an
    // empty entry for an unknown name.
    if (!On || !Secrets.contains(name)) return std::nullopt;
    return Secrets[name];
  }
};

// Each test gets a fresh folder, an empty secret store and an environment pointing at both, so
// reading and writing settings never touches the user's own files. Tests may change Env between
// calls to play a different machine.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    // The closing slash matters: the expected paths are built by plain concatenation, as in docs +
    // "TIFF_files".
    Env.DocsFolder = Docs.path().string() + "/";
    // The odd origin 10, 20 turns up again as the first-start values of L and T, which a work area
    // at 0, 0 could not tell from plain zeros.
    Env.PrimaryWorkArea = {10, 20, 1900, 1000};
    Env.MailProgramFound = true;
    Env.FirstRunPaintProgram = "/usr/bin/xdg-open";
    // Env only points at the store; both are members of the fixture, and Env is declared later, so
    // it is destroyed first.
    Env.Secrets = &Secrets;
  }

  // Starts from a new TSettings on each call, so nothing from an earlier read can hide a value
  // that ReadSettings failed to set. The result is copied out only when the caller passes a
  // pointer.
  TSettings Read(const TSettingsKey& key, TSettingsReadResult* result = nullptr) {
    TSettings s;
    const TSettingsReadResult r = ReadSettings(key, Env, s);
    if (result != nullptr) *result = r;
    return s;
  }

  // The key as a first start writes it, with the page view's zoom as the window hands it in.
  TSettingsKey FirstStartKey() {
    // Reading an empty key is what fills in the first-start values; writing them into a second key
    // gives a complete, valid key that tests then spoil one value at a time.
    TSettingsKey empty;
    TSettings s = Read(empty);
    s.AutoFit = true;
    s.Zoom = 100;
    TSettingsKey key;
    WriteSettings(key, Env, s);
    return key;
  }

  TempDir Docs;
  TMemorySecrets Secrets;
  TSettingsEnvironment Env;
};

using TExpected = std::variant<std::string, int32_t>;

// Takes the defaults through a real file and checks three things: every expected name is there
// with its type, the number of stored entries matches, and the default folders exist.
TEST_F(SettingsTest, FirstStartWritesTheDefaults) {
  TSettingsKey empty;
  TSettingsReadResult result;
  Read(empty, &result);
  EXPECT_TRUE(result.FirstRunDefaultsApplied);

  const std::string docs = Env.DocsFolder;
  // The variant's alternative fixes the stored type as well as the value: Pr_Width is the text "4"
  // while DPI_idx is the integer 2. Flags are expected as the integers 0 and 1, and colours as
  // decimal numbers, so 8421504 for MainBackgr is the 0x808080 of the black-background test.
  const std::map<std::string, TExpected> expected = {
      {"LastDir", docs + "TIFF_files"}, {"LastSaveAsFolder", ""}, {"ScanName", ""},
      {"OutputFolder", docs + "Kestrava_Output"}, {"StampFolder", docs + "TIFF_stamps"},
      {"St_File", docs + "TIFF_stamps"}, {"FNMask", "$F-Page-##"}, {"FNMask2", "$F-Split-##"},
      {"MailPort", "465"}, {"MailHost", ""}, {"MailUser", ""}, {"MailFrom", ""}, {"MailReplyTo", ""},
      {"TxtInit", ""}, {"MdiConverter", ""}, {"FPanel1", 0}, {"FPanel2", 0}, {"FPanel_Merge", 0},
      {"TB1", 1}, {"TB2", 1}, {"TB3", 1}, {"TB4", 1}, {"TB5", 1}, {"TB6", 1}, {"TB7", 1}, {"TB8", 1},
      {"TB9", 1}, {"TB10", 1}, {"TB11", 1}, {"TB12", 1}, {"TB13", 1}, {"TB14", 1}, {"TB15", 1}, {"TB16", 1},
      {"TB17", 1}, {"SendToExtMail", 1}, {"BMPPath", "/usr/bin/xdg-open"}, {"UseSaveAsPath", 0},
      {"SaveAsPath", ""}, {"Pr_TopMargin", "0"}, {"Pr_LeftMargin", "0"}, {"Pr_RightMargin", "0"},
      {"Pr_BottomMargin", "0"}, {"Pr_Width", "4"}, {"Pr_Height", "6"}, {"Pr_Gamma", "1"}, {"DPI_idx", 2},
      {"St_TopMargin", "0"}, {"St_LeftMargin", "0"}, {"St_SWidth", "0"}, {"St_SHeight", "0"},
      {"St_Position", 1}, {"St_Mode", 1}, {"St_Mode2", 1}, {"BC_TopMargin", "-20"}, {"BC_LeftMargin", "20"},
      {"BC_SWidth", "0"}, {"BC_SHeight", "0"}, {"BC_Position", 3}, {"BC_Mode", 1}, {"BC_Mode2", 1},
      {"BC_Code", "9771210107001"}, {"BC_Type", 1}, {"Pr_Position", 5}, {"Pr_Size", 1}, {"Pr_Units", 0},
      {"Pr_Collate", 1}, {"Pr_Annotations", 1}, {"Pr_PrintAndClose", 0}, {"CopyAnnotations", 0},
      {"RemoveAnnotations", 0}, {"BC_SSL", 1}, {"ShowFP", 1}, {"W", 988}, {"H", 555}, {"L", 10}, {"T", 20},
      {"Splitter", 565}, {"Maximized", 0}, {"MainBackgr", 8421504}, {"ThBackgr", 12632256},
      {"FNBackgr", 6579300}, {"FNText", 16777215}, {"colA1", 0}, {"colA2", 255}, {"colA3", 8421631},
      {"colA4", 16711680}, {"colA5", 65535}, {"colA6", 255}, {"colA7", 0}, {"colA8", 14869218},
      {"DefColorCompression", 2}, {"DefGrayCompression", 1}, {"DefBWCompression", 3}, {"ScanType", 1},
      {"ScanDPI", 150}, {"ScanDialog", 1}, {"DefCompression", 6}, {"DefPhotometry", 4},
      {"ScanInsertBefore", 0}, {"szA1", 2}, {"szA2", 2}, {"szA4", 2}, {"szA5", 32}, {"szA6", 24},
      {"ThBorder", 255}, {"InfoText", 0}, {"ThSize", 120}, {"Exclusive", 1}, {"ReadOnlyForUsers", 0},
      {"OneInstance", 0}, {"NetFolder", 0}, {"WarningRO", 1}, {"WarningNew", 1}, {"Backup", 1},
      {"ForceCompression", 0}, {"DPI", 1}, {"PageConvert", 1}, {"ExtBMP", 0}, {"ZoomFilter", 9},
      {"Language", 1033}};
  TSettingsFile file(Docs / "settings.ini");
  WriteSettings(*file.OpenKey(kSettingsKeyPath, true), Env, Read(empty));
  ASSERT_TRUE(file.Save());
  // A second object on the same path makes the values come from disk and not from the memory of
  // the one that wrote them.
  TSettingsFile written(file.Path());
  ASSERT_EQ(written.Load(), TSettingsFileState::Read);
  const TSettingsKey* key = written.FindKey(kSettingsKeyPath);
  // This has to stop the test, since the loop below dereferences the key.
  ASSERT_NE(key, nullptr);
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    if (const auto* text = std::get_if<std::string>(&value)) {
      std::string stored;
      EXPECT_EQ(key->ReadString(name, stored), TSettingRead::Ok);
      EXPECT_EQ(stored, *text);
    } else {
      // Zero is also the expected value of many entries, so the status check on the next line is
      // what catches a missing one.
      int32_t stored = 0;
      EXPECT_EQ(key->ReadInteger(name, stored), TSettingRead::Ok);
      EXPECT_EQ(stored, std::get<int32_t>(value));
    }
  }
  // Nothing else: no password, no view values the window did not hand in.
  std::ifstream in(file.Path());
  int lines = 0;
  // Adds 1 for each line with an equals sign, so the section line does not count. With each
  // expected name already found above, an equal total means there is no further entry.
  for (std::string line; std::getline(in, line);) lines += line.find('=') != std::string::npos;
  EXPECT_EQ(lines, static_cast<int>(expected.size()));
  // The default folders were made.
  for (const char* folder : {"TIFF_files", "Kestrava_Output", "TIFF_stamps"})
    EXPECT_TRUE(std::filesystem::is_directory(Docs / folder)) << folder;
}

// A bad value in the main block throws away more than itself: the whole first-start set goes back
// to its defaults, including good values and ones stored outside the block. Values that are not in
// the set survive.
TEST_F(SettingsTest, OneBadValueOfTheMainBlockResetsTheFirstStartSet) {
  TSettingsKey key = FirstStartKey();
  key.WriteInteger("W", 1200);            // main block, read before the bad value
  key.WriteInteger("St_Position", 7);     // first-start set, outside the block
  key.WriteInteger("DPI_idx", 4);         // first-start set, outside the block
  key.WriteString("FNMask", "$F-##-x");   // not in the set
  key.WriteInteger("Language", 1031);     // not in the set
  TSettingsReadResult result;
  // This first read proves that the changed values are acceptable as they stand, so the resets in
  // the loop can only come from the one bad value added there.
  TSettings s = Read(key, &result);
  EXPECT_FALSE(result.FirstRunDefaultsApplied);
  EXPECT_EQ(s.W, 1200);
  EXPECT_EQ(s.St_Position, 7);

  struct Case {
    const char* name;
    bool asText;  // the bad value is a text (else it is missing)
  };
  for (const Case c : {Case{"ThSize", true}, Case{"ZoomFilter", false}, Case{"Pr_Collate", true}}) {
    SCOPED_TRACE(c.name);
    // Each case spoils its own copy, so the cases do not add up.
    TSettingsKey bad = key;
    if (c.asText) {
      // The text looks like a number and is still bad: the stored type decides, not whether the
      // content could be converted.
      bad.WriteString(c.name, "12");
    } else {
      bad.DeleteValue(c.name);
    }
    s = Read(bad, &result);
    EXPECT_TRUE(result.FirstRunDefaultsApplied);
    // The 1200 was readable and came before the bad value, yet it is replaced too, so no half-read
    // block remains.
    EXPECT_EQ(s.W, 988);
    EXPECT_EQ(s.St_Position, 1);
    EXPECT_EQ(s.DPI_idx, 2);
    EXPECT_EQ(s.BC_TopMargin, "-20");
    // The mask and the language below are outside the first-start set and keep what was stored.
    EXPECT_EQ(s.FNMask, "$F-##-x");
    EXPECT_EQ(s.Language, 1031);
  }
}

// The counterpart of the test above: here each bad value is replaced alone, or with its small
// block, and the first-start set is not applied.
TEST_F(SettingsTest, BadValuesOutsideTheMainBlockTakeTheirOwnDefault) {
  TSettingsKey key = FirstStartKey();
  key.WriteInteger("W", 1200);
  key.WriteString("DPI_idx", "4");     // own: wrong type
  key.DeleteValue("St_Mode");          // own: missing
  key.WriteInteger("FNMask", 5);       // text stored as a number
  // For the port an empty text counts as bad and gives "465", although it has the right type.
  key.WriteString("MailPort", "");     // empty text
  key.WriteString("TB5", "no");        // one of the tool-bar block
  // A readable false beside the unreadable TB5: the tool bars fall back as one block, so this
  // value is lost as well.
  key.WriteBool("TB6", false);
  // The first-start value is false, so a true afterwards shows that the stored value was used.
  key.WriteBool("Pr_PrintAndClose", true);
  key.WriteString("BC_SSL", "x");      // own inside the main block
  TSettingsReadResult result;
  const TSettings s = Read(key, &result);
  EXPECT_FALSE(result.FirstRunDefaultsApplied);
  // W belongs to the main block; that it still has 1200 shows the block was not reset by any of
  // the bad values.
  EXPECT_EQ(s.W, 1200);
  EXPECT_EQ(s.DPI_idx, 2);
  EXPECT_EQ(s.St_Mode, 1);
  EXPECT_EQ(s.FNMask, "$F-Page-##");
  EXPECT_EQ(s.MailPort, "465");
  EXPECT_TRUE(s.TB[5]);  // the whole block shows every tool bar
  EXPECT_TRUE(s.Pr_PrintAndClose);
  EXPECT_TRUE(s.BC_SSL);
}

// Two black backgrounds together are not taken as they are. Without a value stored under A they
// trigger the first-start set; with one, MainBackgr takes that value and ThBackgr stays 0.
TEST_F(SettingsTest, BlackBackgroundsLookForTheStoredStripColour) {
  TSettingsKey key = FirstStartKey();
  key.WriteInteger("MainBackgr", 0);
  key.WriteInteger("ThBackgr", 0);
  // Serves as a marker: it returns to 988 only if the whole first-start set was applied.
  key.WriteInteger("W", 1200);
  TSettingsReadResult result;
  TSettings s = Read(key, &result);
  EXPECT_TRUE(result.FirstRunDefaultsApplied);
  EXPECT_EQ(s.MainBackgr, 0x808080);
  EXPECT_EQ(s.W, 988);
  // Only this value is added to the same key, so the different outcome of the second read depends
  // on it alone.
  key.WriteInteger("A", 0x123456);
  s = Read(key, &result);
  EXPECT_FALSE(result.FirstRunDefaultsApplied);
  EXPECT_EQ(s.MainBackgr, 0x123456);
  EXPECT_EQ(s.ThBackgr, 0);
}

// Gives the texts and numbers distinct values where it can, so that two mixed-up names would show,
// then writes, reloads from disk and compares the whole struct.
TEST_F(SettingsTest, EveryTypedValueRoundTrips) {
  // The folder must exist, because reading replaces a LastDir that is not there with the default
  // folder.
  std::filesystem::create_directories(Docs / "elsewhere");
  // This file must exist too: with a missing program in BMPPath, reading turns ExtBMP off and the
  // comparison would fail.
  std::ofstream(Docs / "paint") << "#!/bin/sh\n";
  TSettings s = Read(TSettingsKey());
  int counter = 1000;
  const auto text = [&] { return "text " + std::to_string(++counter) + " \"q\" \\ "; };
  s.LastDir = (Docs / "elsewhere").string();
  for (std::string* t : {&s.LastSaveAsFolder, &s.ScanName, &s.OutputFolder, &s.StampFolder, &s.St_File,
                         &s.MailHost, &s.MailUser, &s.MailFrom, &s.MailReplyTo, &s.TxtInit, &s.MdiConverter, &s.SaveAsPath,
                         &s.Pr_TopMargin, &s.Pr_LeftMargin, &s.Pr_RightMargin, &s.Pr_BottomMargin, &s.Pr_Width,
                         &s.Pr_Height, &s.Pr_Gamma, &s.St_TopMargin, &s.St_LeftMargin, &s.St_SWidth,
                         &s.St_SHeight, &s.BC_TopMargin, &s.BC_LeftMargin, &s.BC_SWidth, &s.BC_SHeight,
                         &s.BC_Code})
    *t = text();
  // Trimmed on writing: give these no outer blanks.
  s.MailHost = "smtp.example.org";
  s.MailUser = "ann";
  s.MailFrom = "ann@example.org";
  s.MailReplyTo = "desk@example.org";
  s.TxtInit = "init";
  // Both masks contain a #, since reading appends -## to a mask without one and the value would
  // then come back changed.
  s.FNMask = "$F-p-###";
  s.FNMask2 = "$D-s-#";
  s.MailPort = "587";
  s.MailPassword = "secret pass";
  s.BMPPath = (Docs / "paint").string();
  s.Splitter2 = 321;
  // Apart from SendToExtMail, the flags set by name from here down to ExtBMP get the opposite of
  // their first-start value, so one that fell back to its default would be noticed.
  s.FPanel1 = s.FPanel2 = s.FPanel_Merge = true;
  // Sets entries 0, 3, 6 and so on and clears the others; a shift by one in the numbering would
  // change the pattern.
  for (size_t i = 0; i < s.TB.size(); ++i) s.TB[i] = i % 3 == 0;
  s.SendToExtMail = s.UseSaveAsPath = s.Pr_PrintAndClose = s.CopyAnnotations = s.RemoveAnnotations = true;
  s.Pr_Collate = s.Pr_Annotations = s.BC_SSL = s.ShowFP = s.ScanDialog = false;
  s.Maximized = s.ScanInsertBefore = s.ReadOnlyForUsers = s.OneInstance = s.NetFolder = true;
  s.Exclusive = s.WarningRO = s.WarningNew = s.Backup = s.DPI = s.PageConvert = false;
  s.ForceCompression = s.ExtBMP = true;
  for (int32_t* n : {&s.DPI_idx, &s.St_Position, &s.St_Mode, &s.St_Mode2, &s.BC_Position, &s.BC_Mode,
                     &s.BC_Mode2, &s.BC_Type, &s.Pr_Position, &s.Pr_Size, &s.Pr_Units, &s.W, &s.H, &s.L, &s.T,
                     &s.Splitter, &s.MainBackgr, &s.ThBackgr, &s.FNBackgr, &s.FNText, &s.DefColorCompression,
                     &s.DefGrayCompression, &s.DefBWCompression, &s.ScanType, &s.ScanDPI, &s.DefCompression,
                     &s.DefPhotometry, &s.szA1, &s.szA2, &s.szA4, &s.szA5, &s.szA6, &s.ThBorder, &s.InfoText,
                     &s.ThSize, &s.ZoomFilter, &s.Language})
    *n = ++counter;
  // Must follow the loop above, which also fills L. The negative number checks that the sign
  // survives the file.
  s.L = -1700;  // left of the primary screen
  for (int32_t& c : s.colA) c = ++counter;
  s.AutoFit = false;
  s.Zoom = 250;

  TSettingsFile file(Docs / "round.ini");
  WriteSettings(*file.OpenKey(kSettingsKeyPath, true), Env, s);
  ASSERT_TRUE(file.Save());
  TSettingsFile again(file.Path());
  ASSERT_EQ(again.Load(), TSettingsFileState::Read);
  TSettingsReadResult result;
  // The secret store in Env is the same one the writing used, and that is how the password gets
  // back although the file does not contain it.
  const TSettings back = Read(*again.FindKey(kSettingsKeyPath), &result);
  EXPECT_FALSE(result.FirstRunDefaultsApplied);
  EXPECT_TRUE(back == s);
  EXPECT_EQ(back.MailPassword, "secret pass");
}

// Runs the same write with the secret service on and off. In neither case may the password, or
// even its name, be in the file; with the service off the password is simply not kept.
TEST_F(SettingsTest, MailPasswordNeverReachesTheFile) {
  TSettings s = Read(TSettingsKey());
  // The outer blanks are gone when the password comes back, and the search in the file uses the
  // bare word so that it matches with or without them.
  s.MailPassword = "  hunter2 ";
  for (const bool serviceRuns : {true, false}) {
    SCOPED_TRACE(serviceRuns);
    Secrets.On = serviceRuns;
    // Without this the entry stored in the first round would still be counted in the second, where
    // none is expected.
    Secrets.Secrets.clear();
    TSettingsFile file(Docs / "mail.ini");
    TSettingsKey* key = file.OpenKey(kSettingsKeyPath, true);
    // Writing must remove an entry that is already in the key, not merely refrain from adding one.
    key->WriteString("MailPassword", "left by an old version");
    WriteSettings(*key, Env, s);
    ASSERT_TRUE(file.Save());
    std::ifstream in(file.Path());
    const std::string stored(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    EXPECT_EQ(stored.find("MailPassword"), std::string::npos);
    EXPECT_EQ(Secrets.Secrets.size(), serviceRuns ? 1u : 0u);
    const TSettings back = Read(*file.FindKey(kSettingsKeyPath));
    // With the service off, reading gives an empty password and no error.
    EXPECT_EQ(back.MailPassword, serviceRuns ? "hunter2" : "");
  }
}

// These values are checked against the machine when they are read: folders, programs and the
// sample stamp must exist, whatever the key says.
TEST_F(SettingsTest, ValuesThatDependOnTheMachine) {
  TSettingsKey key = FirstStartKey();
  key.WriteString("LastDir", (Docs / "gone").string());
  // The mask has no #, so reading completes it to Extract-##.
  key.WriteString("FNMask", "Extract");
  key.WriteBool("ExtBMP", true);
  key.WriteString("BMPPath", (Docs / "no-such-program").string());
  // With the code missing and the type at 9, both come back as the first-start pair 9771210107001
  // and 1.
  key.DeleteValue("BC_Code");
  key.WriteInteger("BC_Type", 9);
  key.WriteBool("SendToExtMail", true);
  // Changed only after the key was made, as if the mail program had been removed since; the stored
  // true is then read as false.
  Env.MailProgramFound = false;
  const TSettings s = Read(key);
  EXPECT_EQ(s.LastDir, Env.DocsFolder + "TIFF_files");
  EXPECT_EQ(s.FNMask, "Extract-##");
  EXPECT_FALSE(s.ExtBMP);
  EXPECT_EQ(s.BC_Code, "9771210107001");
  EXPECT_EQ(s.BC_Type, 1);
  EXPECT_FALSE(s.SendToExtMail);
  // With the sample stamp in place it is the default stamp file.
  std::ofstream(Docs / "TIFF_stamps" / "stamp_sample.bmp") << "BM";
  // The stream above cannot create folders, so this relies on TIFF_stamps having been made by the
  // earlier settings calls. An empty key is read because St_File is a default here, not a stored
  // value.
  EXPECT_EQ(Read(TSettingsKey()).St_File, Env.DocsFolder + "TIFF_stamps/stamp_sample.bmp");
}

TEST_F(SettingsTest, WritingLeavesOutEmptyFoldersAndTrimsTexts) {
  TSettings s = Read(TSettingsKey());
  // An empty folder in the settings means leave the stored one alone, so the values put into the
  // key below must survive the write.
  s.LastDir.clear();
  s.OutputFolder.clear();
  // Blanks, tabs and line ends are all removed, at both ends.
  s.MailHost = "\t smtp.example.org \r\n";
  TSettingsKey key;
  key.WriteString("LastDir", "/kept");
  key.WriteString("OutputFolder", "/kept too");
  WriteSettings(key, Env, s);
  std::string text;
  key.ReadString("LastDir", text);
  EXPECT_EQ(text, "/kept");
  key.ReadString("OutputFolder", text);
  EXPECT_EQ(text, "/kept too");
  key.ReadString("MailHost", text);
  EXPECT_EQ(text, "smtp.example.org");
}

// View-only wins over read-only in either order, and the switches work in both letter cases. An
// administrator is exempt from the read-only setting but not from a switch.
TEST(DocMode, FollowsTheSwitchesAndTheUsersRights) {
  struct Case {
    std::vector<std::string> arguments;
    // The first flag makes a start without switches read-only, unless the second is true.
    bool readOnlyForUsers, admin;
    TDocMode mode;
  };
  const Case cases[] = {
      {{}, false, false, dmNormal},
      {{"/tmp/a.tif"}, false, false, dmNormal},
      {{"/tmp/a.tif", "/R"}, false, false, dmReadOnly},
      {{"/r"}, false, true, dmReadOnly},
      {{"/l"}, false, false, dmViewOnly},
      {{"/r", "/L"}, false, false, dmViewOnly},
      {{"/L", "/r"}, false, false, dmViewOnly},
      {{"/tmp/a.tif", "x", "/r"}, false, false, dmNormal},  // only the first two count
      {{"/tmp/a.tif"}, true, false, dmReadOnly},
      {{"/tmp/a.tif"}, true, true, dmNormal},
      {{"/tmp/a.tif", "/l"}, true, true, dmViewOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(DocModeFromArguments(c.arguments, c.readOnlyForUsers, c.admin), c.mode);
  }
  EXPECT_EQ(TitleSuffixFor(dmNormal), "");
  EXPECT_EQ(TitleSuffixFor(dmReadOnly), " (ReadOnly)");
  EXPECT_EQ(TitleSuffixFor(dmViewOnly), " (ReadOnly)");
}

// Nine files fill the list exactly, so the tenth new one has to push the oldest out.
TEST(RecentFiles, NewestFirstNineAtMost) {
  TSettingsKey key;
  for (int i = 1; i <= 9; ++i) AddRecentFile(key, "/docs/f" + std::to_string(i) + ".tif");
  auto files = RecentFiles(key);
  EXPECT_EQ(files[0], "/docs/f9.tif");
  EXPECT_EQ(files[8], "/docs/f1.tif");
  // A file already listed keeps its place and changes nothing.
  AddRecentFile(key, "/docs/f5.tif");
  EXPECT_EQ(RecentFiles(key), files);
  // Another letter case is another file.
  AddRecentFile(key, "/docs/F5.tif");
  files = RecentFiles(key);
  // The list went from f9 to f1; F5 goes in front, the rest move down one place, and f1 falls off
  // the end.
  EXPECT_EQ(files[0], "/docs/F5.tif");
  EXPECT_EQ(files[1], "/docs/f9.tif");
  EXPECT_EQ(files[8], "/docs/f2.tif");  // the oldest dropped
  ClearRecentFiles(key);
  for (const std::string& f : RecentFiles(key)) EXPECT_EQ(f, "");
  AddRecentFile(key, "/docs/again.tif");
  EXPECT_EQ(RecentFiles(key)[0], "/docs/again.tif");
  // Unused places still exist after clearing and read as empty texts, so indexing them is allowed.
  EXPECT_EQ(RecentFiles(key)[1], "");
}

// Stored positions may come from another set of screens or be damaged, so each case gives what was
// stored and where the window must end up.
TEST(WindowPlacement, KeepsTheWindowOnTheScreens) {
  const std::vector<TScreenRect> one = {{0, 0, 1920, 1040}};
  // The rectangles are left, top, width and height: the second screen starts at -1280 and is 1280
  // wide, so it ends where the main one begins. A negative left is therefore valid here.
  const std::vector<TScreenRect> two = {{-1280, 0, 1280, 1000}, {0, 0, 1920, 1040}};
  // Its size replaces a stored size that does not fit, as with the width of 5000 on a screen of
  // 1920.
  const TScreenRect design{0, 0, 988, 555};
  struct Case {
    const char* name;
    TScreenRect stored;
    const std::vector<TScreenRect>* screens;
    bool otherInstance;
    TScreenRect expected;
  };
  // The right edge gives 1920 - 988 = 932 and the bottom edge 1040 - 555 = 485. A second window
  // moves by 30 both ways, from 100, 50 to 130, 80; if it passes both edges it goes to 0, 0 and
  // not to 932, 485. The INT32_MAX case needs sums that do not overflow 32 bits.
  const Case cases[] = {
      {"as stored", {100, 50, 988, 555}, &one, false, {100, 50, 988, 555}},
      {"second window shifted", {100, 50, 988, 555}, &one, true, {130, 80, 988, 555}},
      {"beyond the right edge pulled back", {1500, 50, 988, 555}, &one, false, {932, 50, 988, 555}},
      {"beyond the bottom edge pulled up", {100, 900, 988, 555}, &one, false, {100, 485, 988, 555}},
      {"left of the screens", {-3000, -40, 988, 555}, &one, false, {0, 0, 988, 555}},
      {"on the left screen", {-1200, 100, 988, 555}, &two, false, {-1200, 100, 988, 555}},
      {"wider than the screens", {0, 0, 5000, 555}, &one, false, {0, 0, 988, 555}},
      {"second window beyond both edges", {1500, 900, 988, 555}, &one, true, {0, 0, 988, 555}},
      {"huge values", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, &one, true, {0, 0, 988, 555}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceWindow(c.stored, *c.screens, c.otherInstance, design), c.expected);
  }
}

}  // namespace
