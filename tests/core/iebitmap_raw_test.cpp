// Tests of the raw image form "TIEBITMAPRAW": its byte layout (checked against an encoder
// written independently in Python), round trips of every pixel format with palette, alpha
// channel and settings, and the refusal of truncated, oversized and corrupted forms with the
// target image left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "platform/tstream.h"
#include "tests/core/iebitmap_places.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::MakeImageIn;
using kestrava::test::Place;
using kestrava::test::PlaceName;
using kestrava::test::RunTool;
using Bytes = std::vector<uint8_t>;

constexpr TIEPixelFormat kAllFormats[] = {ie1g, ie8p,  ie8g,    ie16g,    ie24RGB,
                                          ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// Offsets of the header fields after the palette (n entries).
constexpr size_t kCountOffset = 16;
// The fixed head takes 20 bytes: a 12-byte marker, the version at 12 and the palette count at 16.
// The palette follows with 3 bytes per entry, so 256 entries put the settings at 20 + 768 = 788.
// Field offsets used later in the tests are relative to this point.
size_t SettingsOffset(size_t n) { return 20 + 3 * n; }

// Copies with memcpy because fields can lie at odd addresses, such as the alignment at 788 + 51 =
// 839. The caller must keep at + 4 within the buffer; nothing here checks it.
void PutI32(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Fills GetRowLen() bytes per row, padding included, so a form that lost or changed padding bytes
// would fail the row comparison. Values wrap at 256.
void WritePattern(TIEBitmap& image, int seed) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < image.GetRowLen(); ++x) row[x] = static_cast<uint8_t>(x * 29 + y * 7 + seed);
  }
}

// Copies the bytes out of the stream, because the stream and its memory end with this function.
Bytes SaveToBytes(TIEBitmap& image) {
  TMemoryStream stream;
  kestrava::test::RequireSetUp(image.SaveRawToStream(stream), "writing the raw image");
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return Bytes(p, p + stream.Size());
}

// The reader advances the pointer and the remaining count, but both are local copies here. Tests
// that check how much was consumed must call LoadRawFromStream themselves.
bool LoadFromBytes(TIEBitmap& image, const Bytes& bytes) {
  const uint8_t* p = bytes.data();
  int64_t remaining = static_cast<int64_t>(bytes.size());
  return image.LoadRawFromStream(p, remaining);
}

// Everything the raw form carries, for comparing two images.
struct Snapshot {
  // The storage location is not among the fields, so an image in a file or a platform bitmap can
  // compare equal to one in memory.
  int32_t width, height, rowLen, bitAlignment;
  TIEPixelFormat format;
  bool full;
  // Stays empty when the image has no palette buffer.
  std::vector<TIERGBTriple> palette;
  int32_t paletteColorCount, redOffset, greenOffset, blueOffset, contrast;
  double rangeMin, rangeMax;
  bool adjustColors;
  Bytes rows;
  bool hasAlpha;
  Bytes alphaRows;
  bool alphaFull;

  // Takes whole rows of GetRowLen() bytes, so two images are equal here only if their padding
  // agrees too. Each row is copied before the next one is asked for.
  static Bytes Rows(TIEBitmap& image) {
    Bytes all;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* row = image.GetScanline(y);
      all.insert(all.end(), row, row + image.GetRowLen());
    }
    return all;
  }

  static Snapshot Of(TIEBitmap& image) {
    // Value initialisation matters: without an alpha channel, alphaRows and alphaFull are not
    // assigned below and must still compare equal between two snapshots.
    Snapshot s{};
    s.width = image.GetWidth();
    s.height = image.GetHeight();
    s.rowLen = image.GetRowLen();
    s.bitAlignment = image.GetBitAlignment();
    s.format = image.GetPixelFormat();
    s.full = image.Full;
    const TIERGBTriple* palette = image.GetPaletteBuffer();
    if (palette != nullptr) s.palette.assign(palette, palette + image.GetPaletteLength());
    s.paletteColorCount = image.PaletteColorCount;
    s.redOffset = image.RedOffset;
    s.greenOffset = image.GreenOffset;
    s.blueOffset = image.BlueOffset;
    s.contrast = image.Contrast;
    s.rangeMin = image.RangeMin;
    s.rangeMax = image.RangeMax;
    s.adjustColors = image.AdjustColors;
    s.rows = Rows(image);
    // HasAlphaChannel() has to be asked first, since GetAlphaChannel() creates a channel when
    // there is none and taking the snapshot would then change the image.
    s.hasAlpha = image.HasAlphaChannel();
    if (s.hasAlpha) {
      s.alphaRows = Rows(*image.GetAlphaChannel());
      s.alphaFull = image.GetAlphaChannel()->Full;
    }
    return s;
  }

  // Compares every member, but a member added above also needs a line in Of(); otherwise it holds
  // its initial value on both sides and its comparison proves nothing.
  bool operator==(const Snapshot&) const = default;
};

