// User folders, example files, the clean-up of temporary files and the session routines.
#include "app/model/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace {

using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;

// A file that can't be opened reads as an empty string, so comparing the result with a non-empty
// text also proves that the file exists.
std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// HOME and the two XDG variables point into a fresh folder, so the answers depend on what the test
// creates there and not on the account running it.
TEST(GetDir, KnownKindsAndFallbacks) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").string());
  ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
  // Without a documents folder: the program's folder in the data folder.
  EXPECT_EQ(GetDir("mydocuments"), (home / "data" / "Kestrava").string() + "/");
  // The same question gets a new answer once the folder exists, so GetDir must look at the disk on
  // each call and not remember an earlier result.
  std::filesystem::create_directory(home / "Documents");
  EXPECT_EQ(GetDir("mydocuments"), (home / "Documents").string() + "/");
  // Pictures have no fallback as documents do: the answer stays empty until the folder exists.
  EXPECT_EQ(GetDir("mypictures"), "");
  std::filesystem::create_directory(home / "Pictures");
  EXPECT_EQ(GetDir("mypictures"), (home / "Pictures").string() + "/");
  const std::string temp = GetDir("temp");
  // This must be an ASSERT, because back() on an empty string below is undefined.
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  EXPECT_EQ(temp.back(), '/');
  // The name is appended without a separator, so this relies on the closing slash too. A file
  // called kestrava_app_tests must lie in that folder, so renaming that target breaks the test.
  EXPECT_TRUE(std::filesystem::exists(GetDir("pf") + "kestrava_app_tests"));

  for (const char* kind : {"commondocs", "win", "sys32", "sys64", "nonsense", ""}) EXPECT_EQ(GetDir(kind), "") << kind;
}

// The program's folder in $XDG_CACHE_HOME, else in ~/.cache; looking it up makes nothing.
TEST(CacheFolder, OfTheXdgCacheFolderOrOfTheHomesCacheFolder) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  {
    ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").string());
    EXPECT_EQ(CacheFolder(), (home / "cache" / "Kestrava").string() + "/");
  }
  // An empty variable counts as unset: the answer is ~/.cache/Kestrava/ and not a path built from
  // the empty text.
  ScopedEnv noCache("XDG_CACHE_HOME", "");
  EXPECT_EQ(CacheFolder(), (home / ".cache" / "Kestrava").string() + "/");
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(CheckUserFiles, CopiesMissingExamplesOnly) {
  TempDir docs, program;
  // Only two examples are provided. stamp_sample.bmp is left out so that the test can show that a
  // missing source leaves no file behind.
  std::filesystem::create_directories(program / "examples");
  std::ofstream(program / "examples" / "test.tif") << "example document";
  std::ofstream(program / "examples" / "stamp_approved.iev") << "approved";
  const std::string folder = docs.path().string() + "/";
  std::filesystem::create_directories(docs / "TIFF_files");
  // The user's file has an example's name but other contents, so overwriting it would show.
  // TIFF_stamps isn't created here: CheckUserFiles has to make it.
  std::ofstream(docs / "TIFF_files" / "test.tif") << "the user's own";
  CheckUserFiles(folder, program.path().string());
  EXPECT_EQ(Contents(docs / "TIFF_files" / "test.tif"), "the user's own");
  EXPECT_EQ(Contents(docs / "TIFF_stamps" / "stamp_approved.iev"), "approved");
  EXPECT_FALSE(std::filesystem::exists(docs / "TIFF_stamps" / "stamp_sample.bmp"));
  // A deleted example comes back on the next call, since only the presence of the file decides.
  std::filesystem::remove(docs / "TIFF_files" / "test.tif");
  CheckUserFiles(folder, program.path().string());
  EXPECT_EQ(Contents(docs / "TIFF_files" / "test.tif"), "example document");
  // A dangling link of the user's is left as it is.
  std::filesystem::remove(docs / "TIFF_stamps" / "stamp_approved.iev");
  // exists() follows links and reports false for this one. A check by exists() alone would take
  // the example for missing, and the copy could then create the link's target, which the last
  // expectation rules out.
  std::filesystem::create_symlink(docs / "nowhere", docs / "TIFF_stamps" / "stamp_approved.iev");
  CheckUserFiles(folder, program.path().string());
  EXPECT_TRUE(std::filesystem::is_symlink(docs / "TIFF_stamps" / "stamp_approved.iev"));
  EXPECT_FALSE(std::filesystem::exists(docs / "nowhere"));
}

