// The undo log: line forms, keys, group tags, the Undo enabling, the property backups (32-line
// files, and the restores of the properties dialog's ".txt" files), image backups read back by
// libtiff (with the turn of the page's pixels), and the undo of one line checking every backup
// before it changes anything.
#include "app/model/undo_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "core/iebitmap.h"
#include "core/iereason.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TempDir;

// The slash at the end matters: the backup functions get the folder as plain text, and the tests
// make file names by appending, as in Folder(Dir) + "0-1_old.tif". Without it the name would run
// into the folder's own.
std::string Folder(const TempDir& dir) { return dir.path().string() + "/"; }

// Each line is split at its first comma into word and arguments, and the arguments are then cut at
// blanks into tokens whose leading digits are the page: "3-4711" gives page 3. A token that
// doesn't begin with a page number, such as "x-1" or "-3", is dropped without spoiling its
// neighbours, and the two blanks after "4-9" yield no empty token. A line with no comma is all
// word and comes back with a blank added at its end.
TEST(UndoLine, WordArgumentsAndTokens) {
  struct Case {
    const char* name;
    std::string line;
    std::string word;
    std::vector<std::pair<std::string, int32_t>> tokens;
  };
  const Case cases[] = {
      {"keyed tokens", "Delete, 1-4711 3-4711 ", "Delete", {{"1-4711", 1}, {"3-4711", 3}}},
      {"bare pages", "Rotate90, 0 2 ", "Rotate90", {{"0", 0}, {"2", 2}}},
      {"no trailing blank", "Metadata, 2-5", "Metadata", {{"2-5", 2}}},
      {"tokens that are no page are skipped", "Edit, x-1 -3 4-9  ", "Edit", {{"4-9", 4}}},
      {"key in the word", "MultEd-77, 0 2 ", "MultEd-77", {{"0", 0}, {"2", 2}}},
      {"no comma", "Garbage", "Garbage ", {}},
  };
  for (const Case& c : cases) {
    const TUndoLine read = SplitUndoLine(c.line);
    EXPECT_EQ(read.Word, c.word) << c.name;
    // The tokens are copied into plain pairs so that one comparison covers their number, order,
    // text and page.
    std::vector<std::pair<std::string, int32_t>> tokens;
    for (const TUndoToken& token : UndoTokens(read.Arguments)) tokens.emplace_back(token.Token, token.Page);
    EXPECT_EQ(tokens, c.tokens) << c.name;
  }
  // The writing side of the same form: page, dash, key and a blank after each token, the last one
  // included. The first case above reads this very text back into pages 1 and 3.
  EXPECT_EQ(PageTokens({1, 3}, "4711"), "1-4711 3-4711 ");
}

// A number that can't be read gives 0 in a merge range but -1 in a move range or a dropped page.
// The two defaults must stay apart, because pages count from 0 and a move that fell back to 0
// would name the first page.
TEST(UndoLine, RangesAndSinglePages) {
  // The file name comes last in the line and may itself hold a comma, as "/x/a, b.tif" does; the
  // tag, start and finish before it must still be read correctly.
  const TUndoRange merge = ParseMergeRange(SplitUndoLine("Merge, 99, Start=2, Finish=7, /x/a, b.tif").Arguments);
  EXPECT_EQ(merge.Tag, "99");
  EXPECT_EQ(merge.Start, 2);
  EXPECT_EQ(merge.Finish, 7);
  const TUndoRange badMerge = ParseMergeRange(" 5, Start=x, Finish=, f");
  EXPECT_EQ(badMerge.Start, 0);
  EXPECT_EQ(badMerge.Finish, 0);
  const TUndoRange move = ParseMoveRange(SplitUndoLine("MoveFromTo, 8, Start=4, Finish=1").Arguments);
  EXPECT_EQ(move.Tag, "8");
  EXPECT_EQ(move.Start, 4);
  EXPECT_EQ(move.Finish, 1);
  // "1 2" is refused as a whole instead of being cut to 1, so Finish is -1 here although the text
  // begins with a digit.
  EXPECT_EQ(ParseMoveRange(" 8, Start=a, Finish=1 2").Start, -1);
  EXPECT_EQ(ParseMoveRange(" 8, Start=a, Finish=1 2").Finish, -1);
  EXPECT_EQ(ParseDroppedPage(SplitUndoLine("NewDroppedPage, 3, Page=12").Arguments), 12);
  // A written -1 and an unreadable number give the same answer, so a caller can't tell them apart
  // and has to treat -1 as no page.
  EXPECT_EQ(ParseDroppedPage(" 3, Page=-1 "), -1);
  EXPECT_EQ(ParseDroppedPage(" 3, Page=x"), -1);
  // The lines as the commands write them.
  EXPECT_EQ(MoveFromToLine("8", 4, 1), "MoveFromTo, 8, Start=4, Finish=1");
  EXPECT_EQ(DroppedPageLine("3", 12), "NewDroppedPage, 3, Page=12");
}

