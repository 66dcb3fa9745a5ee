// Per-user file associations, checked with the desktop's own tools (xdg-mime, gio) in private
// XDG folders: a fake system folder with another viewer stands for the system's files.
#include "app/options/file_associations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>

#include "app/model/settings_file.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;

// Creates the missing parent folders first, because a file stream doesn't. An existing file is
// replaced whole.
void WriteFile(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A missing file reads as empty, so a search in a list that was never written finds nothing
// instead of failing.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Exec names a program that exists, because GLib passes over desktop entries whose program can't
// be found. The argument is the finished type list, separated by semicolons.
std::string DesktopFile(std::string_view types) {
  return "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %f\nMimeType=" + std::string(types) + "\n";
}

const std::filesystem::path kProgram = KESTRAVA_PROGRAM;

// Each test runs on layered folders below Dir: the user's data and config, a fake etc, and a fake
// system folder whose viewer is the default for four types. The tests change one layer and compare
// the program's own answer with that of the desktop tools, which read the same variables.
class FileAssociations : public ::testing::Test {
 protected:
  FileAssociations()
      : Home("HOME", Dir.path().string()),
        Data("XDG_DATA_HOME", (Dir / "data").string()),
        Config("XDG_CONFIG_HOME", (Dir / "config").string()),
        DataDirs("XDG_DATA_DIRS", (Dir / "system").string() + ":/usr/share"),
        ConfigDirs("XDG_CONFIG_DIRS", (Dir / "etc").string()),
        Desktop("XDG_CURRENT_DESKTOP", "") {
    // The system's viewer owns every type; the real system's folder comes last (its MIME
    // database).
    std::string types, defaults = "[Default Applications]\n";
    // After the loop, types reads "image/tiff;application/pdf;..." for the viewer's own entry, and
    // defaults has one line for each type below its section heading.
    for (const char* type : {"image/tiff", "application/pdf", "image/vnd.ms-modi", "image/x-dcx"}) {
      types += std::string(type) + ";";
      defaults += std::string(type) + "=viewer.desktop\n";
    }
    WriteFile(Dir / "system" / "applications" / "viewer.desktop", DesktopFile(types));
    // This list lies in the data folder's applications folder, the last place the lookup rules
    // consult, so a list in either config folder overrides it.
    WriteFile(Dir / "system" / "applications" / "mimeapps.list", defaults);
  }

  // Built from the environment on each call, so a variable that a test changes halfway takes
  // effect at once.
  TXdgFolders Folders() const { return TXdgFolders::FromEnvironment(); }
  bool Write(const std::string& type, bool checked) {
    // An empty result means success. Previous is handed to each call, because checking stores the
    // displaced default there and clearing takes it back from there.
    return WriteAssociations(Folders(), kProgram, {{type, checked}}, Previous).empty();
  }
  // What xdg-mime and gio name as the default application of a type.
  static std::string XdgDefault(const std::string& type) {
    // The tool ends its answer with a newline, which is cut off so that the result compares equal
    // to a bare desktop file name.
    std::string out;
    RunTool({"xdg-mime", "query", "default", type}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string GioDefault(const std::string& type) {
    std::string out;
    RunTool({"gio", "mime", type}, &out);
    // The first line looks like "Default application for ...: viewer.desktop". The name runs from
    // behind the first ": " to the end of that line; the lines after it list other applications.
    // Any other opening means no default and gives an empty string.
    const size_t colon = out.find(": ");
    if (out.find("Default application") != 0 || colon == std::string::npos) return {};
    return out.substr(colon + 2, out.find('\n') - colon - 2);
  }
  std::filesystem::path UserList() const { return Dir / "config" / "mimeapps.list"; }

  kestrava::test::TempDir Dir;
  // Declared after Dir because members are initialised in this order and the values are built from
  // Dir's path. They are also destroyed before it.
  ScopedEnv Home, Data, Config, DataDirs, ConfigDirs, Desktop;
  // Lives as long as the fixture, so a default saved by one call is there for a later one in the
  // same test.
  TSettingsKey Previous;
};

TEST_F(FileAssociations, TheBoxesAndTheirTypesComeFromTheMimeDatabase) {
  std::map<std::string, std::string> types;
  // The map is keyed by box name: TIF and TIFF are two boxes with different extensions but one
  // MIME type. A box that is missing would give an empty text and fail its comparison.
  for (const TAssociation& box : AssociationBoxes()) types[box.Box] = box.Extension + " " + box.MimeType;
  EXPECT_EQ(types["DCX"], ".dcx image/x-dcx");
  EXPECT_EQ(types["TIF"], ".tif image/tiff");
  EXPECT_EQ(types["TIFF"], ".tiff image/tiff");
  EXPECT_EQ(types["PDF"], ".pdf application/pdf");
  EXPECT_EQ(types["MDI"], ".mdi image/vnd.ms-modi");
  // The map sorts its keys, so the order of the boxes is checked on the list itself.
  EXPECT_EQ(AssociationBoxes().front().Box, "DCX");
}

TEST_F(FileAssociations, CheckingMakesTheProgramTheDefaultAndClearingGivesTheSystemsBack) {
  if (!HaveTool("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  for (const char* type : {"image/tiff", "application/pdf", "image/vnd.ms-modi", "image/x-dcx"}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(IsAssociated(Folders(), type));
    EXPECT_EQ(XdgDefault(type), "viewer.desktop");
    // An ASSERT, since the checks after it mean nothing if the write failed.
    ASSERT_TRUE(Write(type, true));
    EXPECT_TRUE(IsAssociated(Folders(), type));
    EXPECT_EQ(XdgDefault(type), "kestrava.desktop");
    if (HaveTool("gio")) {
      EXPECT_EQ(GioDefault(type), "kestrava.desktop");
    }
    // No previous default of the user's own: clearing removes the program's entry.
    ASSERT_TRUE(Write(type, false));
    EXPECT_FALSE(IsAssociated(Folders(), type));
    EXPECT_EQ(XdgDefault(type), "viewer.desktop");
    if (HaveTool("gio")) {
      EXPECT_EQ(GioDefault(type), "viewer.desktop");
    }
    // The type must be gone from the user's list altogether. A leftover line would still stand
    // before the system's default.
    EXPECT_EQ(ReadFile(UserList()).find(type), std::string::npos);
  }
  // With no type left the desktop entry goes; it starts the program on the file and claims
  // the types given to the program.
  EXPECT_FALSE(std::filesystem::exists(Dir / "data" / "applications" / "kestrava.desktop"));
  // Both types go in one call and share one desktop entry, which lists them in the order given,
  // with a semicolon after each.
  ASSERT_TRUE(
      WriteAssociations(Folders(), kProgram, {{"image/tiff", true}, {"application/pdf", true}}, Previous).empty());
  const std::string entry = ReadFile(Dir / "data" / "applications" / "kestrava.desktop");
  // The path is expected without quotes, so this holds only while the program's build path has no
  // characters that need quoting.
  EXPECT_NE(entry.find("Exec=" + kProgram.string() + " %f\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=image/tiff;application/pdf;\n"), std::string::npos);
}

TEST_F(FileAssociations, TheUsersPreviousDefaultIsKeptAndPutBack) {
  if (!HaveTool("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  WriteFile(Dir / "data" / "applications" / "painter.desktop", DesktopFile("image/tiff;"));
  // The list has entries for another type in two sections, which must survive, and a tiff value
  // with two programs, which must be kept whole and not just its first name.
  const std::string list = "[Added Associations]\nimage/png=painter.desktop;\n\n[Default Applications]\n"
                           "image/png=painter.desktop\nimage/tiff=painter.desktop;viewer.desktop;\n";
  WriteFile(UserList(), list);
  EXPECT_EQ(XdgDefault("image/tiff"), "painter.desktop");

  ASSERT_TRUE(Write("image/tiff", true));
  EXPECT_EQ(XdgDefault("image/tiff"), "kestrava.desktop");
  std::string kept;
  // The old value is stored under the type's name with a prefix, exactly as it stood in the list,
  // closing semicolon included.
  ASSERT_EQ(Previous.ReadString("kestravaold:image/tiff", kept), TSettingRead::Ok);
  EXPECT_EQ(kept, "painter.desktop;viewer.desktop;");

  // Confirming again with the box still checked writes nothing and keeps the previous owner.
  struct stat before {};
  ::stat(UserList().c_str(), &before);
  const std::string text = ReadFile(UserList());
  // The program is now the default itself. If this call saved the current value again,
  // kestrava.desktop would replace painter.desktop as the previous owner, and clearing could no
  // longer give the user's choice back.
  ASSERT_TRUE(Write("image/tiff", true));
  struct stat after {};
  ::stat(UserList().c_str(), &after);
  // A new inode would show that the file was replaced by another one, and a new modification time
  // that it was written in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(UserList()), text);
  Previous.ReadString("kestravaold:image/tiff", kept);
  EXPECT_EQ(kept, "painter.desktop;viewer.desktop;");

  // Clearing puts the stored value back into the same line, so the list equals the text it started
  // with, byte for byte.
  ASSERT_TRUE(Write("image/tiff", false));
  EXPECT_EQ(XdgDefault("image/tiff"), "painter.desktop");
  // Every other line of the user's list is as it was.
  EXPECT_EQ(ReadFile(UserList()), list);
}

TEST_F(FileAssociations, TheBoxShowsTheEffectiveDefault) {
  // The desktop entry is written directly, because Write would also create a user's list. It has
  // to exist, since a default without a desktop file is skipped.
  WriteFile(Dir / "data" / "applications" / "kestrava.desktop", DesktopEntryText(kProgram, {"image/tiff"}));
  // The system's list names the program and the user's none: the program is the default.
  WriteFile(Dir / "etc" / "mimeapps.list", "[Default Applications]\nimage/tiff=kestrava.desktop\n");
  EXPECT_TRUE(IsAssociated(Folders(), "image/tiff"));
  // A user's choice of another program wins, and a program whose entry is gone is passed over.
  WriteFile(UserList(), "[Default Applications]\nimage/tiff=gone.desktop;viewer.desktop\n");
  EXPECT_FALSE(IsAssociated(Folders(), "image/tiff"));
  // gone.desktop has no file in any applications folder, so the next name in the value is taken.
  EXPECT_EQ(EffectiveDefault(Folders(), "image/tiff"), "viewer.desktop");
  // (xdg-mime tries only the first entry of a list; gio follows the lookup rules.)
  if (HaveTool("gio")) {
    EXPECT_EQ(GioDefault("image/tiff"), "viewer.desktop");
  }
  // A desktop's own list comes before the plain one.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "Test:Other");
  // The file name comes from the first desktop in the variable, in lower case: "Test:Other" leads
  // to test-mimeapps.list. The plain list beside it still names the viewer, so the result changes
  // only if this file is read first.
  WriteFile(Dir / "config" / "test-mimeapps.list", "[Default Applications]\nimage/tiff=kestrava.desktop\n");
  EXPECT_TRUE(IsAssociated(Folders(), "image/tiff"));
  if (HaveTool("xdg-mime")) {
    EXPECT_EQ(XdgDefault("image/tiff"), "kestrava.desktop");
  }
}

TEST_F(FileAssociations, TheDcxTypeIsDefinedForTheUser) {
  if (!HaveTool("update-mime-database") || !HaveTool("gio")) GTEST_SKIP() << "shared-mime-info or gio missing";
  // For this type the write also adds a definition to the user's MIME folder, which has to be
  // there before the extension can be recognised.
  ASSERT_TRUE(Write("image/x-dcx", true));
  EXPECT_TRUE(std::filesystem::exists(Dir / "data" / "mime" / "packages" / "kestrava-dcx.xml"));
  WriteFile(Dir / "pages.dcx", std::string("\xB1\x68\xDE\x3A", 4) + std::string(60, '\0'));
  // The user's MIME database, built again, gives the extension its type.
  std::string out;
  RunTool({"gio", "info", "-a", "standard::content-type", (Dir / "pages.dcx").string()}, &out);
  EXPECT_NE(out.find("image/x-dcx"), std::string::npos) << out;
}

TEST_F(FileAssociations, NothingOutsideTheUsersFoldersIsWritten) {
  // The real system folders, as the program sees them without private settings.
  ScopedEnv dataDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  // These two replace the fixture's system folders, while the user's data and config folders stay
  // inside Dir, where the writes are expected to go.
  ScopedEnv configDirs("XDG_CONFIG_DIRS", "/etc/xdg");
  const auto listing = [] {
    std::vector<std::string> entries;
    for (const char* folder : {"/usr/share/applications", "/usr/share/mime", "/usr/local/share", "/etc/xdg"}) {
      std::error_code ec;
      // The error code overloads keep a missing or unreadable folder from throwing: its listing
      // just ends there.
      for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // lstat describes a link itself and not its target, so replacing a link shows as well.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // Path, size and time down to the nanosecond together show added, removed and rewritten
        // entries.
        entries.push_back(it->path().string() + " " + std::to_string(info.st_size) + " " +
                          std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec));
      }
    }
    return entries;
  };
  const std::vector<std::string> before = listing();
  // TIF and TIFF share image/tiff, so that type is checked twice in a row and the second write
  // must also succeed.
  for (const TAssociation& box : AssociationBoxes()) {
    ASSERT_TRUE(Write(box.MimeType, true)) << box.Box;
    EXPECT_TRUE(IsAssociated(Folders(), box.MimeType)) << box.Box;
  }
  // Clearing is covered by the comparison too. The second clearing of image/tiff finds nothing
  // left to remove and must not count as a failure.
  for (const TAssociation& box : AssociationBoxes()) ASSERT_TRUE(Write(box.MimeType, false)) << box.Box;
  EXPECT_EQ(listing(), before);
}

TEST(MimeAppsList, EditsOnlyTheDefaultOfTheType) {
  struct Case {
    const char* What;
    const char* Before;
    std::optional<std::string> Set;  // nothing: remove
    const char* After;
  };
  // Each After text pins the layout as well as the value. For instance "image/tiff = b.desktop;"
  // is recognised despite its blanks and rewritten on the same line without them, while the
  // comment below it stays.
  const Case cases[] = {
      {"empty file gets a section", "", "kestrava.desktop", "[Default Applications]\nimage/tiff=kestrava.desktop\n"},
      {"section added after others", "[Added Associations]\nimage/png=a.desktop;\n", "kestrava.desktop",
       "[Added Associations]\nimage/png=a.desktop;\n\n[Default Applications]\nimage/tiff=kestrava.desktop\n"},
      {"entry replaced in place", "[Default Applications]\nimage/png=a.desktop\nimage/tiff = b.desktop;\n#x\n",
       "kestrava.desktop", "[Default Applications]\nimage/png=a.desktop\nimage/tiff=kestrava.desktop\n#x\n"},
      {"entry added before the blank lines ending the section",
       "[Default Applications]\nimage/png=a.desktop\n\n[Removed Associations]\nimage/tiff=c.desktop\n",
       "kestrava.desktop",
       "[Default Applications]\nimage/png=a.desktop\nimage/tiff=kestrava.desktop\n\n[Removed Associations]\n"
       "image/tiff=c.desktop\n"},
      {"a similar type is another type", "[Default Applications]\nimage/tiff-fx=a.desktop\n", std::nullopt,
       "[Default Applications]\nimage/tiff-fx=a.desktop\n"},
      {"removal leaves the other sections", "[Removed Associations]\nimage/tiff=c.desktop\n[Default Applications]\n"
       "image/tiff=kestrava.desktop\n", std::nullopt, "[Removed Associations]\nimage/tiff=c.desktop\n[Default Applications]\n"},
  };
  for (const Case& c : cases) {
    TMimeAppsList list;
    list.Parse(c.Before);
    if (c.Set) {
      list.SetDefault("image/tiff", *c.Set);
      EXPECT_EQ(list.Default("image/tiff"), *c.Set) << c.What;
    } else {
      list.RemoveDefault("image/tiff");
      // No default may remain, even when another section still names the type.
      EXPECT_FALSE(list.Default("image/tiff")) << c.What;
    }
    // Compares the complete text, so a lost blank line, comment or foreign section fails the case.
    EXPECT_EQ(list.Serialize(), c.After) << c.What;
  }
}

TEST(DesktopEntry, AProgramPathWithReservedCharactersIsQuoted) {
  const std::string entry = DesktopEntryText("/opt/my apps/kestrava", {});
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/kestrava\" %f\n"), std::string::npos) << entry;
  // Two layers of escaping apply. Inside quotes a dollar sign needs a backslash, and the desktop
  // file's string format doubles that backslash, so the file holds a\\$b, written with four
  // backslashes in this literal.
  const std::string dollar = DesktopEntryText("/opt/a$b/kestrava", {});
  EXPECT_NE(dollar.find("Exec=\"/opt/a\\\\$b/kestrava\" %f\n"), std::string::npos) << dollar;
}

}  // namespace