TEST(ClearTemp, KeepsWhatThePageClipboardNames) {
  TempDir temp, docs;
  std::vector<std::string> files;
  // The first name and the last differ only by a digit before the extension, so a loose comparison
  // with "1-2-Kestrava-1" would wrongly keep both.
  for (const char* name : {"1-2-Kestrava-1.tif", "1-2-Kestrava-2.tif", "777.txt", "1-2-Kestrava-10.tif"}) {
    files.push_back((temp / name).string());
    std::ofstream(files.back()) << name;
  }
  std::filesystem::create_directories(docs / "TIFF_temp" / "deep");
  std::ofstream(docs / "TIFF_temp" / "deep" / "page.bmp") << "x";
  // The link leads to the folder holding the listed files. A deletion that followed it would also
  // take the file the clipboard names.
  std::filesystem::create_symlink(temp.path(), docs / "TIFF_temp" / "link-out");
  struct Case {
    const char* name;
    std::string clipboard;
    // One flag for each entry of files, in the same order.
    std::vector<bool> kept;
  };
  const std::string folder = temp.path().string() + "/";
  // Files are kept only when the marker is the clipboard's first line. The second and third cases
  // name a file as well, yet all four go.
  const Case cases[] = {
      {"page clipboard", std::string("Kestrava-Clipboard\r\n") + folder + "1-2-Kestrava-1.tif\r\n", {true, false, false, false}},
      {"other text", "just a text naming 1-2-Kestrava-1.tif", {false, false, false, false}},
      {"marker not first", "x\r\nKestrava-Clipboard\r\n1-2-Kestrava-2.tif", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> list = files;
    // The previous case deleted files, so they are written again. TIFF_temp is not, so from the
    // second case on ClearTemp gets a folder that no longer exists and must accept that.
    for (const std::string& f : files) std::ofstream(f) << "x";
    ClearTemp(list, c.clipboard, (docs / "TIFF_temp").string());
    // The list is emptied even when a file stays on disk, which is why each case passes a copy and
    // checks against files.
    EXPECT_TRUE(list.empty());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(std::filesystem::exists(files[i]), c.kept[i]) << files[i];
    EXPECT_FALSE(std::filesystem::exists(docs / "TIFF_temp"));
    // The link inside the deleted folder was not followed.
    EXPECT_TRUE(std::filesystem::is_directory(temp.path()));
  }
}

TEST(Session, EnvironmentAdminAndPrograms) {
  ScopedEnv set("KESTRAVA_TEST_VALUE", "a value");
  EXPECT_EQ(GetEnvVar("KESTRAVA_TEST_VALUE"), "a value");
  EXPECT_EQ(GetEnvVar("KESTRAVA_TEST_UNSET_VALUE"), "");
  {
    ScopedEnv ssh("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22");
    EXPECT_TRUE(IsRemoteSession());
  }
  // Only root is sure to be an administrator, so nothing is claimed for other users.
  if (::geteuid() == 0) {
    EXPECT_TRUE(IsUserAdmin());
  }
  // Only the end is compared, because the folder of sh differs between systems.
  EXPECT_TRUE(FindProgram("sh").ends_with("/sh"));
  EXPECT_EQ(FindProgram("no-such-program-anywhere"), "");
}

TEST(Session, MailProgramNeedsAMailtoHandler) {
  TempDir dir;
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-email") << "#!/bin/sh\n";
  ::chmod((bin / "xdg-email").c_str(), 0755);
  // PATH and the XDG variables lead only to private folders, so neither a mail program nor a
  // handler installed on the machine can change the result.
  ScopedEnv path("PATH", bin.string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  ScopedEnv configDirs("XDG_CONFIG_DIRS", (dir / "etc").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv dataDirs("XDG_DATA_DIRS", (dir / "share").string());
  // The program is on the path, but no handler for mailto is registered yet.
  EXPECT_EQ(DetectMailProgram(), "");
  std::filesystem::create_directories(dir / "config");
  // The line in the list is enough: no mail.desktop file exists in any of the folders.
  std::ofstream(dir / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n";
  EXPECT_EQ(DetectMailProgram(), (bin / "xdg-email").string());
  // The handler is still registered, but xdg-email can't be found any more, so both conditions are
  // needed.
  ScopedEnv noPath("PATH", (dir / "empty").string());
  EXPECT_EQ(DetectMailProgram(), "");
}

}  // namespace
