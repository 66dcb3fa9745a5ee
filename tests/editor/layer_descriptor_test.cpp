// The text layer descriptor: reading and replacing values by their first occurrence, the comma
// escape, the kind, the right-to-left tests, the fixed key order, and which "TxtInit" settings
// may serve as the template of a new layer.
#include "editor/layer_descriptor.h"

#include <gtest/gtest.h>

namespace {

// A text layer is described by one comma-separated string: the kind, then Key=value fields, with
// Txt last because it runs to the end. The tests go from reading and replacing single values,
// through the comma escape and the round trip over TTextLayerProps, to choosing the descriptor of
// a new layer. Most later inputs are derived from this sample with SetPropValue, so a fault there
// shows in many tests. Its keys must stay in the order in which WriteTextDescriptor writes them.
const std::string kSample =
    "Text,X=5,Y=-7,W=120,H=40,Transp=200,FName=DejaVu Sans,FSize=48,FColor=255,FBold=1,FItalic=0,FUnderline=0,"
    "FStrikeout=0,BorderColor=128,BorderW=3,AutoSize=0,Fill=2,GradColor1=16777215,GradColor2=65280,Angle=30,"
    "Antialiasing=1,Visible=1,Spacing=2,Txt=a=&#130;b";

TEST(LayerDescriptor, ReadPropIntTakesTheFirstOccurrenceAndAtMostEightCharacters) {
  struct Case {
    const char* name;
    std::string descriptor;
    const char* key;
    int32_t value;
  };
  // The key is searched as plain text followed by an equals sign, so a short key can match inside
  // a longer one and the field order matters. Up to eight characters after it are taken and cut at
  // a comma: "12,H=345" becomes 12. What remains must be a number as a whole, so "12pt" gives 0
  // and not 12.
  const Case cases[] = {
      {"a plain value", kSample, "FSize", 48},
      {"a negative value", kSample, "Y", -7},
      {"W= found at its own field before BorderW=", kSample, "W", 120},
      {"Size found inside FSize= before AutoSize=", kSample, "Size", 48},
      {"the last key before the text", kSample, "Spacing", 2},
      {"a missing key", kSample, "Radius", 0},
      {"eight characters read", "Text,FSize=123456789", "FSize", 12345678},
      {"cut at the comma among the eight", "Text,W=12,H=3456", "W", 12},
      {"not a number", "Text,FSize=abc,W=1", "FSize", 0},
      {"digits then letters", "Text,FSize=12pt,W=1", "FSize", 0},
      {"an empty value", "Text,FSize=,W=1", "FSize", 0},
      {"a key only inside the text", "Text,X=1,Txt=Angle=45", "Angle", 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadPropInt(c.descriptor, c.key), c.value);
  }
}

TEST(LayerDescriptor, ReadPropStrGivesTheKindAndRunsTheTextToTheEnd) {
  struct Case {
    const char* name;
    std::string descriptor;
    const char* key;
    std::string value;
  };
  // An empty key asks for the kind, which is everything before the first comma. Txt is returned as
  // stored, escapes included. A missing key and an empty value both give an empty string, so this
  // result alone cannot tell them apart.
  const Case cases[] = {
      {"the kind", kSample, "", "Text"},
      {"the kind of a shape", "Rounded Rectangle,X=1", "", "Rounded Rectangle"},
      {"a descriptor without a comma is all kind", "Text", "", "Text"},
      {"a font name with a blank", kSample, "FName", "DejaVu Sans"},
      {"the text as stored", kSample, "Txt", "a=&#130;b"},
      {"the text to the end, commas included", "Text,X=1,Txt=a, b", "Txt", "a, b"},
      {"a missing key", kSample, "Radius", ""},
      {"an empty text", "Text,X=1,Txt=", "Txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadPropStr(c.descriptor, c.key), c.value);
  }
}

TEST(LayerDescriptor, SetPropValueReplacesOneValue) {
  struct Case {
    const char* name;
    std::string descriptor;
    const char* key;
    const char* value;
    std::string result;
  };
  // Here the key is passed with its equals sign, unlike in the reading functions. Values may
  // change length, since the rest of the string is kept behind them. Txt is replaced up to the
  // end, and a missing key is not appended.
  const Case cases[] = {
      {"a middle value", "Text,X=1,Y=2,Txt=a", "Y=", "20", "Text,X=1,Y=20,Txt=a"},
      {"a longer value keeps the rest", "Text,X=1,Y=2,Txt=a", "X=", "-500", "Text,X=-500,Y=2,Txt=a"},
      {"the text replaced whole", "Text,X=1,Txt=a=&#130;b", "Txt=", "new", "Text,X=1,Txt=new"},
      {"the first occurrence only", "Text,W=1,BorderW=2", "W=", "9", "Text,W=9,BorderW=2"},
      {"a missing key changes nothing", "Text,X=1", "Y=", "5", "Text,X=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetPropValue(c.descriptor, c.key, c.value), c.result);
  }
}

TEST(LayerDescriptor, CommasOfTheTextSurviveStoringAndReading) {
  for (const std::string text : {"a,b", ",,", "no comma", "", "x=&#130;y"}) {
    SCOPED_TRACE(text);
    // Escaping has to come before storing: the stored text then holds no comma that could be taken
    // for a field separator.
    const std::string stored = SetPropValue(kSample, "Txt=", EscapeCommas(text));
    EXPECT_EQ(ReadPropStr(stored, "Txt").find(','), std::string::npos);
    // The escape of the text itself, which holds no comma, reads back as a comma.
    const std::string expected = text == "x=&#130;y" ? "x,y" : text;
    EXPECT_EQ(UnescapeCommas(ReadPropStr(stored, "Txt")), expected);
    // Spacing stands directly before Txt, so reading it shows that the new text left the fields
    // ahead of it alone.
    EXPECT_EQ(ReadPropInt(stored, "Spacing"), 2);
  }
}

TEST(LayerDescriptor, TheValuesAreWrittenBackInTheFixedOrder) {
  const TTextLayerProps props = ReadTextProps(kSample);
  EXPECT_EQ(props.FColor, 255u);
  EXPECT_EQ(props.GradColor2, 65280u);
  // The properties hold the text still escaped; that is what lets the write below reproduce the
  // sample exactly.
  EXPECT_EQ(props.Txt, "a=&#130;b");
  EXPECT_EQ(WriteTextDescriptor(props), kSample);
  // The built-in template is written in the same order.
  TTextLayerProps fresh;
  // Position and text are the values set here, so the comparison also ties every other default of
  // TTextLayerProps to the built-in template.
  fresh.X = 3;
  fresh.Y = 4;
  fresh.Txt = "t";
  std::string expected(kTextTemplate);
  expected = SetPropValue(SetPropValue(SetPropValue(expected, "X=", "3"), "Y=", "4"), "Txt=", "t");
  EXPECT_EQ(WriteTextDescriptor(fresh), expected);
}

TEST(LayerDescriptor, RightToLeftAndArabicTexts) {
  struct Case {
    const char* name;
    const char* text;
    bool rightToLeft, arabic;
  };
  // The two tests are separate: Arabic text answers false to the right-to-left one. A single
  // character in range is enough, as with the Hebrew form after a Latin letter. U+07FF still
  // counts as Arabic, U+0800 already as right-to-left, and U+0840 and U+FB41 as neither.
  const Case cases[] = {
      {"Latin", "Hello", false, false},
      {"Hebrew", "\u05e9\u05dc\u05d5\u05dd", true, false},
      {"Hebrew presentation form", "a\ufb1d", true, false},
      {"Samaritan", "\u0800", true, false},
      {"Arabic", "\u0633\u0644\u0627\u0645", false, true},
      {"N'Ko at the range's end", "\u07ff", false, true},
      {"just past the ranges", "\u0840\ufb41", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsRightToLeftText(c.text), c.rightToLeft);
    EXPECT_EQ(IsArabicRangeText(c.text), c.arabic);
  }
}

TEST(LayerDescriptor, ANewLayerCopiesTheLayerBelowElseAUsableTxtInitElseTheTemplate) {
  const std::string fromTemplate = NewTextLayerDescriptor("", "", 10, 20);
  // The calls nest from the inside out, X first and then Y and the text, each working on the
  // previous result.
  EXPECT_EQ(fromTemplate, SetPropValue(SetPropValue(SetPropValue(std::string(kTextTemplate), "X=", "10"), "Y=", "20"),
                                       "Txt=", "-Text-"));
  // A descriptor made from the template must itself pass as a setting, since it serves as one in
  // the next step.
  EXPECT_TRUE(IsUsableTxtInit(fromTemplate));

  // The layer below is copied with its text, at the new anchor.
  const std::string copied = NewTextLayerDescriptor(kSample, fromTemplate, 1, 2);
  EXPECT_EQ(copied, SetPropValue(SetPropValue(kSample, "X=", "1"), "Y=", "2"));
  // A shape below is not copied; the setting is used, with the new layer's text.
  const std::string fromSetting = NewTextLayerDescriptor("Rounded Rectangle,X=1", kSample, 1, 2);
  EXPECT_EQ(fromSetting, SetPropValue(SetPropValue(SetPropValue(kSample, "X=", "1"), "Y=", "2"), "Txt=", "-Text-"));
}

TEST(LayerDescriptor, DamagedTxtInitGivesTheBuiltInTemplate) {
  const std::string good = SetPropValue(kSample, "Txt=", "x");
  // Without this check the refusals below would prove nothing, because the starting string might
  // already be unusable.
  ASSERT_TRUE(IsUsableTxtInit(good));
  struct Case {
    const char* name;
    std::string setting;
  };
  // Rows start from the usable string and damage it. substr(4) drops the word Text, and the erased
  // ",BorderW=3" is ten characters long. The font size 99999999 fits the eight characters read and
  // fails by its value, while 000000012 has a harmless value and fails by its length. Several
  // others sit one step past a limit: 256, 16777216 (2 to the 24th), 361 and -11.
  const Case cases[] = {
      {"empty", ""},
      {"another kind", "Rounded Rectangle" + good.substr(4)},
      {"a kind that only begins with Text", "Textual" + good.substr(4)},
      {"a missing key", std::string(good).erase(good.find(",BorderW="), 10)},
      {"keys in another order", "Text,Y=1,X=2" + good.substr(good.find(",W="))},
      {"a huge font size", SetPropValue(good, "FSize=", "99999999")},
      {"a font size of nine characters", SetPropValue(good, "FSize=", "000000012")},
      {"a negative width", SetPropValue(good, "W=", "-5")},
      {"a transparency above 255", SetPropValue(good, "Transp=", "256")},
      {"a colour beyond 24 bits", SetPropValue(good, "FColor=", "16777216")},
      {"a style that is not 0 or 1", SetPropValue(good, "FBold=", "2")},
      {"a fill kind of 5", SetPropValue(good, "Fill=", "5")},
      {"an angle above 360", SetPropValue(good, "Angle=", "361")},
      {"a spacing below -10", SetPropValue(good, "Spacing=", "-11")},
      {"a number with letters", SetPropValue(good, "H=", "5x")},
      {"an empty font name", SetPropValue(good, "FName=", "")},
      {"no text key", good.substr(0, good.find(",Txt="))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsUsableTxtInit(c.setting));
    const std::string made = NewTextLayerDescriptor("", c.setting, 7, 8);
    // A damaged setting is dropped as a whole: the result equals the one made with no setting, and
    // none of its good fields are carried over.
    EXPECT_EQ(made, NewTextLayerDescriptor("", "", 7, 8));
  }
  // What the panel itself writes beyond its arrows' ranges is kept: typed border widths and
  // font sizes, and a shown size taken from a long text.
  for (const auto& [key, value] : {std::pair{"BorderW=", "99"}, {"FSize=", "999"}, {"W=", "3000"}, {"X=", "-20000"}}) {
    SCOPED_TRACE(key);
    // A position may be far below zero, while the negative width in the table above is refused.
    EXPECT_TRUE(IsUsableTxtInit(SetPropValue(good, key, value)));
  }
}

}  // namespace
