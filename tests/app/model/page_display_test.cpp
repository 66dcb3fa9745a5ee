// The annotation password marker of a page and whether its objects may be shown.
#include "app/model/page_display.h"

#include <gtest/gtest.h>

namespace {

// A marker has to start the text: "$pw$" introduces a clear password and "$pw%" a scrambled one,
// while "pw$x" is an ordinary note. Trailing blanks are cut, so "$pw$secret  " gives "secret".
TEST(PageDisplayTest, FirstMarkerCountsAndItsPasswordIsTrimmed) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool present, scrambled;
    std::string password;
  };
  const Case cases[] = {
      {"no objects", {}, false, false, ""},
      {"no marker", {"note", "pw$x"}, false, false, ""},
      {"clear", {"a note", "$pw$secret  "}, true, false, "secret"},
      {"scrambled", {"$pw%XYZ"}, true, true, "XYZ"},
      {"only the first", {"$pw$one", "$pw$two"}, true, false, "one"},
      {"marker alone", {"$pw$"}, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnnotationPassword marker = FindAnnotationPassword(c.texts);
    EXPECT_EQ(marker.Present, c.present);
    EXPECT_EQ(marker.Scrambled, c.scrambled);
    EXPECT_EQ(marker.Password, c.password);
  }
}

// A page unlocks when its password occurs anywhere in the string of known ones: "othersecret2"
// contains "secret", "secre" does not.
TEST(PageDisplayTest, KnownPasswordsUnlockThePage) {
  const TAnnotationPassword none = FindAnnotationPassword({"box"});
  const TAnnotationPassword clear = FindAnnotationPassword({"$pw$secret"});
  // Carries the same letters as the clear marker, yet "secret" must not unlock it: scrambled text
  // does not count as the password itself.
  const TAnnotationPassword scrambled = FindAnnotationPassword({"$pw%secret"});
  EXPECT_EQ(AnnPasswordStateFor(none, ""), apsNone);
  EXPECT_EQ(AnnPasswordStateFor(clear, ""), apsLocked);
  EXPECT_EQ(AnnPasswordStateFor(clear, "othersecret2"), apsUnlocked);  // part of a longer one
  EXPECT_EQ(AnnPasswordStateFor(clear, "secre"), apsLocked);
  EXPECT_EQ(AnnPasswordStateFor(scrambled, "secret"), apsLocked);
}

}  // namespace