TEST(UndoLine, GroupsMatchTheirTagExactly) {
  struct Case {
    const char* name;
    std::string before, last;
    bool linked;
  };
  const Case cases[] = {
      {"same tag", "Merge, 12, Start=0, Finish=3, a.tif", "Merge, 12, Start=3, Finish=5, b.tif", true},
      {"drop of pages after files", "Merge, 12, Start=0, Finish=3, a.tif", "NewDroppedPage, 12, Page=4", true},
      {"a tag that only contains the tag", "Merge, 123, Start=0, Finish=3, a.tif", "Merge, 12, Start=3, Finish=5, b",
       false},
      {"the tag inside a file name", "Merge, 5, Start=0, Finish=3, 12.tif", "Merge, 12, Start=3, Finish=5, b", false},
      {"the tag as a page of another word", "Delete, 12-1 ", "NewDroppedPage, 12, Page=1", false},
  };
  // The tag is taken from the last line and looked for in the line before it, as an undo of a
  // group would do it. It has to equal the other line's tag in full: "12" is found neither in
  // "123", nor in the file name "12.tif", nor in the token "12-1", which is page 12 with key 1.
  for (const Case& c : cases) {
    TUndoLog log;
    log.Append(c.before);
    log.Append(c.last);
    EXPECT_EQ(LinkedToPrevious(log, UndoTag(SplitUndoLine(c.last).Arguments)), c.linked) << c.name;
  }
  // With a single line there is nothing before it to be linked to, so the answer is false even
  // though the line's own tag is the one asked for.
  TUndoLog single;
  single.Append("Merge, 12, Start=0, Finish=3, a.tif");
  EXPECT_FALSE(LinkedToPrevious(single, "12"));
}

// The four reported changes are the two appends, the removal of "Rotate90, 1 " and the clearing of
// the one line still left. The last removal finds an empty log and must not call OnChange. Last()
// on an empty log gives an empty string, so it may be called without a check.
TEST(UndoLog, ChangesAreReportedAndUndoIsOfferedForKnownSteps) {
  TUndoLog log;
  int changes = 0;
  log.OnChange = [&] { ++changes; };
  log.Append("Delete, 0-1 ");
  log.Append("Rotate90, 1 ");
  EXPECT_EQ(log.Last(), "Rotate90, 1 ");
  EXPECT_EQ(log.BeforeLast(), "Delete, 0-1 ");
  log.RemoveLast();
  log.Clear();
  log.RemoveLast();  // nothing left: no change
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(log.Last(), "");

  // Words are known either in full or by their beginning: "MultEd-5" carries its key inside the
  // word and still counts. The second list shows how strict the match is: a leading blank, a small
  // first letter, an unknown word and an empty line all leave Undo disabled.
  for (const char* line : {"Rotate270, 1 ", "MoveLeft, 3", "MultEd-5, 0 ", "Compression, 9 ", "Metadata, 0-1",
                           "Divide1, 0-4 ", "NewDroppedPage, 1, Page=2"})
    EXPECT_TRUE(UndoEnabledFor(line)) << line;
  for (const char* line : {"", " Delete, 0-1 ", "delete, 0-1 ", "Crop, 0-1 "}) EXPECT_FALSE(UndoEnabledFor(line)) << line;
}

TEST(UndoKey, DrawnBelowTheLimitAndVaried) {
  std::set<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    const std::string key = NewUndoKey();
    // Checked before the conversion, since std::stoll throws on an empty string.
    ASSERT_FALSE(key.empty());
    ASSERT_LT(std::stoll(key), 1410065408LL);
    keys.insert(key);
  }
  // The bound leaves room for a few repeats among the 200 draws, so a chance collision doesn't
  // fail the test, while a generator stuck on a few values does.
  EXPECT_GT(keys.size(), 190u);
}

TEST(UndoBackups, ReservedNamesArePrivateAndListed) {
  TempDir dir;
  std::vector<std::string> temp;
  // One key serves the whole reservation: pages 2 and 5 with two endings each make four files,
  // such as "2-<key>_old.tif", and their names are added to temp. The files exist from this moment
  // on, which is why stat finds them before anything was written.
  const std::string key = ReserveBackupKey(Folder(dir), {2, 5}, {"_old.tif", "_old.dat"}, temp);
  ASSERT_FALSE(key.empty());
  ASSERT_EQ(temp.size(), 4u);
  for (const std::string& name : {"2-" + key + "_old.tif", "5-" + key + "_old.dat"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir / name).c_str(), &info), 0) << name;
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    // 0600 means that only the owner may read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // If the folder doesn't exist, the key comes back empty and temp keeps its four earlier names: a
  // failed reservation adds nothing to the list.
  EXPECT_TRUE(ReserveBackupKey((dir / "missing").string() + "/", {0}, {"_old.tif"}, temp).empty());
  EXPECT_EQ(temp.size(), 4u);
}

// A page whose values would show up mix-ups: the two resolutions differ, one position is negative,
// and the texts hold a letter outside ASCII, a CR LF pair, a lone LF and a lone CR. The line
// breaks matter most, because the backup keeps one value per line and ends its lines with CR LF.
TPageProperties Filled() {
  TPageProperties p;
  p.PageCompression = ioTIFF_G4FAX;
  p.PagePhotometric = ioTIFF_BLACKISZERO;
  p.PageBitsPerSample = 1;
  p.PageSamplesPerPixel = 1;
  p.PageDpiX = 300;
  p.PageDpiY = 200;
  p.PageXPosition = -4;
  p.PageYPosition = 9;
  p.PageDocumentName = "Straße\r\nzweite Zeile";
  p.PageName = "page name";
  p.PageDescription = "lone\nline feed and a\rreturn";
  p.PageIPTCKeywords = "a, b";
  p.PageIPTCStateProvince = "Bayern";
  p.PageIPTCTransmissionReference = "ref";
  p.PageXMP = "<x:xmpmeta>\r\n</x:xmpmeta>";
  return p;
}