// An image using every field of the raw form.
void Decorate(TIEBitmap& image, bool withAlpha) {
  WritePattern(image, static_cast<int>(image.GetPixelFormat()));
  image.Full = true;
  image.PaletteColorCount = 17;
  // The range values have exact binary forms, so they can be compared with == after the trip. The
  // three colour offsets below all differ, so swapped fields would show.
  image.RangeMin = -1.5;
  image.RangeMax = 1234.25;
  image.RedOffset = -3;
  image.GreenOffset = 4;
  image.BlueOffset = 5;
  image.AdjustColors = true;
  image.Contrast = -42;
  if (image.GetPixelFormat() == ie8p)
    for (int32_t i = 0; i < 256; ++i) image.SetPaletteColor(i, {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  if (withAlpha) {
    TIEBitmap* alpha = image.GetAlphaChannel();
    WritePattern(*alpha, 99);
    // The opposite of the image's own Full, so that a reader or writer that mixed up the two flags
    // would be noticed.
    alpha->Full = false;
  }
}

// --- Layout ----------------------------------------------------------------------------------

TEST(RawForm, SizeOfASmallImageWithoutAlphaOrPalette) {
  TIEBitmap image(3, 2, ie24RGB);
  // The sum is 20 bytes of head, 55 of settings, two rows of 12 (9 pixel bytes padded to 32 bits)
  // and 1 alpha flag: 20 + 55 + 24 + 1 = 100.
  EXPECT_EQ(image.GetRawSize(), 100);
  EXPECT_EQ(SaveToBytes(image).size(), 100u);
  // Called for its side effect of creating the channel. That adds two rows of 3 bytes padded to 4,
  // and one byte for the channel's Full.
  image.GetAlphaChannel();
  EXPECT_EQ(image.GetRawSize(), 100 + 4 * 2 + 1);
}

// The Python script writes the form from its field table alone; our writer must produce the
// same bytes and our reader must take them.
TEST(RawForm, BytesMatchAnIndependentEncoder) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  // The "<" in the pack formats means little-endian without padding between fields, which is why
  // the settings take 55 bytes. The result is printed as hex so that binary data does not have to
  // pass through text output.
  const std::string script =
      "import struct,sys\n"
      "pal=[(1,2,3),(4,5,6),(7,8,9)]\n"
      "b=b'TIEBITMAPRAW'+struct.pack('<ii',0,len(pal))+b''.join(bytes(p) for p in pal)\n"
      "b+=struct.pack('<iiBBiddiiiiBii',3,2,2,1,77,0.5,2.5,1,-2,3,0,1,9,32)\n"
      "b+=bytes([0,1,2,0])+bytes([2,1,0,0])\n"          // two rows of 3 indexes, padded to 4
      "b+=b'\\x01'+bytes([10,20,30,0,40,50,60,0])+b'\\x00'\n"  // alpha rows, alpha not full
      "sys.stdout.write(b.hex())\n";
  std::string hex;
  ASSERT_EQ(RunTool({"python3", "-c", script}, &hex), 0);
  Bytes expected;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) expected.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));

  TIEBitmap loaded;
  ASSERT_TRUE(LoadFromBytes(loaded, expected));
  EXPECT_EQ(loaded.GetWidth(), 3);
  EXPECT_EQ(loaded.GetHeight(), 2);
  EXPECT_EQ(loaded.GetPixelFormat(), ie8p);
  EXPECT_TRUE(loaded.Full);
  EXPECT_EQ(loaded.GetPaletteLength(), 3);
  // Pixel (1, 0) holds index 1, which selects the second palette entry. This checks the palette
  // order and the row order together.
  EXPECT_EQ(loaded.GetPixelAsRGB(1, 0), (TIERGBTriple{4, 5, 6}));
  EXPECT_EQ(loaded.GetPixel_ie8(0, 1), 2);
  EXPECT_EQ(loaded.PaletteColorCount, 77);
  EXPECT_EQ(loaded.RangeMin, 0.5);
  EXPECT_EQ(loaded.RangeMax, 2.5);
  EXPECT_EQ(loaded.GreenOffset, -2);
  EXPECT_TRUE(loaded.AdjustColors);
  EXPECT_EQ(loaded.Contrast, 9);
  EXPECT_EQ(loaded.GetAlpha(2, 1), 60);
  EXPECT_FALSE(loaded.GetAlphaChannel()->Full);

  // Saving again must give the same bytes, so the loaded image has to keep the palette at 3
  // entries instead of extending it to 256, and also keep the stored alignment and the zero
  // padding.
  EXPECT_EQ(SaveToBytes(loaded), expected);
}

