// Maker notes moved inside a TIFF file: notes whose offsets count from the TIFF header get them
// moved (with the Canon footer), any other layout is left byte for byte; a real camera file
// moved by the page-chain handler still decodes in exiftool as it did.
#include "io/tiff/tiff_makernote_offsets.h"

#include <gtest/gtest.h>

#include "io/tiff/tiff_handler.h"
#include "tests/io/tiff/tiff_chain_fixture.h"

namespace kestrava::test {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, uint32_t v, int n, bool le) {
  for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * (le ? i : n - 1 - i))));
}

// A note: prefix, an IFD of two entries (one inline SHORT, one ASCII of 8 bytes after the IFD
// at valueOffset), then the text, then the suffix.
Bytes Note(const Bytes& prefix, uint32_t valueOffset, bool le, const Bytes& suffix = {}) {
  Bytes note = prefix;
  Put(note, 2, 2, le);
  Put(note, 1, 2, le), Put(note, 3, 2, le), Put(note, 1, 4, le), Put(note, 7, 2, le), Put(note, 0, 2, le);
  Put(note, 2, 2, le), Put(note, 2, 2, le), Put(note, 8, 4, le), Put(note, valueOffset, 4, le);
  Put(note, 0, 4, le);
  for (char c : std::string("CAMERA1", 8)) note.push_back(uint8_t(c));
  note.insert(note.end(), suffix.begin(), suffix.end());
  return note;
}

TEST(TIFFMoveMakerNote, OffsetsFromTheHeaderMoveOtherLayoutsStay) {
  const Bytes olympus{'O', 'L', 'Y', 'M', 'P', 0, 1, 0};
  const Bytes fuji{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0};
  // The IFD's values start 2 + 24 + 4 bytes after it.
  struct Case {
    const char* name;
    Bytes before;
    Bytes after;  // empty: unchanged
  };
  auto footer = [](uint32_t offset) {
    Bytes f{'I', 'I', 42, 0};
    Put(f, offset, 4, true);
    return f;
  };
  const Case cases[] = {
      {"IFD at the start", Note({}, 1000 + 30, true), Note({}, 5000 + 30, true)},
      {"big-endian IFD at the start", Note({}, 1000 + 30, false), Note({}, 5000 + 30, false)},
      {"after a signature", Note(olympus, 1000 + 38, true), Note(olympus, 5000 + 38, true)},
      {"with the footer naming its offset", Note({}, 1030, true, footer(1000)), Note({}, 5030, true, footer(5000))},
      {"offsets from the note's own start", Note(fuji, 42, true), {}},
      {"offsets outside the note", Note({}, 900, true), {}},
      {"no IFD", Bytes(40, 0xAB), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes note = c.before;
    EXPECT_EQ(TIFFMoveMakerNote(note, 1000, 5000, true), !c.after.empty());
    EXPECT_EQ(note, c.after.empty() ? c.before : c.after);
  }
}

// An Olympus note, whose offsets count from the TIFF header, read back by exiftool after its
// page moved to another place in another file.
TEST(TIFFMoveMakerNote, ACameraFileMovedByTheHandlerStillDecodes) {
  if (!HaveTiffTools() || !HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  const auto camera = SharedCorpusDir() / "tiff" / "libtiffpic" / "pc260001.tif";
  if (!std::filesystem::exists(camera)) GTEST_SKIP() << "pc260001.tif not in the corpus";
  TempDir dir;
  const TiffDocument doc = MakeTiffDocument(dir);
  TIETIFFHandler handler(doc.file.string());
  ASSERT_TRUE(handler.InsertPagesFromFile(camera.string(), 2));
  handler.DeletePage(0);
  handler.DeletePage(0);
  const auto out = dir / "moved.tif";
  ASSERT_TRUE(handler.SaveToFile(out.string(), 0));
  auto makerNotes = [](const std::filesystem::path& f) {
    std::string text;
    RunTool({"exiftool", "-n", "-s", "-MakerNotes:all", "-warning", f.string()}, &text);
    return text;
  };
  const std::string expected = makerNotes(camera);
  EXPECT_NE(expected.find("SpecialMode"), std::string::npos) << expected;
  EXPECT_EQ(makerNotes(out), expected);
}

}  // namespace
}  // namespace kestrava::test
