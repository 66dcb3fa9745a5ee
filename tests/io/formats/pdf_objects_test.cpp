// The PDF object model: the written form of every kind of object, the stream length rule,
// ownership of NotOwned members, and the file-level header, cross-reference table and trailer.
#include "io/formats/pdf_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/tstream.h"

namespace {

// The cast is unchecked, so the stream handed in must really be a TMemoryStream. The string is
// built from pointer and length, so zero bytes inside the output are kept and the size is exact.
std::string Text(TStream& stream) {
  auto& memory = static_cast<TMemoryStream&>(stream);
  return {static_cast<const char*>(memory.Memory()), static_cast<size_t>(memory.Size())};
}

std::string Written(TIEPDFObject& object) {
  TMemoryStream stream;
  object.WriteToStream(stream);
  return Text(stream);
}

TEST(PdfObjects, SimpleObjectsWriteTheirPdfText) {
  struct Case {
    const char* name;
    std::unique_ptr<TIEPDFObject> object;
    std::string text;
  };
  Case cases[] = {
      {"Reference", std::make_unique<TIEPDFRefObject>(2, 0), "2 0 R"},
      {"True", std::make_unique<TIEPDFBooleanObject>(true), "true"},
      {"False", std::make_unique<TIEPDFBooleanObject>(false), "false"},
      {"WholeNumber", std::make_unique<TIEPDFNumericObject>(595), "595"},
      {"Negative", std::make_unique<TIEPDFNumericObject>(-1), "-1"},
      {"Fraction", std::make_unique<TIEPDFNumericObject>(841.5), "841.5"},
      {"StringEscapes", std::make_unique<TIEPDFStringObject>("a(b)\\c"), "(a\\(b\\)\\\\c)"},
      {"StringControls", std::make_unique<TIEPDFStringObject>("\b\t\n\f\r"), "(\\b\\t\\n\\f\\r)"},
      {"StringHighByteAsIs", std::make_unique<TIEPDFStringObject>("\xE9"), "(\xE9)"},
      {"NameEscapes", std::make_unique<TIEPDFNameObject>("A B#"), "/A#20B#23"},
      {"NameDelimiters", std::make_unique<TIEPDFNameObject>("()<>[]{}/%"),
       "/#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
      {"NameHighByte", std::make_unique<TIEPDFNameObject>("\xE9"), "/#E9"},
      {"EmptyArray", std::make_unique<TIEPDFArrayObject>(), "[]"},
      {"EmptyDictionary", std::make_unique<TIEPDFDictionaryObject>(), "<< >>"},
  };
  // By reference, because a Case holds a unique_ptr and cannot be copied.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(*c.object), c.text);
  }
}

TEST(PdfObjects, ContainersWriteTheirMembersInOrder) {
  TIEPDFArrayObject procSet;
  procSet.Add(std::make_unique<TIEPDFNameObject>("PDF"));
  procSet.Add(std::make_unique<TIEPDFNameObject>("ImageB"));
  EXPECT_EQ(Written(procSet), "[/PDF /ImageB ]");

  TIEPDFDictionaryObject image;
  image.Add("Length", std::make_unique<TIEPDFNumericObject>(0));
  image.Add("Width", std::make_unique<TIEPDFNumericObject>(9));
  // Insert at 0 puts Type before Length, and the next call at 1 slips Subtype between Type and
  // Length. The written order is therefore Type, Subtype, Length, Width, although Length and Width
  // were added first.
  image.Insert(0, "Type", std::make_unique<TIEPDFNameObject>("XObject"));
  image.Insert(1, "Subtype", std::make_unique<TIEPDFNameObject>("Image"));
  EXPECT_EQ(Written(image), "<< /Type /XObject\n/Subtype /Image\n/Length 0\n/Width 9\n>>");
  // The key was added as "Width", so this lookup has to ignore case.
  ASSERT_NE(image.Find("width"), nullptr);
  EXPECT_EQ(image.Find("Height"), nullptr);
}

TEST(PdfObjects, StreamsWriteTheirSizeAsLength) {
  TIEPDFStreamObject empty;
  EXPECT_EQ(Written(empty), "<< /Length 0\n>>\nstream\n\nendstream");

  std::unique_ptr<TIEPDFStreamObject> data = TIEPDFStreamObject::CreateFromData("abcdef", 6);
  // Size, not the six bytes handed over, decides both the Length entry and how much is written, so
  // "ef" is left out.
  data->Size = 4;
  EXPECT_EQ(Written(*data), "<< /Length 4\n>>\nstream\nabcd\nendstream");

  TMemoryStream spool;
  spool.WriteBuffer("xxHELLOyy", 9);
  TIEPDFStreamObject spooled;
  // Offset 2 and length 5 pick HELLO out of the nine bytes of the spool; the x and y bytes around
  // it must not appear.
  spooled.SetSpooledData(spool, 2, 5);
  EXPECT_EQ(Written(spooled), "<< /Length 5\n>>\nstream\nHELLO\nendstream");
}

// Counts its destructions, so that a test sees which members a container freed.
class Counted final : public TIEPDFObject {
 public:
  explicit Counted(int& deaths) : deaths_(deaths) {}
  ~Counted() override { ++deaths_; }
  void WriteToStream(TStream&) override {}