// --- Round trips -----------------------------------------------------------------------------

class RoundTrip : public ::testing::TestWithParam<TIEPixelFormat> {};

TEST_P(RoundTrip, StreamAndBufferFormsRestoreEverything) {
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "with alpha" : "without alpha");
    // A width of 11 leaves a partly used byte in the 1-bit format and padding in several others:
    // 11 bytes become 12 in the 8-bit ones.
    TIEBitmap image(11, 5, GetParam());
    ASSERT_FALSE(image.IsEmpty());
    Decorate(image, withAlpha);
    const Snapshot original = Snapshot::Of(image);

    TMemoryStream stream;
    stream.Write("lead", 4);  // the form starts where the stream stands
    ASSERT_TRUE(image.SaveRawToStream(stream));
    EXPECT_EQ(stream.Size(), 4 + image.GetRawSize());
    stream.Write("tail", 4);
    ASSERT_EQ(stream.Seek(4, soBeginning), 4);
    TIEBitmap fromStream;
    ASSERT_TRUE(fromStream.LoadRawFromStream(stream));
    // The reader must stop right after the form and leave "tail" unread, so that other data can
    // follow it in the same stream.
    EXPECT_EQ(stream.Position(), 4 + image.GetRawSize());
    EXPECT_TRUE(Snapshot::Of(fromStream) == original);

    // Three spare bytes after the form show that the writer lowers room by exactly what it wrote
    // and moves out by the same amount.
    Bytes buffer(static_cast<size_t>(image.GetRawSize()) + 3, 0xEE);
    uint8_t* out = buffer.data();
    int64_t room = static_cast<int64_t>(buffer.size());
    ASSERT_TRUE(image.SaveRawToStream(out, room));
    EXPECT_EQ(room, 3);
    EXPECT_EQ(out, buffer.data() + image.GetRawSize());
    // The stream and buffer writers must give identical bytes; the 4 bytes skipped on the stream
    // side are "lead".
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end() - 3),
              Bytes(static_cast<const uint8_t*>(stream.Memory()) + 4,
                    static_cast<const uint8_t*>(stream.Memory()) + 4 + image.GetRawSize()));

    const uint8_t* in = buffer.data();
    int64_t left = static_cast<int64_t>(buffer.size());
    TIEBitmap fromBuffer;
    ASSERT_TRUE(fromBuffer.LoadRawFromStream(in, left));
    EXPECT_EQ(left, 3);
    EXPECT_EQ(in, buffer.data() + image.GetRawSize());
    EXPECT_TRUE(Snapshot::Of(fromBuffer) == original);
  }
}

