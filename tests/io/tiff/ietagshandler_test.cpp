// Camera maker notes: read by their family's layout, written back at another position in the
// family's byte order with offsets re-based, checked byte for byte against hand-made notes and
// by exiftool, which decodes Nikon and Panasonic maker notes inside a TIFF file.
#include "io/tiff/ietagshandler.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_chain_fixture.h"

namespace kestrava::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A maker note assembled by hand: signature, optional embedded header, an IFD whose
// out-of-line values follow it, offsets counting from origin (a position relative to the
// note's start, negative when the TIFF header lies before it).
struct NoteEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  Bytes value;  // exactly the value's bytes, in the note's byte order
};

Bytes MakeNote(const std::string& signature, const Bytes& header, bool le, int64_t origin,
               const std::vector<NoteEntry>& entries) {
  Bytes note(signature.begin(), signature.end());
  note.insert(note.end(), header.begin(), header.end());
  auto put = [&](Bytes& out, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * (le ? i : n - 1 - i))));
  };
  put(note, uint32_t(entries.size()), 2);
  Bytes data;
  const size_t dataStart = note.size() + 12 * entries.size() + 4;
  for (const NoteEntry& e : entries) {
    put(note, e.tag, 2);
    put(note, e.type, 2);
    put(note, e.count, 4);
    if (e.value.size() <= 4) {
      Bytes inline4 = e.value;
      inline4.resize(4, 0);
      note.insert(note.end(), inline4.begin(), inline4.end());
    } else {
      if ((int64_t(dataStart + data.size()) - origin) % 2) data.push_back(0);
      put(note, uint32_t(int64_t(dataStart + data.size()) - origin), 4);
      data.insert(data.end(), e.value.begin(), e.value.end());
    }
  }
  put(note, 0, 4);
  note.insert(note.end(), data.begin(), data.end());
  return note;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes TextZ(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

void ReadNote(TIETagsHandler& tags, const Bytes& note, int64_t at, bool fileLittleEndian) {
  TMemoryStream stream;
  stream.SetSize(at);
  stream.SetPosition(at);
  stream.WriteBuffer(note.data(), int64_t(note.size()));
  stream.SetPosition(at);
  tags.ReadFromStream(stream, int32_t(note.size()), fileLittleEndian);
}

Bytes WriteNote(const TIETagsHandler& tags, int64_t at, int32_t* written = nullptr) {
  TMemoryStream stream;
  stream.SetSize(at);
  stream.SetPosition(at);
  const int32_t n = tags.WriteToStream(stream);
  if (written) *written = n;
  EXPECT_EQ(stream.Size(), at + n);
  return Bytes(static_cast<uint8_t*>(stream.Memory()) + at, static_cast<uint8_t*>(stream.Memory()) + at + n);
}

const std::string kNikon2("Nikon\0\x02\x10\0\0", 10);
const Bytes kNikonHeader{'M', 'M', 0, 42, 0, 0, 0, 8};
const std::string kPanasonic("Panasonic\0\0\0", 12);

std::vector<NoteEntry> NikonEntries() {
  return {{1, 7, 4, Text("0210")},
          {2, 3, 2, {0, 0, 0, 200}},
          {4, 2, 8, TextZ("FINE   ")},
          {5, 2, 13, TextZ("AUTO        ")}};
}

// A little-endian TIFF with one grey page whose EXIF IFD holds the maker note, written by the
// handler at the position it will have in the file.
std::vector<unsigned char> TiffWithMakerNote(const std::string& make, const TIETagsHandler& tags) {
  TiffBuilder b;
  const uint32_t strip = b.Data(Bytes(16, 0x80));
  const uint32_t makeAt = b.Data(TextZ(make));
  const int64_t noteAt = int64_t(b.bytes.size() + b.bytes.size() % 2);
  int32_t length = 0;
  const Bytes note = WriteNote(tags, noteAt, &length);
  EXPECT_EQ(b.Data(note), noteAt);
  const uint32_t exif = b.AddIFD({b.Raw(37500, 7, uint32_t(length), uint32_t(noteAt))});
  auto entries = GreyPage(b, strip);
  entries.insert(entries.begin() + 5, b.Raw(271, 2, uint32_t(make.size() + 1), makeAt));
  entries.push_back(b.Long(34665, {exif}));
  b.Link(-1, b.AddIFD(entries));
  return b.bytes;
}

std::string ExifTool(const std::filesystem::path& file, const std::vector<std::string>& tags) {
  std::vector<std::string> argv{"exiftool", "-s3"};
  for (const std::string& t : tags) argv.push_back("-" + t);
  argv.push_back(file.string());
  std::string out;
  RunTool(argv, &out);
  return out;
}

TEST(TIETagsHandler, NikonNoteWithItsOwnHeaderIsWrittenBackBigEndianRelativeToThatHeader) {
  // Offsets of a type-2 Nikon note count from its embedded header, at byte 10.
  const Bytes note = MakeNote(kNikon2, kNikonHeader, false, 10, NikonEntries());
  TIETagsHandler tags;
  ReadNote(tags, note, 301, true);
  EXPECT_EQ(tags.DeviceInfo().OffsetRule, 1);
  EXPECT_TRUE(tags.DeviceInfo().HasEmbeddedHeader);
  EXPECT_EQ(tags.DeviceInfo().ByteOrderRule, 1);
  ASSERT_EQ(tags.Entries().size(), 4u);
  EXPECT_EQ(tags.Entries()[2].Tag, 4);
  EXPECT_EQ(tags.Entries()[2].Count, 8u);
  // The kept form is little-endian: the two ISO shorts read 0 and 200 in that order.
  EXPECT_EQ(tags.Entries()[1].Value, (std::array<uint8_t, 4>{0, 0, 200, 0}));
  // Written anywhere, the note is the one read.
  EXPECT_EQ(WriteNote(tags, 7), note);
  EXPECT_EQ(WriteNote(tags, 5000), note);

  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  const auto file = dir / "nikon.tif";
  WriteFileBytes(file, TiffWithMakerNote("NIKON CORPORATION", tags));
  EXPECT_EQ(ExifTool(file, {"Nikon:Quality", "Nikon:WhiteBalance", "Nikon:ISO", "Nikon:MakerNoteVersion"}),
            "Fine\nAuto\n200\n2.10\n");
}

TEST(TIETagsHandler, NotesWithOffsetsFromTheTiffHeaderAreRebasedToWhereTheyAreWritten) {
  const std::vector<NoteEntry> entries{{1, 3, 1, {2, 0}},
                                       {3, 3, 1, {1, 0}},
                                       {81, 2, 16, TextZ("LUMIX G 20/F1.7")},
                                       {82, 2, 11, TextZ("0123456789")}};
  // Read at stream position 1000 of a little-endian file: offsets count from position 0.
  const Bytes note = MakeNote(kPanasonic, {}, true, -1000, entries);
  TIETagsHandler tags;
  ReadNote(tags, note, 1000, true);
  EXPECT_EQ(tags.DeviceInfo().Signature, kPanasonic);
  ASSERT_EQ(tags.Entries().size(), 4u);
  // Written at position 1000 it is the same note; at 2000 only the offsets move.
  EXPECT_EQ(WriteNote(tags, 1000), note);
  EXPECT_EQ(WriteNote(tags, 2000), MakeNote(kPanasonic, {}, true, -2000, entries));

  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  const auto file = dir / "panasonic.tif";
  WriteFileBytes(file, TiffWithMakerNote("Panasonic", tags));
  EXPECT_EQ(ExifTool(file, {"Panasonic:LensType", "Panasonic:LensSerialNumber"}), "LUMIX G 20/F1.7\n0123456789\n");
}

TEST(TIETagsHandler, NotesInTheFilesByteOrderAreConvertedToTheWrittenOrder) {
  // A note in a big-endian file; the program writes little-endian files, so numbers are swapped
  // (the SHORT pair, the RATIONAL) and texts kept.
  const std::vector<NoteEntry> big{{2, 3, 2, {0, 1, 0, 2}}, {9, 5, 1, {0, 0, 0, 3, 0, 0, 0, 4}},
                                   {81, 2, 6, TextZ("LENS1")}};
  const std::vector<NoteEntry> little{{2, 3, 2, {1, 0, 2, 0}}, {9, 5, 1, {3, 0, 0, 0, 4, 0, 0, 0}},
                                      {81, 2, 6, TextZ("LENS1")}};
  TIETagsHandler tags;
  ReadNote(tags, MakeNote(kPanasonic, {}, false, -64, big), 64, false);
  EXPECT_EQ(WriteNote(tags, 64), MakeNote(kPanasonic, {}, true, -64, little));

  // A family stored big-endian whatever the file: written big-endian again.
  const std::string casio("QVC\0\0\0", 6);
  TIETagsHandler qvc;
  ReadNote(qvc, MakeNote(casio, {}, false, -10, big), 10, true);
  EXPECT_EQ(qvc.DeviceInfo().ByteOrderRule, 3);
  EXPECT_EQ(WriteNote(qvc, 10), MakeNote(casio, {}, false, -10, big));
}

TEST(TIETagsHandler, DamagedNotesAreKeptOnlyAsFarAsTheyAreSound) {
  struct Case {
    const char* name;
    Bytes note;
    bool empty;
    std::vector<uint32_t> counts;  // entry counts kept
  };
  Bytes tooMany = MakeNote(kPanasonic, {}, true, 0, {});
  tooMany[12] = 0x2D;  // 301 entries
  tooMany[13] = 0x01;
  Bytes pastEnd = MakeNote(kPanasonic, {}, true, 0, {{1, 3, 1, {1, 0}}});
  pastEnd[12] = 9;  // nine entries in a note with room for one
  // A value whose offset points outside the note.
  Bytes outside = MakeNote(kPanasonic, {}, true, 0, {{1, 3, 1, {1, 0}}, {81, 2, 16, TextZ("LUMIX G 20/F1.7")}});
  const size_t valueField = 12 + 2 + 12 + 8;
  outside[valueField + 1] = 0x70;
  const Case cases[] = {
      {"implausible entry count", tooMany, true, {}},
      {"entries past the end", pastEnd, true, {}},
      {"value outside the note", outside, false, {1, 0}},
      {"only a signature", Bytes(kNikon2.begin(), kNikon2.end()), true, {}},
      {"one byte", Bytes{'N'}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIETagsHandler tags;
    ReadNote(tags, c.note, 0, true);
    EXPECT_EQ(tags.IsEmpty(), c.empty);
    std::vector<uint32_t> counts;
    for (const auto& e : tags.Entries()) counts.push_back(e.Count);
    EXPECT_EQ(counts, c.counts);
    TMemoryStream sink;
    EXPECT_EQ(tags.WriteToStream(sink) > 0, !c.counts.empty());
  }
}

TEST(TIETagsHandler, NotesTooLongForEXIFAreNotWritten) {
  const std::vector<NoteEntry> entries{{81, 7, 65000, Bytes(65000, 'x')}};
  TIETagsHandler tags;
  ReadNote(tags, MakeNote(kPanasonic, {}, true, -16, entries), 16, true);
  ASSERT_EQ(tags.Entries().size(), 1u);
  TMemoryStream stream;
  stream.SetSize(16);
  stream.SetPosition(16);
  EXPECT_EQ(tags.WriteToStream(stream), 0);
  EXPECT_EQ(stream.Size(), 16);
  EXPECT_EQ(stream.Position(), 16);
}

TEST(TIETagsHandler, AssignCopiesAndClearForgets) {
  TIETagsHandler tags, copy;
  ReadNote(tags, MakeNote(kNikon2, kNikonHeader, false, 10, NikonEntries()), 0, true);
  copy.Assign(tags);
  EXPECT_EQ(copy.Entries().size(), 4u);
  EXPECT_EQ(WriteNote(copy, 3), WriteNote(tags, 3));
  EXPECT_TRUE(std::ranges::equal(copy.RawData(), tags.RawData()));
  copy.Clear();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_TRUE(copy.Entries().empty());
  EXPECT_EQ(copy.DeviceInfo().Signature, "");
  EXPECT_EQ(WriteNote(copy, 0), Bytes{});
}

// A reader that builds the kept form itself (as the Canon raw reader does) gets a plain
// little-endian IFD written, offsets counting from stream position 0.
TEST(TIETagsHandler, KeptFormsBuiltByReadersAreWrittenAsPlainIFDs) {
  const Bytes form{2, 0,                                   // two entries
                   4, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0,     // tag 4: one SHORT, 7
                   1, 0, 3, 0, 4, 0, 0, 0, 26, 0, 0, 0,    // tag 1: four SHORTs at 26
                   1, 0, 2, 0, 3, 0, 4, 0};
  TIETagsHandler tags;
  tags.SetIFDData(form);
  ASSERT_EQ(tags.Entries().size(), 2u);
  const Bytes expected{2, 0, 4, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 3, 0, 4, 0, 0, 0, 40, 0, 0, 0,
                       0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  EXPECT_EQ(WriteNote(tags, 10), expected);
}


// A page read from a file brings its maker note along, and the page writer stores it again where
// exiftool decodes it: both offset rules, and a TIFF that starts inside its stream (offsets of
// the note then count from that TIFF's header, not from the stream's first byte).
TEST(TIETagsHandler, MakerNotesTravelFromAReadPageToAWrittenPage) {
  const std::vector<NoteEntry> panasonicEntries{{1, 3, 1, {2, 0}},
                                                {81, 2, 16, TextZ("LUMIX G 20/F1.7")},
                                                {82, 2, 11, TextZ("0123456789")}};
  TIETagsHandler nikon;
  ReadNote(nikon, MakeNote(kNikon2, kNikonHeader, false, 10, NikonEntries()), 0, true);
  TIETagsHandler panasonic;
  ReadNote(panasonic, MakeNote(kPanasonic, {}, true, -1000, panasonicEntries), 1000, true);
  const std::pair<const char*, const TIETagsHandler*> notes[] = {{"NIKON CORPORATION", &nikon},
                                                                 {"Panasonic", &panasonic}};
  for (const auto& [make, source] : notes) {
    const Bytes tiff = TiffWithMakerNote(make, *source);
    for (const int64_t prefix : {int64_t(0), int64_t(37)}) {
      SCOPED_TRACE(std::string(make) + ", TIFF at stream position " + std::to_string(prefix));
      Bytes data(size_t(prefix), 0xAB);
      data.insert(data.end(), tiff.begin(), tiff.end());
      TCustomMemoryStream in(data.data(), int64_t(data.size()));
      in.SetPosition(prefix);
      TIEBitmap image;
      TIOParamsVals params;
      bool aborted = false;
      TIEProgressInfo progress;
      progress.Aborting = &aborted;
      int32_t pages = 0;
      ReadTiffPage(&image, in, pages, &params, progress);
      ASSERT_FALSE(aborted);
      ASSERT_EQ(params.EXIF_MakerNote.Entries().size(), source->Entries().size());
      EXPECT_EQ(WriteNote(params.EXIF_MakerNote, 500), WriteNote(*source, 500));

      if (!HaveTool("exiftool")) continue;
      TMemoryStream out;
      bool writeAborted = false;
      TIEProgressInfo writeProgress;
      writeProgress.Aborting = &writeAborted;
      ASSERT_EQ(WriteTiffPage(out, false, &image, params, writeProgress), 1);
      ASSERT_FALSE(writeAborted);
      TempDir dir;
      const auto file = dir / "written.tif";
      const auto* bytes = static_cast<const uint8_t*>(out.Memory());
      WriteFileBytes(file, std::vector<unsigned char>(bytes, bytes + out.Size()));
      if (source == &nikon) {
        EXPECT_EQ(ExifTool(file, {"Nikon:Quality", "Nikon:ISO", "Nikon:MakerNoteVersion"}), "Fine\n200\n2.10\n");
      } else {
        EXPECT_EQ(ExifTool(file, {"Panasonic:LensType", "Panasonic:LensSerialNumber"}),
                  "LUMIX G 20/F1.7\n0123456789\n");
      }
    }
  }
}

}  // namespace
}  // namespace kestrava::test
