// Window caption, thumbnail captions and the modified mark, all built from typed state.
#include "app/model/document_state.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowCaption, ShowsModeFileAndMark) {
  TDocumentState doc;
  EXPECT_EQ(WindowCaption(doc), "Kestrava");
  doc.TitleSuffix = TitleSuffixFor(dmReadOnly);
  EXPECT_EQ(WindowCaption(doc), "Kestrava (ReadOnly)");
  doc.TitleSuffix.clear();
  doc.DocFileName = "/scans/scan.tif";
  EXPECT_EQ(WindowCaption(doc), "Kestrava [scan.tif]");
  doc.Modified = true;
  EXPECT_EQ(WindowCaption(doc), "Kestrava [scan.tif*]");
  // Marks and brackets in the name do not confuse the mark.
  doc.DocFileName = "/scans/a*b].tif";
  EXPECT_EQ(WindowCaption(doc), "Kestrava [a*b].tif*]");
  doc.Modified = false;
  EXPECT_EQ(WindowCaption(doc), "Kestrava [a*b].tif]");
}

// A document whose file cannot be written back reads as read-only in every mode, whatever the
// reason; a new document has no file to write back yet.
TEST(WindowCaption, MarksADocumentThatCannotBeWrittenBack) {
  struct Case {
    const char* name;
    TDocMode mode;
    TWriteProtection writeProtected;
    bool newDocument;
    const char* caption;
  };
  const Case cases[] = {
      {"writable", dmNormal, wpNone, false, "Kestrava [scan.tif]"},
      {"read-only file", dmNormal, wpReadOnlyFile, false, "Kestrava (ReadOnly) [scan.tif]"},
      {"held by another window", dmNormal, wpHeldElsewhere, false, "Kestrava (ReadOnly) [scan.tif]"},
      {"folder not writable", dmNormal, wpFolder, false, "Kestrava (ReadOnly) [scan.tif]"},
      {"read-only mode as well: one suffix", dmReadOnly, wpReadOnlyFile, false, "Kestrava (ReadOnly) [scan.tif]"},
      {"new document from a read-only file", dmNormal, wpReadOnlyFile, true, "Kestrava [scan.tif]"},
  };
  for (const Case& c : cases) {
    TDocumentState doc;
    doc.DocFileName = "/scans/scan.tif";
    doc.TitleSuffix = TitleSuffixFor(c.mode);
    doc.WriteProtected = c.writeProtected;
    doc.NewDocument = c.newDocument;
    EXPECT_EQ(WindowCaption(doc), c.caption) << c.name;
  }
}

TEST(PageCaptions, LabelsAndInfo) {
  TPageCaption c;
  EXPECT_EQ(PageLabel(c, 0), "Page 1");
  c.Changed = true;
  EXPECT_EQ(PageLabel(c, 4), "Page 5*");
  c.NewEmpty = true;
  EXPECT_EQ(PageLabel(c, 2), " New Empty Page 3*");
  c.Width = 2480;
  c.Height = 3508;
  EXPECT_EQ(PageInfo(c), "2480 x 3508");
  c.Loading = true;
  EXPECT_EQ(PageInfo(c), "Reading...");
}

TEST(ModifiedMark, MarksAndClearsDocumentAndPages) {
  TDocumentState doc;
  doc.DocFileName = "/scans/scan.tif";
  std::vector<TPageCaption> pages(5);

  TMarkRedraw r = SetModifiedMark(doc, pages, true, 3);
  EXPECT_TRUE(doc.Modified);
  EXPECT_TRUE(pages[3].Changed);
  EXPECT_EQ(r.Page, 3);
  EXPECT_FALSE(r.WholeStrip);
  // Marking page 3 again changes no label.
  r = SetModifiedMark(doc, pages, true, 3);
  EXPECT_EQ(r.Page, -1);
  EXPECT_EQ(PageLabel(pages[3], 3), "Page 4*");

  // -1: the document only.
  r = SetModifiedMark(doc, pages, false, -1);
  EXPECT_FALSE(doc.Modified);
  EXPECT_TRUE(pages[3].Changed);
  EXPECT_EQ(r.Page, -1);
  EXPECT_FALSE(r.WholeStrip);
  r = SetModifiedMark(doc, pages, true, -1);
  EXPECT_TRUE(doc.Modified);
  EXPECT_EQ(std::count_if(pages.begin(), pages.end(), [](const TPageCaption& p) { return p.Changed; }), 1);

  // -2: every page.
  r = SetModifiedMark(doc, pages, true, -2);
  EXPECT_TRUE(r.WholeStrip);
  for (const TPageCaption& p : pages) EXPECT_TRUE(p.Changed);
  r = SetModifiedMark(doc, pages, false, -2);
  EXPECT_TRUE(r.WholeStrip);
  for (const TPageCaption& p : pages) EXPECT_FALSE(p.Changed);

  // A page outside the strip marks the document only.
  r = SetModifiedMark(doc, pages, true, 9);
  EXPECT_TRUE(doc.Modified);
  EXPECT_EQ(r.Page, -1);
}

// Save is offered for a changed document with a file of its own, also when that file cannot be
// written back: the Save then says why and offers Save as.
TEST(ModifiedMark, SaveIsOfferedOnlyForChangedDocumentsWithAFile) {
  struct Case {
    bool newDocument, modified;
    TWriteProtection writeProtected;
    bool save;
  };
  const Case cases[] = {{false, true, wpNone, true},
                        {false, false, wpNone, false},
                        {true, true, wpNone, false},
                        {false, true, wpHeldElsewhere, true},
                        {false, false, wpReadOnlyFile, false},
                        {true, true, wpFolder, false}};
  for (const Case& c : cases) {
    TDocumentState doc;
    doc.NewDocument = c.newDocument;
    doc.Modified = c.modified;
    doc.WriteProtected = c.writeProtected;
    EXPECT_EQ(SaveEnabled(doc), c.save) << c.newDocument << c.modified << int(c.writeProtected);
  }
}

}  // namespace
