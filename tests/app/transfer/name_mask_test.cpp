// Name masks: the expansion with its placeholders, padding and page lists, and what the mask
// dialog shows of a mask.
#include "app/transfer/name_mask.h"

#include <gtest/gtest.h>

#include <set>

#include "app/model/messages.h"

namespace {

// A twelve-page document C:\Scans\Contract.2019.tif as it lies here, pages 2 and 5 selected;
// dates and times as a US locale writes them.
TNameMaskContext Contract() {
  // The context's date and time hold separators that the expansion has to replace: slashes become
  // hyphens (12-13-26) and colons become dots (8.19.03 PM). A slash left in place would split the
  // name into folders.
  TNameMaskContext context;
  context.DocFileName = "/home/user/Scans/Contract.2019.tif";
  context.Date = "12/13/26";
  context.Time = "8:19:03 PM";
  // Indices here count from 0, while the numbers in names count from 1, so {1, 4} comes out as 2
  // and 5.
  context.SelectedPages = {1, 4};
  context.PageCount = 12;
  return context;
}

TEST(NameMask, ExpandsEveryPlaceholder) {
  struct Case {
    const char* shows;
    std::string mask;
    // The page number as it appears in the name, counted from 1, or one of the kMask constants,
    // which put a whole list of pages in its place.
    int32_t page;
    std::string extension;
    std::string name;
    const TNameMaskContext* context = nullptr;  // the contract's when none
  };
  const TNameMaskContext contract = Contract();
  TNameMaskContext noFile = Contract();
  noFile.DocFileName.clear();
  // A # that $F brings in from the document's name must not be taken for the place of the page
  // number.
  TNameMaskContext hashes = Contract();
  hashes.DocFileName = "/scans/Invoice#7.tif";
  // Dots typed in the mask turn into hyphens, but those $F brings in stay: Contract.2019.tif loses
  // just its last extension and remains Contract.2019.
  const Case cases[] = {
      {"the default mask", "$F-Page-##", 3, "", "Contract.2019-Page-03"},
      {"the selected pages joined by the underscore before the #", "$F_###", kMaskSelectedPages, "",
       "Contract.2019_002_005"},
      {"all pages joined by hyphens", "$F-Split-##", kMaskAllPages, ".tif",
       "Contract.2019-Split-01-02-03-04-05-06-07-08-09-10-11-12.tif"},
      {"dots of the mask become hyphens", "Scan v.2-#", 12, "", "Scan v-2-12"},
      {"twelve # pad to ten digits and the rest go", "############", 3, ".png", "0000000003.png"},
      {"two runs: the longer pads the first place, the second goes", "##-####", 7, "", "0007-"},
      {"a longer number is not cut", "#", 123, "", "123"},
      {"no # drops the number", "$F", 4, ".pdf", "Contract.2019.pdf"},
      {"a list after # at the start joins with hyphens", "#", kMaskSelectedPages, "", "2-5"},
      {"a list after any other character joins with hyphens", "p#", kMaskSelectedPages, "", "p2-5"},
      {"date separators become hyphens", "$D", 1, "", "12-13-26"},
      {"time separators become dots", "$T", 1, "", "8.19.03 PM"},
      {"no file name", "$F-Page-##", 1, "", "-Page-01", &noFile},
      {"blanks trimmed", "  a#  ", 1, "", "a1"},
      {"a # of the document's name is its own", "$F-Page-##", 2, ".tif", "Invoice#7-Page-02.tif", &hashes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(GetFN(c.extension, c.mask, c.page, c.context != nullptr ? *c.context : contract), c.name);
  }
  // A mask without any # gets -## appended; one that has a # comes back as it was.
  EXPECT_EQ(WithPageNumber("Page"), "Page-##");
  EXPECT_EQ(WithPageNumber("P#"), "P#");
}

TEST(NameMask, TheDialogShowsTwoExamplesAndWarns) {
  std::set<std::string> existing = {"/out/Contract.2019-Page-02.png"};
  // The existence check is passed in as a function, so the cases need no files on disk.
  const auto exists = [&](const std::string& file) { return existing.count(file) != 0; };
  TNameMaskContext three = Contract();
  three.SelectedPages = {1, 4, 6};
  TNameMaskContext one = Contract();
  one.SelectedPages = {1};
  struct Case {
    const char* shows;
    TMaskDialogKind kind;
    std::string mask;
    TNameMaskContext context;
    std::string example;
    // The OK button and the state are separate results: an existing file leaves OK enabled with
    // state Exists, and an empty mask disables OK while the state stays Normal.
    bool ok;
    TMaskState state;
    std::string help;
  };
  const std::string etc = MsgText("MsgEtc");
  // Each of several names is followed by a semicolon and a blank, while a single name stands bare.
  // In the time case, 02 is followed directly by 8.19.03 PM, which gives 028.19.03 PM.
  const Case cases[] = {
      {"two selected pages", TMaskDialogKind::SelectedPagesEach, "$F-Page-##", Contract(),
       "Contract.2019-Page-02.png; Contract.2019-Page-05.png; ", true, TMaskState::Normal, ""},
      {"a third page is etc.", TMaskDialogKind::SelectedPagesEach, "p#", three, "p2.png; p5.png;  " + etc, true,
       TMaskState::Normal, ""},
      {"all pages, the first two", TMaskDialogKind::AllPagesEach, "p#", Contract(), "p1.png; p2.png;  " + etc, true,
       TMaskState::Normal, ""},
      {"one name for several files", TMaskDialogKind::SelectedPagesEach, "$F", Contract(),
       "Contract.2019.png; Contract.2019.png; ", false, TMaskState::Missing, MsgText("Path_msg1")},
      {"no # is fine for one page", TMaskDialogKind::SelectedPagesEach, "$F", one, "Contract.2019.png", true,
       TMaskState::Normal, ""},
      {"an existing file", TMaskDialogKind::SelectedPagesEach, "$F-Page-##", one, "Contract.2019-Page-02.png", true,
       TMaskState::Exists, MsgText("Path_msg2")},
      {"the time makes the name unpredictable", TMaskDialogKind::SelectedPagesEach, "$F-Page-##$T", one,
       "Contract.2019-Page-028.19.03 PM.png", true, TMaskState::Normal, ""},
      {"all pages into one file", TMaskDialogKind::AllPagesOneFile, "s#", Contract(),
       "s1-2-3-4-5-6-7-8-9-10-11-12.png", true, TMaskState::Normal, ""},
      {"the selected pages into one file", TMaskDialogKind::SelectedPagesOneFile, "s_#", Contract(), "s_2_5.png", true,
       TMaskState::Normal, ""},
      {"an empty mask", TMaskDialogKind::AllPagesOneFile, "   ", Contract(), ".png", false, TMaskState::Normal, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    // The one existing file matches folder /out plus the example name. The first case also yields
    // Contract.2019-Page-02.png but expects Normal, because its example holds two names; Exists is
    // expected where the example is that one name.
    const TMaskExample example = DrawFNExample(c.kind, c.mask, ".png", "/out", c.context, exists);
    EXPECT_EQ(example.Example, c.example);
    EXPECT_EQ(example.OkEnabled, c.ok);
    EXPECT_EQ(example.State, c.state);
    EXPECT_EQ(example.Help, c.help);
  }
  // A mask that expands to no name at all for a document without a file.
  TNameMaskContext noFile = one;
  // With no document name $F expands to nothing, leaving the bare extension. OK must then be
  // disabled, although a single page needs no # in its mask.
  noFile.DocFileName.clear();
  EXPECT_FALSE(DrawFNExample(TMaskDialogKind::SelectedPagesEach, "$F", ".png", "/out", noFile, exists).OkEnabled);
}

}  // namespace