TEST(PropertyBackup, ThirtyTwoLinesRoundTrip) {
  const TPageProperties page = Filled();
  const std::string text = InfoText(page);
  size_t lines = 0;
  // Only CR LF pairs count as line ends, and the search goes on two characters after each hit.
  // Filled() holds such a pair in the document name and another in the XMP, so writing them
  // unchanged would give 34 instead of 32.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 32u);
  // The order of the fields is the file format: eight numbers first, then the texts. Compression
  // and photometric are written as numbers of their own, 5 for G4 and 2 for black-is-zero, and a
  // CR LF inside a text becomes "%^%" so that the text stays on its line.
  EXPECT_TRUE(text.starts_with("5\r\n2\r\n1\r\n1\r\n300\r\n200\r\n-4\r\n9\r\nStraße%^%zweite Zeile\r\npage name\r\n"));
  TPageProperties read;
  ASSERT_TRUE(ParseInfo(text, read));
  EXPECT_EQ(read, page);
}

TEST(PropertyBackup, DamagedFilesChangeNothingAndBadNumbersTakeDefaults) {
  const std::string text = InfoText(Filled());
  TPageProperties untouched;
  // A name that is not the default, so that a failed parse which had reset the page would be
  // noticed as well as one which had filled it in part.
  untouched.PageName = "keep";
  TPageProperties page = untouched;
  // Dropping one character takes the LF of the final pair, which leaves 31 complete lines. That is
  // already enough to refuse the file.
  EXPECT_FALSE(ParseInfo(text.substr(0, text.size() - 1), page));
  EXPECT_FALSE(ParseInfo(text.substr(0, text.size() / 2), page));
  EXPECT_FALSE(ParseInfo("", page));
  EXPECT_EQ(page, untouched);

  // Eight lines that are no numbers and 24 empty ones: the count of 32 is right, so the file is
  // accepted and each bad number takes its own default. The empty texts are real values and not
  // gaps, so the page name goes from "keep" to empty.
  std::string bad = "x\r\ny\r\nz\r\n\r\n?\r\n \r\nq\r\n-\r\n";
  for (int i = 0; i < 24; ++i) bad += "\r\n";
  ASSERT_TRUE(ParseInfo(bad, page));
  EXPECT_EQ(page.PageCompression, IntToComp(6));
  EXPECT_EQ(page.PagePhotometric, IntToPhoto(0));
  EXPECT_EQ(page.PageBitsPerSample, 8);
  EXPECT_EQ(page.PageSamplesPerPixel, 3);
  EXPECT_EQ(page.PageDpiX, 72);
  EXPECT_EQ(page.PageDpiY, 72);
  EXPECT_EQ(page.PageXPosition, 0);
  EXPECT_EQ(page.PageName, "");
}

// The digits before the dash choose the entry in the list. With three pages the valid indexes are
// 0 to 2, so "3-77" is refused, and so is "x-77", which has no number. Reading "1-77", which was
// never written, fails and leaves page 1 at its defaults.
TEST(PropertyBackup, FilesNamedByTheirPage) {
  TempDir dir;
  TPagePropertyList pages;
  pages.SetArray(3);
  pages[2] = Filled();
  ASSERT_TRUE(WriteInfo(Folder(dir), "2-77_old.dat", pages));
  EXPECT_FALSE(WriteInfo(Folder(dir), "3-77_old.dat", pages));
  EXPECT_FALSE(WriteInfo(Folder(dir), "x-77_old.dat", pages));
  // Emptied first, so that the comparison after ReadInfo can only succeed with values that came
  // from the file.
  pages[2] = TPageProperties{};
  ASSERT_TRUE(ReadInfo(Folder(dir), "2-77_old.dat", pages));
  EXPECT_EQ(pages[2], Filled());
  EXPECT_FALSE(ReadInfo(Folder(dir), "1-77_old.dat", pages));
  EXPECT_EQ(pages[1], TPageProperties{});
}

TEST(PropertyBackup, PropertiesDialogBackupsAreRestored) {
  TempDir dir;
  TPagePropertyList pages;
  pages.SetArray(2);
  pages[0] = Filled();
  pages[1].PageCompression = ioTIFF_LZW;
  pages[1].PagePhotometric = ioTIFF_RGB;
  pages[1].PageSamplesPerPixel = 3;
  pages[1].PageBitsPerSample = 8;
  pages[1].PageDpiX = 150;
  pages[1].PageDpiY = 75;
  const TPagePropertyList before = pages;

  const TPropertyBackup compression = WriteProperties2(Folder(dir), "41", pages);
  // The numbers after the key are the field and then the page: field 2 is the page name, here of
  // page 1, and field 4 in the next call is the X position of page 0. Both calls use the key "42",
  // and their backups still have to stay separate.
  const TPropertyBackup name = WriteProperties(Folder(dir), "42", 2, 1, "old\r\nname");
  const TPropertyBackup x = WriteProperties(Folder(dir), "42", 4, 0, " -4 ");
  for (int32_t i = 0; i < 2; ++i) {
    pages[i].PageCompression = ioTIFF_JPEG;
    pages[i].PageDpiY = 600;
  }
  pages[1].PageName = "new";
  pages[0].PageXPosition = 100;

  // The restore functions get only the arguments of the log line, so that line has to carry
  // everything needed to find the backup again. The position was saved as " -4 " and must be read
  // in spite of its blanks.
  EXPECT_TRUE(RestoreCompressionBackup(Folder(dir), SplitUndoLine(compression.LogLine).Arguments, pages));
  EXPECT_TRUE(RestorePropertyBackup(Folder(dir), SplitUndoLine(name.LogLine).Arguments, pages));
  EXPECT_TRUE(RestorePropertyBackup(Folder(dir), SplitUndoLine(x.LogLine).Arguments, pages));
  EXPECT_EQ(pages[1].PageName, "old\r\nname");
  EXPECT_EQ(pages[0].PageXPosition, -4);
  EXPECT_EQ(pages[0].PageDpiY, 200);  // the sixth field
  EXPECT_EQ(pages[1].PageDpiY, 75);
  // The backup of the name was given "old\r\nname", which the page never had. Its real old name is
  // put in here so that the whole pages can be compared with their state before the changes.
  pages[1].PageName = before[1].PageName;
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(pages[i], before[i]) << i;

  EXPECT_FALSE(RestorePropertyBackup(Folder(dir), " 43-2-1 ", pages));   // no such file
  EXPECT_FALSE(RestorePropertyBackup(Folder(dir), " 42-2-5 ", pages));   // no such page
  EXPECT_FALSE(RestoreCompressionBackup(Folder(dir), " 44 ", pages));
}