 private:
  // A reference to the test's counter, which must outlive each Counted object that reports to it.
  int& deaths_;
};

TEST(PdfObjects, ContainersFreeOnlyTheMembersTheyOwn) {
  int deaths = 0;
  Counted kept(deaths);
  // This object lives on the stack, yet the array below receives it in a unique_ptr. The flag
  // tells the container to let go of it instead of deleting it.
  kept.NotOwned = true;
  {
    // The inner scope destroys both containers before the count is checked, while kept is still
    // alive. One death comes from the array and one from the dictionary; a third would mean that
    // kept was freed as well.
    TIEPDFArrayObject array;
    array.Add(std::make_unique<Counted>(deaths));
    array.Add(std::unique_ptr<TIEPDFObject>(&kept));
    TIEPDFDictionaryObject dictionary;
    dictionary.Add("A", std::make_unique<Counted>(deaths));
  }
  EXPECT_EQ(deaths, 2);
}

TEST(PdfObjects, FileOfOneCatalogAndOneInfo) {
  TIEPDFObjectList objects;
  std::unique_ptr<TIEPDFDictionaryObject> catalog = PdfCreateCatalog(objects);
  std::vector<std::unique_ptr<TIEPDFDictionaryObject>> pages;
  std::unique_ptr<TIEPDFDictionaryObject> tree = PdfCreatePagesTree(objects, pages);
  TIEPDFDictionaryObject info;
  // The order of the calls gives the object numbers. info is a local that the list refers to, so
  // it has to live until the trailer is written.
  PdfAddIndirectObject(objects, info);
  EXPECT_EQ(catalog->ObjectNumber, 1);
  EXPECT_EQ(tree->ObjectNumber, 2);
  EXPECT_EQ(info.ObjectNumber, 3);

  TMemoryStream stream;
  PdfWriteHeader(stream);
  // Nine bytes for the version line and six for the comment line: a percent sign, four high bytes
  // and a newline. The first object therefore starts at offset 15.
  EXPECT_EQ(stream.Size(), 15);
  PdfWriteIndirectObjects(stream, objects);
  // The table lists the byte offset of each object, so the objects have to be written before it.
  PdfWriteXrefAndTrailer(stream, objects, info);
  const std::string text = Text(stream);
  EXPECT_EQ(text.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  EXPECT_EQ(catalog->Offset, 15);
  EXPECT_NE(text.find("1 0 obj\n<< /Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(text.find("2 0 obj\n<< /Type /Pages\n/Kids []\n/Count 0\n>>\nendobj\n"), std::string::npos);
  // "startxref" contains the same text, but it comes after the table, so the first match is the
  // table itself.
  const size_t xref = text.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  // The count 4 is the free entry 0 plus three objects. An entry is 20 bytes long: ten digits, a
  // space, five digits, a space, a letter, a space and a newline. The number after startxref is
  // the position of the table.
  EXPECT_EQ(text.substr(xref), "xref\n0 4\n0000000000 65535 f \n0000000015 00000 n \n" +
                                   PadTextLeft(std::to_string(tree->Offset), 10, '0') + " 00000 n \n" +
                                   PadTextLeft(std::to_string(info.Offset), 10, '0') + " 00000 n \n" +
                                   "trailer\n<< /Size 4\n/Root 1 0 R\n/Info 3 0 R\n>>\nstartxref\n" +
                                   std::to_string(xref) + "\n%%EOF\n");
}

TEST(PdfObjects, PadTextLeftFillsInFront) {
  EXPECT_EQ(PadTextLeft("15", 10, '0'), "0000000015");
  // A text longer than the width comes back whole; nothing is cut off.
  EXPECT_EQ(PadTextLeft("12345678901", 10, '0'), "12345678901");
}

}  // namespace
