// The message table: one text per name whatever the letter case, placeholders that the
// program fills in, and translations over the built-in English texts.
#include "app/model/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

TEST(Messages, EachNameOnceWithATextAndWellFormedPlaceholders) {
  std::set<std::string> names;
  for (const TMessage& m : BuiltInMessages()) {
    SCOPED_TRACE(std::string(m.Name));
    // Names are compared in lower case because lookup ignores case: two names differing only in
    // case would compete for one entry.
    EXPECT_TRUE(names.insert(Lower(m.Name)).second) << "name given twice";
    EXPECT_FALSE(m.Text.empty());
    for (size_t at = m.Text.find('%'); at != std::string_view::npos; at = m.Text.find('%', at + 1)) {
      // Must be an ASSERT: a text ending in a percent sign would make the next line read past its
      // end. The check also means that a built-in text cannot contain a literal percent sign,
      // since f, n or M has to follow.
      ASSERT_LT(at + 1, m.Text.size());
      EXPECT_NE(std::string_view("fnM").find(m.Text[at + 1]), std::string_view::npos) << m.Text;
    }
  }
}

TEST(Messages, LookupIgnoresLetterCase) {
  TMessageTable table;
  EXPECT_EQ(table.Text("MsgReady"), "Ready");
  EXPECT_EQ(table.Text("msgready"), "Ready");
  EXPECT_EQ(table.Text("IE_DPI"), "dpi");
  EXPECT_EQ(table.Text("IE_Filename"), "File name");
  EXPECT_EQ(table.Text("DICOM_Studydescription"), "Study Description");
  // An unknown name comes back as its own text.
  EXPECT_EQ(table.Text("NoSuchMessage"), "NoSuchMessage");
}

TEST(Messages, TranslationsReplaceBuiltInTexts) {
  TMessageTable table;
  table.SetTranslations({{"MSGPAGE", "Seite"}, {"MsgOnlyInTheLanguage", "nur hier"}});
  EXPECT_EQ(table.Text("MsgPage"), "Seite");
  EXPECT_EQ(table.Text("MsgOnlyInTheLanguage"), "nur hier");
  EXPECT_EQ(table.Text("MsgReady"), "Ready");
  // A new set replaces the former one entirely, so an empty set brings the built-in texts back.
  table.SetTranslations({});
  EXPECT_EQ(table.Text("MsgPage"), "Page");
}

TEST(Messages, PlaceholdersAreReplacedEverywhere) {
  EXPECT_EQ(ReplaceAll(ReplaceAll(MsgText("MsgPageOf"), "%n1", "5"), "%n2", "9"), "Pg. 5 of 9");
  // The value contains the placeholder itself. The search must go on behind the inserted text, or
  // it would never end.
  EXPECT_EQ(ReplaceAll("%f1 and %f1", "%f1", "a%f1b"), "a%f1b and a%f1b");
  EXPECT_EQ(ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", "/r"), "Could not open file \"/r\".");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

// Chained ReplaceAll calls would search values already put in: with %f2 filled first by "%f1", the
// next call would turn that into "x.tif". FillPlaceholders works through the message once, so the
// order of the pairs does not matter.
TEST(Messages, FillingPutsEachValueInOnceAndNeverSearchesIt) {
  // A name holding a placeholder of the same message stays as it is.
  EXPECT_EQ(FillPlaceholders(MsgText("MsgTrashFailed"), {{"%f1", "a%f2b.tif"}, {"%f2", "no room"}}),
            "\"a%f2b.tif\" could not be moved to the trash: no room");
  EXPECT_EQ(FillPlaceholders(MsgText("MsgRenameFailed"), {{"%f2", "%f1"}, {"%f1", "x.tif"}}),
            "\"x.tif\" could not be renamed: %f1");
  // The longer of two placeholders starting at one place; unknown ones are left.
  EXPECT_EQ(FillPlaceholders("%f1 %f %n %r", {{"%f", "A"}, {"%f1", "B"}, {"%n", ""}}), "B A  %r");
  EXPECT_EQ(FillPlaceholders("", {{"%f", "A"}}), "");
}

// Page indexes count from zero and the text from one, so 0, 2, 9 reads "1, 3, 10".
TEST(Messages, PagesAreNamedByTheirNumbersFromOne) {
  const std::vector<int32_t> pages = {0, 2, 9};
  EXPECT_EQ(PageNumberList(pages), "1, 3, 10");
  EXPECT_EQ(PageNumberList(std::vector<int32_t>{4}), "5");
  EXPECT_EQ(PageNumberList({}), "");
}

}  // namespace