class ImageBackupTest : public ::testing::Test {
 protected:
  // The I/O unit is set up once before the first test of this fixture and taken down after the
  // last. The strip, the page list and the folder are members and so are new for each test.
  static void SetUpTestSuite() { IEInitVavodIvIOUnit(); }
  static void TearDownTestSuite() { IEFinalizeVavodIvIOUnit(); }

  // A strip of one grey page with some annotation bytes in its record.
  void AddPage(int32_t width, int32_t height) {
    TIEBitmap image(width, height, ie8g);
    // The grey value is x * 7 + y * 3, cut to a byte: at x = 32, y = 20 it is 284, stored as 28.
    // Neighbouring pixels and rows differ, so a shifted or repeated row can't pass for the right
    // one.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image.GetScanline(y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
    const int32_t page = Strip.ImageCount();
    Strip.InsertImage(page);
    Strip.SetImage(page, image);
    // The record is filled after the image is put in, so these values have the last word on what
    // the backup will store.
    TIOParamsVals* params = Strip.GetMIO().GetParams(page);
    params->TIFF_Compression = ioTIFF_LZW;
    params->TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    params->BitsPerSample = 8;
    params->SamplesPerPixel = 1;
    params->TIFF_PageName = "backed up";
    params->SetDpiX(150);
    params->SetDpiY(150);
  }

  TIEMViewStore Strip{false};
  // Stays empty unless a test sizes it. Image backups are written and put back in that state too,
  // so both functions must cope with a page that has no entry here.
  TPagePropertyList Pages;
  TempDir Dir;
};

TEST_F(ImageBackupTest, WrittenAsTIFFAndPutBack) {
  AddPage(33, 21);
  const std::string file = Folder(Dir) + "0-1_old.tif";
  ASSERT_TRUE(WriteImageBackup(Strip, Pages, 0, file));
  // Where the TIFF tools are installed, a second program confirms the size, the photometric and
  // the page name. Elsewhere the test goes on with the restore alone.
  if (kestrava::test::HaveTiffTools()) {
    std::string info;
    ASSERT_EQ(kestrava::test::RunTool({"tiffinfo", file}, &info), 0);
    EXPECT_NE(info.find("Image Width: 33 Image Length: 21"), std::string::npos) << info;
    EXPECT_NE(info.find("min-is-black"), std::string::npos) << info;
    EXPECT_NE(info.find("PageName: backed up"), std::string::npos) << info;
  }
  TIEBitmap original;
  ASSERT_TRUE(Strip.CopyToIEBitmap(0, original));
  TIEBitmap other(5, 5, ie24RGB);
  other.Fill(clBlack);
  Strip.SetImage(0, other);
  Strip.GetMIO().GetParams(0)->TIFF_PageName = "changed";
  ASSERT_TRUE(RestorePageFromBackup(Strip, Pages, 0, file));
  TIEBitmap restored;
  ASSERT_TRUE(Strip.CopyToIEBitmap(0, restored));
  ASSERT_EQ(restored.GetWidth(), 33);
  ASSERT_EQ(restored.GetPixelFormat(), ie8g);
  for (int32_t y = 0; y < 21; ++y)
    ASSERT_EQ(0, std::memcmp(restored.GetScanline(y), original.GetScanline(y), 33)) << y;
  EXPECT_EQ(Strip.GetMIO().GetParams(0)->TIFF_PageName, "backed up");
}