// Test names are built from the format's number, as gtest accepts only letters, digits and
// underscores and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(EveryFormat, RoundTrip, ::testing::ValuesIn(kAllFormats),
                         [](const auto& info) { return "Format" + std::to_string(info.param); });

TEST(RawForm, APaletteOnANonPaletteImageTravelsToo) {
  TIEBitmap image(2, 2, ie24RGB);
  WritePattern(image, 0);
  // This 1 x 1 image serves only as a source of a 256-entry palette for the 24-bit image.
  TIEBitmap paletteSource(1, 1, ie8p);
  paletteSource.CopyPaletteTo(&image);
  ASSERT_EQ(image.GetPaletteLength(), 256);
  image.SetPaletteColor(200, {9, 8, 7});
  TIEBitmap loaded;
  ASSERT_TRUE(LoadFromBytes(loaded, SaveToBytes(image)));
  ASSERT_EQ(loaded.GetPaletteLength(), 256);
  TIERGBTriple c;
  loaded.GetPaletteColor(200, c);
  EXPECT_EQ(c, (TIERGBTriple{9, 8, 7}));
}

TEST(RawForm, EmptyImageRoundTrips) {
  TIEBitmap empty;
  // The target starts with pixels of its own, so a successful load of an empty form has to discard
  // them.
  TIEBitmap loaded(4, 4, ie24RGB);
  ASSERT_TRUE(LoadFromBytes(loaded, SaveToBytes(empty)));
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST(RawForm, StoredAlignmentDecidesTheRowLength) {
  TIEBitmap image(3, 2, ie24RGB);
  WritePattern(image, 1);
  Bytes bytes = SaveToBytes(image);  // rows of 12 bytes, 9 of them pixels
  // The alignment is the last field of the settings, at offset 51, and the rows begin 4 bytes
  // later at 55. With 8-bit alignment a row is 3 * 3 = 9 bytes.
  PutI32(bytes, SettingsOffset(0) + 51, 8);
  // Re-pack the rows to 9 bytes: drop the 3 padding bytes of each.
  const size_t rows = SettingsOffset(0) + 55;
  // The second row goes first: it starts at 12 and its padding lies at 21 to 23. Erasing the first
  // row's padding at 9 to 11 beforehand would shift these offsets.
  bytes.erase(bytes.begin() + rows + 21, bytes.begin() + rows + 24);
  bytes.erase(bytes.begin() + rows + 9, bytes.begin() + rows + 12);
  TIEBitmap loaded;
  ASSERT_TRUE(LoadFromBytes(loaded, bytes));
  EXPECT_EQ(loaded.GetBitAlignment(), 8);
  EXPECT_EQ(loaded.GetRowLen(), 9);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(loaded.GetPixel24(x, y), image.GetPixel24(x, y));
}

class LoadInto : public ::testing::TestWithParam<Place> {};

TEST_P(LoadInto, TargetInAnyLocationTakesTheImage) {
  TIEBitmap image(9, 7, ie24RGB);
  Decorate(image, true);
  // Size and format both differ from the stored image, so the target has to be laid out anew.
  auto target = MakeImageIn(GetParam(), 4, 4, ie8g);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(LoadFromBytes(*target, SaveToBytes(image)));
  EXPECT_TRUE(Snapshot::Of(*target) == Snapshot::Of(image));
}

TEST_P(LoadInto, SameGeometryKeepsStorageAndOwnAlphaWhenTheFormHasNone) {
  TIEBitmap image(6, 4, ie24RGB);
  WritePattern(image, 4);
  const Bytes form = SaveToBytes(image);
  auto target = MakeImageIn(GetParam(), 6, 4, ie24RGB);
  ASSERT_NE(target, nullptr);
  // Creates an alpha channel on the target only. The form carries none, and with equal size and
  // format the load must neither remove nor alter it.
  target->SetAlpha(2, 2, 33);
  const TIEBitmapLocation location = target->GetLocation();
  ASSERT_TRUE(LoadFromBytes(*target, form));
  EXPECT_EQ(target->GetLocation(), location);
  ASSERT_TRUE(target->HasAlphaChannel());
  EXPECT_EQ(target->GetAlpha(2, 2), 33);
  EXPECT_EQ(Snapshot::Rows(*target), Snapshot::Rows(image));

  // Another size: the alpha channel goes with the old storage.
  auto other = MakeImageIn(GetParam(), 5, 4, ie24RGB);
  ASSERT_NE(other, nullptr);
  other->SetAlpha(0, 0, 1);
  ASSERT_TRUE(LoadFromBytes(*other, form));
  EXPECT_FALSE(other->HasAlphaChannel());
  EXPECT_EQ(Snapshot::Rows(*other), Snapshot::Rows(image));
}

INSTANTIATE_TEST_SUITE_P(Locations, LoadInto,
                         ::testing::Values(Place::Memory, Place::File, Place::PlatformBitmap),
                         [](const auto& info) { return PlaceName(info.param); });

TEST(RawForm, VersionsAboveZeroAreReadTheSameWay) {
  TIEBitmap image(2, 2, ie8g);
  WritePattern(image, 8);
  Bytes bytes = SaveToBytes(image);
  // Offset 12 is the version. Negative versions are refused in the Refusal tests, while positive
  // ones must not change how the rest is read.
  PutI32(bytes, 12, 7);
  TIEBitmap loaded;
  ASSERT_TRUE(LoadFromBytes(loaded, bytes));
  EXPECT_EQ(Snapshot::Rows(loaded), Snapshot::Rows(image));
}

TEST(RawForm, BufferTooSmallForTheFormWritesNothing) {
  TIEBitmap image(3, 2, ie24RGB);
  // The form needs 100 bytes, so 99 is one too few. The room has to be checked before the first
  // byte is written, as out, room and the contents must all stay as they were.
  Bytes buffer(99, 0xAB);
  uint8_t* out = buffer.data();
  int64_t room = 99;
  EXPECT_FALSE(image.SaveRawToStream(out, room));
  EXPECT_EQ(out, buffer.data());
  EXPECT_EQ(room, 99);
  EXPECT_EQ(buffer, Bytes(99, 0xAB));
}

// --- Refusals --------------------------------------------------------------------------------

// A target with content of its own, to show that a refused form leaves it alone.
class Refusal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The valid form has a 256-entry palette and an alpha channel, so truncation can hit each
    // section. It is 788 + 55 + 24 + 1 + 24 + 1 = 893 bytes long.
    TIEBitmap source(5, 3, ie8p);
    Decorate(source, true);
    valid_ = SaveToBytes(source);
    target_.Allocate(4, 4, ie24RGB);
    WritePattern(target_, 3);
    target_.SetAlpha(1, 1, 5);
    target_.Contrast = 12;
    // Taken last, after the pattern, alpha value and contrast are set, because each refusal is
    // compared with this state.
    before_ = Snapshot::Of(target_);
  }

  void ExpectRefused(const Bytes& bytes, const std::string& why) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(LoadFromBytes(target_, bytes));
    TMemoryStream stream;
    // One byte in front of the form makes the starting position 1, so a reader that simply rewound
    // to 0 after a failure would be caught.
    stream.Write("x", 1);
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Seek(1, soBeginning);
    EXPECT_FALSE(target_.LoadRawFromStream(stream));
    EXPECT_EQ(stream.Position(), 1) << "stream not put back";
    EXPECT_TRUE(Snapshot::Of(target_) == before_) << "target changed";
  }

  Bytes valid_;
  // Shared by all refusals within one test, so a form that changed it would also make the later
  // checks fail.
  TIEBitmap target_;
  Snapshot before_{};
};