// A backup that cannot be written notes the cause the system gave, with the folder, for the
// message of the command: the folder gone (the name cannot be reserved), a file larger than the
// process may write (EFBIG), a full disk (ENOSPC, on a small disk of its own where the superuser
// may mount one). The record starts again with the reservation.
TEST_F(ImageBackupTest, ABackupThatCannotBeWrittenNotesTheCauseWithTheFolder) {
  AddPage(400, 300);
  Pages.SetArray(1);
  // The three steps of a backup in the order a command takes them: reserve the names, write the
  // image, write the properties. The first failure ends the chain, so a later step can't replace
  // the cause it noted.
  const auto backup = [this](const std::string& folder) {
    std::vector<std::string> temp;
    const std::string key = ReserveBackupKey(folder, {0}, {"_old.tif", "_old.dat"}, temp);
    return !key.empty() && WriteImageBackup(Strip, Pages, 0, ImageBackupName(folder, "0-" + key)) &&
           WriteInfo(folder, "0-" + key + "_old.dat", Pages);
  };
  const auto noted = [](int error, const std::string& folder) {
    // Taking the note also removes it, so each call answers for the latest backup alone. The
    // subject is the folder without the slash at its end, as the expected paths show.
    const TIEReason reason = IETakeFileWriteFailure();
    return reason.Kind == TIEReasonKind::FileNotWritten &&
           reason.Numbers == std::vector<int64_t>{error} && reason.Subject == folder;
  };
  // An older failure from somewhere else is noted first. The reservation has to discard it, or the
  // test would find EIO here instead of ENOENT.
  IENoteFileWriteFailure(IEFileNotWritten(EIO, "/elsewhere"));
  EXPECT_FALSE(backup(Folder(Dir) + "gone/"));
  EXPECT_TRUE(noted(ENOENT, (Dir / "gone").string()));
  {
    // The limit lasts for this block only; the backup that succeeds below depends on its being
    // lifted.
    const kestrava::test::FileSizeLimit limit(4096);
    EXPECT_FALSE(backup(Folder(Dir)));
  }
  EXPECT_TRUE(noted(EFBIG, Dir.path().string()));
  EXPECT_TRUE(backup(Folder(Dir)));
  EXPECT_TRUE(IETakeFileWriteFailure().Empty());
  const fs::path disk = Dir / "disk";
  fs::create_directory(disk);
  const kestrava::test::ChildResult result = kestrava::test::OnASmallDisk(disk, 16 * 1024, [&] {
    return !backup(disk.string() + "/") && noted(ENOSPC, disk.string());
  });
  // Only a real failure counts. Other results are accepted, because a machine may not allow the
  // small disk to be mounted.
  EXPECT_NE(result, kestrava::test::ChildResult::Failed);
}

// The turn of the page's pixels goes with their backup: put back, the page has the turn and the
// orientation its pixels had then, and the record of the backup fits it (upright). A backup
// written for another page gives its turn to the page it is put into.
TEST_F(ImageBackupTest, APutBackPageHasTheTurnItsPixelsHad) {
  AddPage(20, 10);
  AddPage(20, 10);
  Pages.SetArray(2);
  TIOParamsVals& record = *Strip.GetMIO().GetParams(0);
  record.SetTIFFOrientation(6);
  // The record says 6, meaning the pixels need a quarter turn to stand upright. This turn supplies
  // it, so SetPageTurn brings the orientation to 0; taking the turn away brings back 6. The page
  // is saved in the turned state and then set back, so the backup and page 0 disagree when the
  // restore runs.
  const TPageTurn right = TPageTurn().Turned(270);
  SetPageTurn(Pages[0], &record, right);
  ASSERT_EQ(record.TIFF_Orientation, 0);
  const std::string file = Folder(Dir) + "0-1_old.tif";
  ASSERT_TRUE(WriteImageBackup(Strip, Pages, 0, file));
  SetPageTurn(Pages[0], &record, TPageTurn());
  ASSERT_EQ(record.TIFF_Orientation, 6);

  ASSERT_TRUE(RestorePageFromBackup(Strip, Pages, 1, file));
  EXPECT_EQ(Pages[1].PageTurn, right);
  EXPECT_EQ(Pages[1].PageReadOrientation, 6);
  TIOParamsVals& restored = *Strip.GetMIO().GetParams(1);
  // 0 and 1 both pass: 1 is the TIFF value for upright, and 0 is what SetPageTurn left in the
  // record above.
  EXPECT_LE(restored.TIFF_Orientation, 1) << "upright";
  EXPECT_TRUE(Pages[0].PageTurn.AsRead());
  // Its pixels turned back, the page has the orientation they were read with.
  SetPageTurn(Pages[1], &restored, TPageTurn());
  EXPECT_EQ(restored.TIFF_Orientation, 6);
}

// A lossy page is backed up without loss and keeps its compression when put back; a grey or
// black-and-white page that an edit made colour and lossy gets its own compression back.
TEST_F(ImageBackupTest, APutBackPageHasItsOwnCompression) {
  struct Page {
    TIEPixelFormat Format;
    TIOTIFFCompression Compression;
    TIOTIFFPhotometInterpret Photometric;
    int32_t Bits, Samples;
  };
  const Page jpeg{ie24RGB, ioTIFF_JPEG, ioTIFF_YCBCR, 8, 3};
  const Page madeColour{ie24RGB, ioTIFF_JPEG, ioTIFF_RGB, 8, 3};
  const struct {
    const char* Name;
    Page Before, After;
  } cases[] = {
      {"a colour JPEG page edited", jpeg, jpeg},
      {"a grey LZW page made colour", {ie8g, ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1}, madeColour},
      {"a black-and-white G4 page made colour", {ie1g, ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 1, 1}, madeColour},
  };
  // Gives page 0 the pixels and the record of one side of a case. Both have to change together,
  // since the backup is made from the two of them.
  const auto give = [&](const Page& page, uint8_t shade) {
    TIEBitmap image(20, 10, page.Format);
    image.Fill(double(shade));
    Strip.SetImage(0, image);
    TIOParamsVals* params = Strip.GetMIO().GetParams(0);
    params->TIFF_Compression = page.Compression;
    params->TIFF_PhotometInterpret = page.Photometric;
    params->BitsPerSample = page.Bits;
    params->SamplesPerPixel = page.Samples;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    while (Strip.ImageCount() > 0) Strip.DeleteImage(0);
    // Makes page 0 exist again after the strip was emptied; its grey picture and record are
    // replaced at once by those of the case.
    AddPage(20, 10);
    give(c.Before, 0);
    const std::string file = Folder(Dir) + "0-1_old.tif";
    ASSERT_TRUE(WriteImageBackup(Strip, Pages, 0, file));
    give(c.After, 0x80);
    ASSERT_TRUE(RestorePageFromBackup(Strip, Pages, 0, file));
    const TIOParamsVals& params = *Strip.GetMIO().GetParams(0);
    EXPECT_EQ(params.TIFF_Compression, c.Before.Compression);
    EXPECT_EQ(params.TIFF_PhotometInterpret, c.Before.Photometric);
    EXPECT_EQ(params.BitsPerSample, c.Before.Bits);
    EXPECT_EQ(params.SamplesPerPixel, c.Before.Samples);
  }
}

TEST_F(ImageBackupTest, MissingOrDamagedBackupsLeaveThePage) {
  AddPage(40, 30);
  const std::string file = Folder(Dir) + "0-1_old.tif";
  ASSERT_TRUE(WriteImageBackup(Strip, Pages, 0, file));
  const std::vector<unsigned char> whole = kestrava::test::ReadFileBytes(file);
  // Five pixels wide instead of 40, so the width alone tells at the end whether a failed restore
  // touched the page.
  TIEBitmap other(5, 5, ie24RGB);
  other.Fill(clBlack);
  Strip.SetImage(0, other);

  EXPECT_FALSE(RestorePageFromBackup(Strip, Pages, 0, Folder(Dir) + "9-9_old.tif"));
  // Eight bytes are no more than the header of a classic TIFF file, so the directory describing
  // the page is gone.
  kestrava::test::WriteFileBytes(file, std::vector<unsigned char>(whole.begin(), whole.begin() + 8));
  EXPECT_FALSE(RestorePageFromBackup(Strip, Pages, 0, file));
  // The whole file is put back first, so that the next failure comes from the broken strip and not
  // from the missing end.
  kestrava::test::WriteFileBytes(file, whole);
  ASSERT_TRUE(kestrava::test::BreakTiffPageStrip(file, 0));
  EXPECT_FALSE(RestorePageFromBackup(Strip, Pages, 0, file));
  EXPECT_EQ(Strip.ImageOriginalWidth(0), 5);
}