TEST_F(Refusal, EveryTruncationIsRefused) {
  // Tries each length from 0 up to one byte short of the whole form; the last one lacks just the
  // alpha channel's Full byte.
  for (size_t length = 0; length < valid_.size(); ++length)
    ExpectRefused(Bytes(valid_.begin(), valid_.begin() + length), "length " + std::to_string(length));
}

TEST_F(Refusal, CorruptedHeaderFieldsAreRefused) {
  const size_t n = 256;
  const size_t settings = SettingsOffset(n);
  struct Case {
    const char* name;
    size_t offset;
    int32_t value;
    int bytes;  // 4: int32 field, 1: byte field
  };
  // Each case breaks one field. The marker value is stored low byte first and reads "TIEX", so
  // just the fourth letter differs. With 48-bit pixels a row of 5 needs 30 bytes, padded to 32, so
  // three rows need 96 where only 50 bytes follow the settings.
  const Case cases[] = {
      {"marker", 0, 0x58454954, 4},
      {"negative version", 12, -1, 4},
      {"negative palette count", kCountOffset, -1, 4},
      {"palette beyond the data", kCountOffset, 60000, 4},
      {"palette count above the limit", kCountOffset, 65537, 4},
      {"negative width", settings, -5, 4},
      {"negative height", settings + 4, -1, 4},
      {"format past the last", settings + 8, 11, 1},
      {"no format for a sized image", settings + 8, 0, 1},
      {"alignment zero", settings + 51, 0, 4},
      {"alignment not whole bytes", settings + 51, 12, 4},
      {"negative alignment", settings + 51, -32, 4},
      {"rows wider than the data", settings + 51, 1 << 24, 4},
      {"width beyond the data", settings, 1 << 30, 4},
      {"height beyond the data", settings + 4, std::numeric_limits<int32_t>::max(), 4},
      {"format with wider rows", settings + 8, ieRGB48, 1},
  };
  for (const Case& c : cases) {
    // Starts from a fresh copy each time, so that one corruption cannot hide behind an earlier
    // one.
    Bytes bytes = valid_;
    if (c.bytes == 4)
      PutI32(bytes, c.offset, c.value);
    else
      bytes[c.offset] = static_cast<uint8_t>(c.value);
    ExpectRefused(bytes, c.name);
  }
}

TEST_F(Refusal, HugeSizesWithLittleDataAreRefusedBeforeAllocating) {
  // 2^31 - 1 squared 48-bit pixels: no allocation may even be tried.
  TIEBitmap huge;
  Bytes bytes = SaveToBytes(huge);
  const size_t settings = SettingsOffset(0);
  // One row would take about 12.9 billion bytes and the whole image about 2.8e19, more than a
  // signed 64-bit number holds, so the size check itself must not overflow.
  PutI32(bytes, settings, std::numeric_limits<int32_t>::max());
  PutI32(bytes, settings + 4, std::numeric_limits<int32_t>::max());
  bytes[settings + 8] = ieRGB48;
  ExpectRefused(bytes, "huge");
}

TEST_F(Refusal, AlphaFlagWithoutItsRowsIsRefused) {
  TIEBitmap source(5, 3, ie8g);
  WritePattern(source, 0);
  Bytes bytes = SaveToBytes(source);
  // Without alpha the flag is the form's last byte, so back() reaches it.
  bytes.back() = 1;  // the alpha flag, with no alpha rows after it
  ExpectRefused(bytes, "alpha rows missing");
  bytes.insert(bytes.end(), 8 * 3, 0x20);  // the rows but not the Full byte
  ExpectRefused(bytes, "alpha Full byte missing");
  // Completes the form. That it now loads shows the two refusals before came from the missing
  // bytes and not from some other fault.
  bytes.push_back(1);
  EXPECT_TRUE(LoadFromBytes(target_, bytes));
  EXPECT_EQ(target_.GetAlpha(4, 2), 0x20);
}

TEST(RawForm, StreamsThatCannotTellTheirSizeAreRefused) {
  // A pipe has no size: the reader cannot bound what it would read.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TIEBitmap image(2, 2, ie8g);
  const Bytes bytes = SaveToBytes(image);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Closing the write end lets a reader reach end of file instead of waiting for more data.
  close(fds[1]);
  THandleStream pipeStream(fds[0], true);
  TIEBitmap loaded;
  EXPECT_FALSE(loaded.LoadRawFromStream(pipeStream));
  EXPECT_TRUE(loaded.IsEmpty());
}

}  // namespace