TEST_F(ImageBackupTest, AnUndoChecksEveryBackupBeforeItActs) {
  AddPage(10, 10);
  AddPage(12, 12);
  Pages.SetArray(2);
  const std::string folder = Folder(Dir);
  ASSERT_TRUE(WriteImageBackup(Strip, Pages, 0, folder + "0-5_old.tif"));
  ASSERT_TRUE(WriteInfo(folder, "0-5_old.dat", Pages));
  ASSERT_TRUE(WriteImageBackup(Strip, Pages, 1, folder + "1-5_old.tif"));

  TUndoWords words;
  std::vector<int32_t> acted, selected;
  TUndoAction restore;
  // With both flags set, each token needs two files in the folder, its name followed by "_old.tif"
  // and by "_old.dat". The Page action here only notes which pages it was called for.
  restore.ImageBackup = restore.InfoBackup = true;
  restore.Page = [&](const std::string&, const TUndoToken& token) { acted.push_back(token.Page); };
  words.Register("Delete", restore);
  const auto select = [&](int32_t page) { selected.push_back(page); };

  // Page 1 has no property backup: nothing is done, and the file is named.
  TUndoResult result = UndoLine(words, "Delete, 0-5 1-5 ", folder, select);
  EXPECT_EQ(result.Outcome, TUndoOutcome::Failed);
  EXPECT_EQ(result.Problem, folder + "1-5_old.dat");
  EXPECT_TRUE(acted.empty());
  EXPECT_TRUE(selected.empty());

  // The one missing file is added and the same line is run again. Now the pages are acted on and
  // selected in the order of their tokens, 0 and then 1.
  ASSERT_TRUE(WriteInfo(folder, "1-5_old.dat", Pages));
  result = UndoLine(words, "Delete, 0-5 1-5 ", folder, select);
  EXPECT_EQ(result.Outcome, TUndoOutcome::Done);
  EXPECT_EQ(acted, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(selected, (std::vector<int32_t>{0, 1}));

  // A word that was never registered is reported as Unknown, which a caller can tell from a backup
  // that failed.
  EXPECT_EQ(UndoLine(words, "Crop, 0-5 ", folder, select).Outcome, TUndoOutcome::Unknown);
}

// A page whose pixels cannot be staged stops the Undo before any page changes; the result says
// why (the cause the stage gave: memory, a file size limit) and names the pages where the user
// sees them while the step stands (after a division, past the halves inserted before them).
TEST_F(ImageBackupTest, AnUndoRefusedByTheStageSaysWhyAndWherePagesStand) {
  AddPage(10, 10);
  Pages.SetArray(1);
  TStagedPages staged(Strip);
  struct Case {
    const char* name;
    int failure;
    bool followsHalves;  // the step inserted a half after each page it names
    std::vector<int32_t> pages;
    int32_t refused;
  };
  const Case cases[] = {
      {"memory, pages in place", ENOMEM, false, {0, 1, 5}, 1},
      {"a size limit, pages after halves", EFBIG, true, {0, 2, 7}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUndoWords words;
    std::vector<int32_t> acted;
    TUndoAction action;
    // Page 0 is staged, page 1 is refused with the case's error and 4096 bytes. That acted stays
    // empty shows that staging runs over the tokens before the first Page call, since page 0 would
    // otherwise have been changed already.
    action.Stage = [&](const std::string&, const TUndoToken& token, TStagedPages& stage) {
      return token.Page == 1 ? stage.Refuse(c.failure, 4096) : TStagedPages::TOutcome::Ready;
    };
    if (c.followsHalves)
      action.PageNow = [](const std::vector<TUndoToken>& tokens, size_t k) {
        // k is the token's place in the line, and so the number of halves inserted before its
        // page: pages 0, 1 and 5 now stand at 0 + 0, 1 + 1 and 5 + 2, that is 0, 2 and 7. Without
        // PageNow the result names the pages as the tokens do.
        return tokens[k].Page + static_cast<int32_t>(k);
      };
    action.Page = [&](const std::string&, const TUndoToken& token) { acted.push_back(token.Page); };
    words.Register("Step", action);
    const TUndoResult result = UndoLine(words, "Step, 0 1 5 ", "", nullptr, &staged);
    EXPECT_EQ(result.Outcome, TUndoOutcome::NoRoom);
    EXPECT_EQ(result.NoRoomFailure, c.failure);
    EXPECT_EQ(result.NoRoomBytes, 4096);
    EXPECT_EQ(result.Pages, c.pages);
    EXPECT_EQ(result.NoRoomPage, c.refused);
    EXPECT_TRUE(acted.empty());
  }
}

TEST(UndoWords, ExactWordsAndPrefixes) {
  TUndoWords words;
  TUndoAction exact, prefix;
  // With PerToken off, the action's Line is called once with all the arguments; otherwise Page is
  // called for each token. A merge needs the first way, because its arguments are a tag, a range
  // and a file name and not a list of pages.
  exact.PerToken = false;
  std::string seen;
  exact.Line = [&](const std::string& word, const std::string& arguments, std::string&) {
    seen = word + "|" + arguments;
    return true;
  };
  prefix.Page = [&](const std::string& word, const TUndoToken& token) { seen = word + "|" + token.Token; };
  words.Register("Merge", exact);
  // The last argument registers the word as a beginning: "MultEd-99" finds it and the action still
  // gets the full word with its key. "MultEd" is shorter than the beginning and finds nothing.
  words.Register("MultEd-", prefix, true);
  EXPECT_EQ(words.Find("merge"), nullptr);
  EXPECT_EQ(words.Find("Merged"), nullptr);
  EXPECT_EQ(words.Find("MultEd"), nullptr);
  EXPECT_EQ(UndoLine(words, "Merge, 1, Start=0, Finish=2, f", "", nullptr).Outcome, TUndoOutcome::Done);
  // The arguments keep the blank after the comma and gain one at the end, although the line had
  // none there.
  EXPECT_EQ(seen, "Merge| 1, Start=0, Finish=2, f ");
  EXPECT_EQ(UndoLine(words, "MultEd-99, 4 ", "", nullptr).Outcome, TUndoOutcome::Done);
  EXPECT_EQ(seen, "MultEd-99|4");

  // Copied from the merge action to keep PerToken off. A Line that returns false makes the outcome
  // Failed, and the text it left in problem reaches the caller.
  TUndoAction refused = exact;
  refused.Line = [](const std::string&, const std::string&, std::string& problem) {
    problem = "backup.txt";
    return false;
  };
  words.Register("Compression", refused);
  const TUndoResult result = UndoLine(words, "Compression, 7 ", "", nullptr);
  EXPECT_EQ(result.Outcome, TUndoOutcome::Failed);
  EXPECT_EQ(result.Problem, "backup.txt");
}

// A page's objects once its step is taken back: the step's own objects (made or taken away)
// go back on what it found, wherever they were moved since, and what was done on the page since
// stays. The marks of another writer (here with bytes this program leaves zero) are built again
// when the page view stores the page's objects: the same object, which keeps the bytes it had.
// A step that moved the page into a new grid (a resize to half, a crop) takes the objects made
// since back into the old grid.
TEST(StepObjects, TheStepIsTakenBackAndWhatWasDoneSinceStays) {
  const auto box = [](int32_t left, int32_t top) {
    TIEImagingObject mark;
    mark.SetKind(ieiaHollowRect);
    mark.SetBounds({left, top, left + 50, top + 30});
    mark.SetColor1(clRed);
    mark.SetLineSize(2);
    mark.SetVisible(true);
    mark.Attributes[160] = 7;  // another writer's byte
    return mark;
  };
  const auto text = [](const char* words) {
    TIEImagingObject mark;
    mark.SetKind(ieiaTypedText);
    mark.SetBounds({200, 100, 320, 140});
    mark.Text = words;
    mark.SetVisible(true);
    return mark;
  };
  // The mark as the page view builds it again from its object.
  const auto rebuilt = [](const TIEImagingObject& mark) {
    TIEImagingAnnot one;
    // The mark goes through a layer of vector objects and back, and exactly one must come out. The
    // expected lists below hold the marks as they were first made, so the bytes of the original
    // have to win over those of a rebuilt one.
    one.AddMark() = mark;
    TIEVectObjects layer;
    CreateVectObjects(one, &layer);
    TIEImagingAnnot built;
    BuildFromVectObjects(built, &layer);
    EXPECT_EQ(built.CountMarks(), 1);
    return built.GetMark(0);
  };
  const TIEImagingObject a = box(10, 10), b = box(100, 60), stamp = text("Stamp"),
                         later = text("Later");
  // The same object somewhere else: as the page view leaves an object dragged.
  const auto moved = [](TIEImagingObject mark, int32_t dx, int32_t dy) {
    const TRect r = mark.GetBounds();
    mark.SetBounds({r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy});
    return mark;
  };
  // An object as the page had it before a step that halved it, and as the step left it.
  const TIEImagingObject whole = box(40, 20);
  TIEImagingObject halved = whole;
  halved.SetBounds({20, 10, 45, 25});
  const TIEImagingObject small = box(50, 40);
  TIEImagingObject doubled = small;  // drawn on the halved page: twice as large on the whole one
  // Twice the bounds of small, which are 50, 40, 100, 70. The right and bottom edges come out as
  // 201 and 141, one more than plain doubling gives. The line grows with the page, from 2 to 4.
  doubled.SetBounds({100, 80, 201, 141});
  doubled.SetLineSize(4);
  const TPageGridChange half =
      TPageGridChange(400, 300).Moved(TPageGridMove::Resize(400, 300, 200, 150));
  // The crop's corner lies at 30, 40, so going back adds these to a position: an object drawn at
  // 0, 0 on the cropped page belongs at 30, 40 on the whole one.
  const TPageGridChange crop =
      TPageGridChange(400, 300).Moved(TPageGridMove::Crop(400, 300, 30, 40, 200, 100));
  // Three states of one page: before the step, as the step left it, and now. Comparing left with
  // before shows what the step did, and comparing now with left shows what was done since. A null
  // grid means that the step kept the page's grid.
  struct Case {
    const char* name;
    std::vector<TIEImagingObject> before, left, now, expected;
    int32_t beforeTag, leftTag, nowTag, expectedTag;
    const TPageGridChange* grid = nullptr;
  };
  // The order in expected counts: the page's own objects come first and those drawn since follow.
  // Tags follow the same three states: with 32932 before and left but 32933 now, the change came
  // later and stays; with 32933 left and now, it was the step's and goes back to 32932.
  const Case cases[] = {
      {"a step that left the objects: one drawn since stays",
       {a, b},
       {a, b},
       {rebuilt(a), rebuilt(b), later},
       {a, b, later},
       0,
       0,
       0,
       0},
      {"objects the step made go",
       {a},
       {a, stamp},
       {rebuilt(a), rebuilt(stamp), later},
       {a, later},
       0,
       0,
       0,
       0},
      {"objects the step took away come back where they lay",
       {a, b},
       {},
       {later},
       {a, b, later},
       0,
       0,
       0,
       0},
      {"objects a replacement brought go, the page's own come back",
       {a},
       {b, stamp},
       {rebuilt(b), later},
       {a, later},
       0,
       0,
       0,
       0},
      {"an object moved since stays where it was moved",
       {a, b},
       {a, b},
       {box(10, 200), b},
       {box(10, 200), b},
       0,
       0,
       0,
       0},
      {"an object deleted since stays deleted", {a, b}, {a, b}, {rebuilt(b)}, {b}, 0, 0, 0, 0},
      {"a password set since keeps its tag",
       {a},
       {a},
       {a, later},
       {a, later},
       32932,
       32932,
       32933,
       32933},
      {"a tag the step changed goes back", {a}, {a}, {a}, {a}, 32932, 32933, 32933, 32932},
      {"an object the step made goes though it was moved since",
       {a},
       {a, stamp},
       {a, moved(stamp, 30, 40), later},
       {a, later},
       0,
       0,
       0,
       0},
      {"an object the step took away comes back though one like it was drawn since",
       {a, b},
       {a},
       {a, box(100, 60)},
       {a, b, box(100, 60)},
       0,
       0,
       0,
       0},
      {"a resize: the page's object as it was, one drawn since back at the old scale",
       {whole},
       {halved},
       {halved, small},
       {whole, doubled},
       0,
       0,
       0,
       0,
       &half},
      {"a crop: an object drawn since back by the crop's corner",
       {a},
       {moved(a, -30, -40)},
       {moved(a, -30, -40), box(0, 0)},
       {a, box(30, 40)},
       0,
       0,
       0,
       0,
       &crop},
  };
  const auto annot = [](const std::vector<TIEImagingObject>& marks, TIEImagingAnnot& into) {
    into.Clear();
    for (const TIEImagingObject& mark : marks) into.AddMark() = mark;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEImagingAnnot before, left, now, expected;
    annot(c.before, before);
    annot(c.left, left);
    annot(c.now, now);
    annot(c.expected, expected);
    // A copy, because TakeBackStepObjects writes its results into now and tag, and the case itself
    // is const.
    int32_t tag = c.nowTag;
    TakeBackStepObjects(before, c.beforeTag, left, c.leftTag, now, tag, c.grid);
    // Compares the complete tag data, so a differing order, bound or leftover byte fails as surely
    // as a missing object.
    EXPECT_EQ(now.BuildTagData(), expected.BuildTagData());
    EXPECT_EQ(tag, c.expectedTag);
  }
}

}  // namespace
